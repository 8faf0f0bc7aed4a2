#include "platform/ansi_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kalbrin {

namespace {
constexpr const char* kCodePage = "windows-950";

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

QByteArray AnsiCodec::encode(QStringView text)
{
    if (isAscii(text))
        return text.toLatin1();
    QStringEncoder encoder(kCodePage);
    // ICU substitutes unmappable characters with "?" for this code page; a surrogate pair
    // becomes a single "?", as the Windows conversion does.
    QByteArray out = encoder.encode(text);
    return out;
}

QString AnsiCodec::decode(QByteArrayView bytes)
{
    bool ascii = true;
    for (char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(kCodePage);
    return decoder.decode(bytes);
}

qsizetype AnsiCodec::byteLength(QStringView text)
{
    if (isAscii(text))
        return text.size();
    return encode(text).size();
}

} // namespace kalbrin
