#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace kalbrin {

// The Windows "ANSI code page" of the program's users: code page 950 (Traditional Chinese).
// Characters it cannot hold become "?"; bytes that do not decode become U+FFFD.
class AnsiCodec {
public:
    static QByteArray encode(QStringView text);
    static QString decode(QByteArrayView bytes);
    // Number of code page 950 bytes the text takes.
    static qsizetype byteLength(QStringView text);
    // True when the byte starts a two-byte character.
    static bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
};

} // namespace kalbrin
