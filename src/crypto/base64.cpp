#include "crypto/base64.h"

#include "crypto/crypto_errors.h"
#include "platform/secure_wipe.h"

#include <array>
#include <cstring>

namespace kalbrin {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value, first character in the low byte.
constexpr auto makePairs()
{
    std::array<std::uint16_t, 4096> t{};
    for (unsigned v = 0; v < 4096; ++v)
        t[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[v >> 6]) |
                                          (static_cast<unsigned char>(kAlphabet[v & 63]) << 8));
    return t;
}
constexpr auto kPairs = makePairs();

// Decoding tables: each character's value already shifted to its place in the three output bytes
// (little-endian), so a group decodes with four look-ups and three ORs. A character outside the
// alphabet sets bit 24.
constexpr std::uint32_t kBad = 0x01000000;

constexpr int valueOf(unsigned char c)
{
    for (int i = 0; i < 64; ++i)
        if (static_cast<unsigned char>(kAlphabet[i]) == c)
            return i;
    return -1;
}

constexpr auto makeDecodeTables()
{
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const int v = valueOf(static_cast<unsigned char>(c));
        if (v < 0) {
            for (auto& table : t)
                table[c] = kBad;
            continue;
        }
        const auto u = static_cast<std::uint32_t>(v);
        t[0][c] = u << 2;
        t[1][c] = (u >> 4) | ((u & 15) << 12);
        t[2][c] = ((u >> 2) << 8) | ((u & 3) << 22);
        t[3][c] = u << 16;
    }
    return t;
}
constexpr auto kDecode = makeDecodeTables();

[[noreturn]] void wrongLength()
{
    throw EBase64Error(QStringLiteral("Wrong decoded message length"));
}
[[noreturn]] void wrongCharacter()
{
    throw EBase64Error(QStringLiteral("Wrong character in decoded message"));
}

// Decodes a group of four characters of which the first `count` are data (2 to 4) and the rest "="
// or absent; gives the count - 1 bytes.
inline std::uint32_t decodeGroup(const unsigned char* s, int count)
{
    std::uint32_t x = kDecode[0][s[0]] | kDecode[1][s[1]];
    if (count > 2)
        x |= kDecode[2][s[2]];
    if (count > 3)
        x |= kDecode[3][s[3]];
    if (x & kBad)
        wrongCharacter();
    return x;
}

} // namespace

QByteArray TBase64::EncodeToAscii(QByteArrayView Bytes, bool TerminateWithEqualSigns)
{
    const auto* in = reinterpret_cast<const unsigned char*>(Bytes.data());
    const qsizetype n = Bytes.size();
    if (n == 0)
        return {};
    const qsizetype full = n / 3;
    const int rest = static_cast<int>(n % 3);
    const qsizetype length = full * 4 + (rest == 0 ? 0 : (TerminateWithEqualSigns ? 4 : rest + 1));
    QByteArray out(length, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    for (qsizetype i = 0; i < full; ++i, in += 3, o += 4) {
        const std::uint32_t x = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
        const std::uint16_t hi = kPairs[x >> 12];
        const std::uint16_t lo = kPairs[x & 0xFFF];
        std::memcpy(o, &hi, 2);
        std::memcpy(o + 2, &lo, 2);
    }
    if (rest) {
        const std::uint32_t x = (std::uint32_t(in[0]) << 16) | (rest == 2 ? std::uint32_t(in[1]) << 8 : 0);
        o[0] = static_cast<unsigned char>(kAlphabet[x >> 18]);
        o[1] = static_cast<unsigned char>(kAlphabet[(x >> 12) & 63]);
        if (rest == 2)
            o[2] = static_cast<unsigned char>(kAlphabet[(x >> 6) & 63]);
        if (TerminateWithEqualSigns) {
            if (rest == 1)
                o[2] = '=';
            o[3] = '=';
        }
    }
    return out;
}

QString TBase64::Encode(QByteArrayView Bytes, bool TerminateWithEqualSigns)
{
    return QString::fromLatin1(EncodeToAscii(Bytes, TerminateWithEqualSigns));
}

QByteArray TBase64::DecodeAscii(QByteArrayView EncodedText)
{
    // Blanks and control characters at both ends go, then every line break.
    qsizetype begin = 0;
    qsizetype end = EncodedText.size();
    while (begin < end && static_cast<unsigned char>(EncodedText[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(EncodedText[end - 1]) <= 0x20)
        --end;
    QByteArrayView text = EncodedText.sliced(begin, end - begin);
    QByteArray joined;
    if (text.contains('\r') || text.contains('\n')) {
        joined.reserve(text.size());
        for (char c : text)
            if (c != '\r' && c != '\n')
                joined.append(c);
        text = joined;
    }
    const qsizetype length = text.size();
    if (length == 0)
        return {};

    int pads = 0;
    if (text.endsWith("=="))
        pads = 2;
    else if (text.endsWith('='))
        pads = 1;
    if (pads && length % 4 != 0)
        wrongLength();
    if (!pads && length % 4 == 1)
        wrongLength();

    const qsizetype groups = length / 4;
    const int rest = static_cast<int>(length % 4); // 0, 2 or 3 (unpadded only)
    // The complete groups decoded without any "=": all of them, but the padded last one.
    const qsizetype plainGroups = pads ? groups - 1 : groups;
    const qsizetype size = groups * 3 - pads + (rest ? rest - 1 : 0);
    // One spare byte lets every complete group be stored as a four-byte word; the last, shorter
    // group stores only its own bytes.
    QByteArray out(size + 1, Qt::Uninitialized);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto& d = kDecode;
    for (qsizetype g = 0; g < plainGroups; ++g, s += 4, o += 3) {
        const std::uint32_t x = d[0][s[0]] | d[1][s[1]] | d[2][s[2]] | d[3][s[3]];
        if (x & kBad) {
            WipeBytes(out);
            wrongCharacter();
        }
        std::memcpy(o, &x, 4);
    }
    const int lastCount = pads ? 4 - pads : rest;
    if (lastCount) {
        std::uint32_t x = 0;
        try {
            x = decodeGroup(s, lastCount);
        } catch (...) {
            WipeBytes(out);
            throw;
        }
        std::memcpy(o, &x, static_cast<std::size_t>(lastCount - 1));
    }
    out.truncate(size);
    return out;
}

QByteArray TBase64::Decode(const QString& EncodedText)
{
    // Code units outside Latin-1 become "?", which is no Base64 character either.
    return DecodeAscii(EncodedText.toLatin1());
}

QString TBase64::NewLineAfterColumn(const QString& EncodedText, int Column)
{
    if (Column <= 0)
        return EncodedText;
    QString result;
    for (qsizetype i = 0; i < EncodedText.size(); i += Column) {
        if (i)
            result += QStringLiteral("\r\n");
        result += EncodedText.mid(i, Column);
    }
    return result;
}

} // namespace kalbrin
