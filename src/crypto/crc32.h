#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

namespace kalbrin {

// The common CRC-32 (reflected polynomial 0xEDB88320, register starts all ones, result complemented).
// Crc32Update continues a running value: Crc32Update(Crc32Update(0, a), b) == Crc32Update(0, a + b).
std::uint32_t Crc32Update(std::uint32_t crc, QByteArrayView bytes);
inline std::uint32_t Crc32(QByteArrayView bytes)
{
    return Crc32Update(0, bytes);
}
// The CRC-32 of a + b from those of a and b, and the length of b.
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);
// The processor's carry-less multiplication is used where present; false forces the tables (for
// tests and benchmarks, which check both).
void SetCrc32InstructionsAllowed(bool allowed);
// Eight upper-case hexadecimal digits, leading zeros kept.
QString Crc32ToHex(std::uint32_t crc);

// CRC-32 of a file, a stream or a string as eight upper-case hexadecimal digits.
class TCRC32 {
public:
    TCRC32() = default;
    QString Version() const { return QStringLiteral("2010008-001"); }

    // "00000000" when the file cannot be opened or read (the library whitelist relies on that).
    static QString CalcFileByName(const QString& FileName);
    // The same checksum, but nullopt when the file cannot be opened or a read fails, so that a caller
    // for which "00000000" would be a wrong answer can tell.
    static std::optional<QString> TryCalcFileByName(const QString& FileName);
    // The stream's whole content from its first byte; leaves the position at the end. A failing
    // read raises EStreamError "Stream read error".
    static QString GetCRC32ByStream(QIODevice& Source);
    // Each UTF-16 code unit taken as one byte (its low byte); callers pass ASCII text.
    static QString GetCRC32ByStr(const QString& text);
};

} // namespace kalbrin
