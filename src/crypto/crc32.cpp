#include "crypto/crc32.h"

#include "crypto/crypto_errors.h"

#include <QFile>
#include <QIODevice>

#include <array>
#include <cstring>

namespace kalbrin {

namespace {

// Sixteen tables for slicing by sixteen bytes: tables[k][b] is the register change of byte b
// followed by k zero bytes.
constexpr auto makeTables()
{
    std::array<std::array<std::uint32_t, 256>, 16> t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][b] = c;
    }
    for (std::size_t k = 1; k < 16; ++k)
        for (std::size_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr auto kTables = makeTables();

inline std::uint32_t load32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4); // little-endian targets only
    return v;
}

constexpr qint64 kPiece = 65521;

} // namespace

std::uint32_t Crc32Update(std::uint32_t crc, QByteArrayView bytes)
{
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto n = static_cast<std::size_t>(bytes.size());
    std::uint32_t c = ~crc;
    const auto& t = kTables;
    while (n >= 16) {
        const std::uint32_t a = load32(p) ^ c;
        const std::uint32_t b = load32(p + 4);
        const std::uint32_t d = load32(p + 8);
        const std::uint32_t e = load32(p + 12);
        c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
            t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^
            t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^ t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^
            t[0][e >> 24];
        p += 16;
        n -= 16;
    }
    while (n--)
        c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return ~c;
}

QString Crc32ToHex(std::uint32_t crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<QString> TCRC32::TryCalcFileByName(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray piece(kPiece, Qt::Uninitialized);
    std::uint32_t crc = 0;
    for (;;) {
        const qint64 got = file.read(piece.data(), kPiece);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        crc = Crc32Update(crc, QByteArrayView(piece.constData(), got));
    }
    return Crc32ToHex(crc);
}

QString TCRC32::CalcFileByName(const QString& FileName)
{
    return TryCalcFileByName(FileName).value_or(QStringLiteral("00000000"));
}

QString TCRC32::GetCRC32ByStream(QIODevice& Source)
{
    const qint64 size = Source.size();
    if (!Source.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    std::uint32_t crc = 0;
    if (size > 0) {
        QByteArray piece(kPiece, Qt::Uninitialized);
        for (;;) {
            const qint64 got = Source.read(piece.data(), kPiece);
            if (got < 0)
                throw EStreamError(QStringLiteral("Stream read error"));
            if (got == 0)
                break;
            crc = Crc32Update(crc, QByteArrayView(piece.constData(), got));
        }
    }
    return Crc32ToHex(crc);
}

QString TCRC32::GetCRC32ByStr(const QString& text)
{
    // Each code unit goes into the register's low byte as a number: U+0000 to U+00FF count as that
    // byte (Latin-1), and a larger unit as its low byte.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text.at(i).unicode() & 0xFF);
    return Crc32ToHex(Crc32(bytes));
}

} // namespace kalbrin
