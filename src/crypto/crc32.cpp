#include "crypto/crc32.h"

#include "crypto/crypto_errors.h"

#include <QFile>
#include <QIODevice>

#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The register (not complemented) after the bytes, sixteen at a time through the tables.
std::uint32_t updateTables(std::uint32_t c, const unsigned char* p, std::size_t n)
{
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
    return c;
}

std::atomic<bool> gClmulAllowed{true};

#if defined(__x86_64__)

bool haveClmul()
{
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return have && gClmulAllowed.load(std::memory_order_relaxed);
}

// Carry-less multiplication folds the data 64 bytes at a time into four 128-bit remainders (the
// CRC is linear, so a remainder moved 512 bits on stands for itself), then into one. The register
// goes into the first bytes, and the one remainder left is finished through the tables from an
// empty register: the same CRC, at a small fraction of the table's cost per byte.
__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const unsigned char* q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds four remainders into one, then the rest of the data 16 bytes at a time, and finishes.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t finishFolds(__m128i x0, __m128i x1, __m128i x2, __m128i x3,
                                                                   const unsigned char* p, std::size_t n)
{
    // x^(128+32) and x^(128-32) modulo the polynomial, reflected.
    const __m128i by1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    __m128i x = fold(fold(fold(x0, by1, x1), by1, x2), by1, x3);
    for (; n >= 16; p += 16, n -= 16)
        x = fold(x, by1, load(p));
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return updateTables(updateTables(0, rest, 16), p, n);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t updateClmul(std::uint32_t c, const unsigned char* p,
                                                                   std::size_t n)
{
    // x^(512+32) and x^(512-32) modulo the polynomial, reflected.
    const __m128i by4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, by4, load(p));
        x1 = fold(x1, by4, load(p + 16));
        x2 = fold(x2, by4, load(p + 32));
        x3 = fold(x3, by4, load(p + 48));
    }
    return finishFolds(x0, x1, x2, x3, p, n);
}

// The same four remainders side by side in one 512-bit register, where the processor has the wide
// form of the multiplication.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) std::uint32_t
updateClmulWide(std::uint32_t c, const unsigned char* p, std::size_t n)
{
    const __m512i by4 = _mm512_set_epi64(0x1c6e41596, 0x154442bd4, 0x1c6e41596, 0x154442bd4, 0x1c6e41596, 0x154442bd4,
                                         0x1c6e41596, 0x154442bd4);
    __m512i x = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64)
        x = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, by4, 0x00), _mm512_clmulepi64_epi128(x, by4, 0x11),
                                      _mm512_loadu_si512(p), 0x96); // the XOR of all three
    alignas(64) unsigned char lanes[64];
    _mm512_store_si512(lanes, x);
    return finishFolds(load(lanes), load(lanes + 16), load(lanes + 32), load(lanes + 48), p, n);
}

bool haveClmulWide()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return have;
}

#endif

// Multiplication of two polynomials modulo the CRC polynomial, reflected (bit 31 is x^0).
constexpr std::uint32_t mulModPoly(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// powers[k] = x^(2^k) modulo the polynomial.
constexpr auto makePowers()
{
    std::array<std::uint32_t, 64> powers{};
    powers[0] = 1u << 30;
    for (std::size_t k = 1; k < powers.size(); ++k)
        powers[k] = mulModPoly(powers[k - 1], powers[k - 1]);
    return powers;
}

constexpr auto kPowers = makePowers();

} // namespace

void SetCrc32InstructionsAllowed(bool allowed)
{
    gClmulAllowed = allowed;
}

std::uint32_t Crc32Update(std::uint32_t crc, QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto n = static_cast<std::size_t>(bytes.size());
#if defined(__x86_64__)
    if (n >= 1024 && haveClmul() && haveClmulWide())
        return ~updateClmulWide(~crc, p, n);
    if (n >= 256 && haveClmul())
        return ~updateClmul(~crc, p, n);
#endif
    return ~updateTables(~crc, p, n);
}

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength)
{
    // The first checksum moves past secondLength bytes: multiplied by x^(8 * secondLength).
    std::uint32_t shift = 1u << 31;
    for (std::size_t k = 3; secondLength; secondLength >>= 1, ++k)
        if (secondLength & 1)
            shift = mulModPoly(kPowers[k % kPowers.size()], shift);
    return mulModPoly(shift, first) ^ second;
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
