#include "crypto/base64.h"

#include "crypto/crypto_errors.h"
#include "platform/secure_wipe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

std::atomic<bool> gVectorsAllowed{true};

#if defined(__x86_64__)

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have && gVectorsAllowed.load(std::memory_order_relaxed);
}

// Thirty-two characters at a time: each is checked against the alphabet by two look-ups on its
// nibbles (a bit set in both marks a character outside it), moved to its six-bit value by a third,
// and the values are packed into 24 bytes. The 32-byte store runs 8 bytes past them, so it is done
// only while at least three more groups follow. Stops before the first 32 characters that hold
// anything outside the alphabet; gives the groups decoded.
__attribute__((target("avx2"))) qsizetype decodeGroupsAvx2(const unsigned char* s, qsizetype groups, unsigned char* o)
{
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                           0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                           0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i pairs = _mm256_set1_epi32(0x01400140);
    const __m256i quads = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                           9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    qsizetype done = 0;
    for (; groups - done >= 11; done += 8, s += 32, o += 24) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(text, mask2F));
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        if (!_mm256_testz_si256(lo, hi))
            break;
        const __m256i slash = _mm256_cmpeq_epi8(text, mask2F);
        text = _mm256_add_epi8(text, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, hiNibbles)));
        __m256i packed = _mm256_madd_epi16(_mm256_maddubs_epi16(text, pairs), quads);
        packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, order), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
    }
    return done;
}

#endif

// Decodes complete groups of four alphabet characters, three bytes each, stopping at the first group
// that holds anything else; gives the groups decoded. One byte past the output is written.
qsizetype decodeGroups(const unsigned char* s, qsizetype groups, unsigned char* o)
{
    qsizetype done = 0;
#if defined(__x86_64__)
    if (groups >= 11 && haveAvx2())
        done = decodeGroupsAvx2(s, groups, o);
#endif
    const auto& d = kDecode;
    for (s += 4 * done, o += 3 * done; done < groups; ++done, s += 4, o += 3) {
        const std::uint32_t x = d[0][s[0]] | d[1][s[1]] | d[2][s[2]] | d[3][s[3]];
        if (x & kBad)
            break;
        std::memcpy(o, &x, 4);
    }
    return done;
}

inline bool isBlank(unsigned char c)
{
    return c <= 0x20;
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
    while (begin < end && isBlank(static_cast<unsigned char>(EncodedText[begin])))
        ++begin;
    while (end > begin && isBlank(static_cast<unsigned char>(EncodedText[end - 1])))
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
    if (decodeGroups(s, plainGroups, o) != plainGroups) {
        WipeBytes(out);
        wrongCharacter();
    }
    s += 4 * plainGroups;
    o += 3 * plainGroups;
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

void SetBase64VectorsAllowed(bool allowed)
{
    gVectorsAllowed = allowed;
}

qsizetype TBase64StreamDecoder::feed(QByteArrayView piece, char* out)
{
    if (bad_)
        return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    qsizetype n = piece.size();
    if (!started_) {
        while (n > 0 && isBlank(*p)) {
            ++p;
            --n;
        }
        if (n == 0)
            return 0;
        started_ = true;
    }
    qsizetype end = n;
    while (end > 0 && isBlank(p[end - 1]))
        --end;
    qsizetype written = 0;
    if (end > 0) {
        // Text after blanks: they were inside it, not after it.
        if (blankAfterText_)
            return fail();
        written = feedText(p, end, reinterpret_cast<unsigned char*>(out));
    }
    if (end < n)
        blankAfterText_ = true;
    return bad_ ? -1 : written;
}

qsizetype TBase64StreamDecoder::feedText(const unsigned char* p, qsizetype n, unsigned char* out)
{
    // Once a group is not four alphabet characters, it can only be the text's last.
    const auto holdLast = [this](const unsigned char* from, qsizetype count) {
        if (held_ + count > 4)
            return fail();
        std::memcpy(carry_ + held_, from, std::size_t(count));
        held_ += count;
        irregular_ = true;
        return qsizetype(0);
    };
    if (irregular_)
        return holdLast(p, n);
    unsigned char* o = out;
    if (held_ > 0) {
        const qsizetype take = std::min(4 - held_, n);
        std::memcpy(carry_ + held_, p, std::size_t(take));
        held_ += take;
        p += take;
        n -= take;
        if (held_ < 4)
            return 0;
        if (decodeGroups(carry_, 1, o) == 0)
            return holdLast(p, n);
        held_ = 0;
        o += 3;
    }
    const qsizetype groups = n / 4;
    const qsizetype done = decodeGroups(p, groups, o);
    o += 3 * done;
    p += 4 * done;
    n -= 4 * done;
    if (done < groups)
        return holdLast(p, n) < 0 ? -1 : o - out;
    std::memcpy(carry_, p, std::size_t(n));
    held_ = n;
    return o - out;
}

qsizetype TBase64StreamDecoder::finish(char* out)
{
    if (bad_)
        return -1;
    // The last group as the whole text's decoding reads it; a blank in it was inside the text.
    const QByteArrayView last(reinterpret_cast<const char*>(carry_), held_);
    for (char c : last)
        if (isBlank(static_cast<unsigned char>(c)))
            return fail();
    try {
        const QByteArray bytes = TBase64::DecodeAscii(last);
        std::memcpy(out, bytes.constData(), std::size_t(bytes.size()));
        return bytes.size();
    } catch (const EBase64Error&) {
        return fail();
    }
}

qsizetype TBase64StreamDecoder::fail()
{
    bad_ = true;
    return -1;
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
