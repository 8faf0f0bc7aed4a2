#include "crypto/md5.h"

#include "crypto/crypto_errors.h"
#include "platform/secure_wipe.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace kalbrin {

namespace {

// c must stay within 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int c)
{
    return (x << c) | (x >> (32 - c));
}

inline std::uint32_t load32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4); // x86-64 and every other target we build for are little-endian
    return v;
}

// The word and the constant go in first, as they do not wait for the step before; b, the word the
// step before made, comes in last.
#define KALBRIN_MD5_STEP(f, a, b, c, d, x, t, s)                                                                       \
    a += (x) + (t);                                                                                                    \
    a += f(b, c, d);                                                                                                   \
    a = rotl(a, s) + b;

// G(b, c, d) = (b & d) | (c & ~d): the two halves share no bit, so they may be added, the half
// without b first.
#define KALBRIN_MD5_STEP_G(a, b, c, d, x, t, s)                                                                        \
    a += (x) + (t) + ((c) & ~(d));                                                                                     \
    a += (b) & (d);                                                                                                    \
    a = rotl(a, s) + b;

#define F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))

void transform(std::uint32_t state[4], const unsigned char* data, std::size_t blocks)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t x[16];
    for (; blocks; --blocks, data += 64) {
        for (int i = 0; i < 16; ++i)
            x[i] = load32(data + 4 * i);
        const std::uint32_t sa = a, sb = b, sc = c, sd = d;

        KALBRIN_MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7)
        KALBRIN_MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12)
        KALBRIN_MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17)
        KALBRIN_MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22)
        KALBRIN_MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7)
        KALBRIN_MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12)
        KALBRIN_MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17)
        KALBRIN_MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22)
        KALBRIN_MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7)
        KALBRIN_MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12)
        KALBRIN_MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17)
        KALBRIN_MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22)
        KALBRIN_MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7)
        KALBRIN_MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12)
        KALBRIN_MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17)
        KALBRIN_MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22)

        KALBRIN_MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5)
        KALBRIN_MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9)
        KALBRIN_MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14)
        KALBRIN_MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
        KALBRIN_MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5)
        KALBRIN_MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9)
        KALBRIN_MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14)
        KALBRIN_MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
        KALBRIN_MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5)
        KALBRIN_MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9)
        KALBRIN_MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14)
        KALBRIN_MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20)
        KALBRIN_MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5)
        KALBRIN_MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
        KALBRIN_MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14)
        KALBRIN_MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

        KALBRIN_MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4)
        KALBRIN_MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11)
        KALBRIN_MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16)
        KALBRIN_MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23)
        KALBRIN_MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4)
        KALBRIN_MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11)
        KALBRIN_MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16)
        KALBRIN_MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23)
        KALBRIN_MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4)
        KALBRIN_MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11)
        KALBRIN_MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16)
        KALBRIN_MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23)
        KALBRIN_MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4)
        KALBRIN_MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11)
        KALBRIN_MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16)
        KALBRIN_MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23)

        KALBRIN_MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6)
        KALBRIN_MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10)
        KALBRIN_MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15)
        KALBRIN_MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21)
        KALBRIN_MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6)
        KALBRIN_MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10)
        KALBRIN_MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15)
        KALBRIN_MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21)
        KALBRIN_MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6)
        KALBRIN_MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
        KALBRIN_MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15)
        KALBRIN_MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21)
        KALBRIN_MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6)
        KALBRIN_MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10)
        KALBRIN_MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
        KALBRIN_MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21)

        a += sa;
        b += sb;
        c += sc;
        d += sd;
    }
    SecureWipe(x, sizeof x);
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef F
#undef H
#undef I
#undef KALBRIN_MD5_STEP
#undef KALBRIN_MD5_STEP_G

} // namespace

MD5Context::MD5Context() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

MD5Context::~MD5Context()
{
    SecureWipe(state_, sizeof state_);
    SecureWipe(buffer_, sizeof buffer_);
    bytes_ = 0;
}

// With 10 bytes buffered, 200 more first give 54 to complete the buffer, then two blocks (128
// bytes) go straight from the caller's memory, and the last 18 wait in the buffer. How the input
// is split does not change the digest.
void MD5Context::update(QByteArrayView bytes)
{
    auto data = reinterpret_cast<const unsigned char*>(bytes.data());
    auto size = static_cast<std::size_t>(bytes.size());
    std::size_t used = bytes_ % 64;
    bytes_ += size;
    if (used) {
        const std::size_t take = std::min<std::size_t>(64 - used, size);
        std::memcpy(buffer_ + used, data, take);
        data += take;
        size -= take;
        if (used + take < 64)
            return;
        transform(state_, buffer_, 1);
    }
    if (size >= 64) {
        transform(state_, data, size / 64);
        data += size / 64 * 64;
        size %= 64;
    }
    // Nothing is pending in the buffer by now, so the tail starts at its beginning.
    if (size)
        std::memcpy(buffer_, data, size);
}

MD5Digest MD5Context::finish()
{
    // Taken before padding, as the length covers the message alone; it wraps modulo 2^64, as MD5
    // defines.
    const std::uint64_t bits = bytes_ * 8;
    std::size_t used = bytes_ % 64;
    buffer_[used++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes pending the marker makes 56 and
    // one block is enough; with 56 it makes 57, so this block is filled with zeros and a second
    // one carries the length.
    if (used > 56) {
        std::memset(buffer_ + used, 0, 64 - used);
        transform(state_, buffer_, 1);
        used = 0;
    }
    std::memset(buffer_ + used, 0, 56 - used);
    // Low byte first: a 3-byte message has 24 bits and stores 0x18 at index 56.
    for (int i = 0; i < 8; ++i)
        buffer_[56 + i] = static_cast<unsigned char>(bits >> (8 * i));
    transform(state_, buffer_, 1);
    MD5Digest digest;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
    SecureWipe(state_, sizeof state_);
    SecureWipe(buffer_, sizeof buffer_);
    bytes_ = 0;
    return digest;
}

MD5Digest MD5OfBytes(QByteArrayView bytes)
{
    MD5Context context;
    context.update(bytes);
    return context.finish();
}

MD5Digest MD5OfStream(QIODevice& stream)
{
    const qint64 size = stream.size();
    const qint64 position = stream.pos();
    MD5Context context;
    // A failure is only noted until the end, so that piece is wiped and the old position is sought
    // before the throw.
    bool failed = !stream.seek(0);
    qint64 total = 0;
    char piece[4096];
    while (!failed && total < size) {
        const qint64 got = stream.read(piece, sizeof piece);
        if (got < 0)
            failed = true;
        // A read of 0 ends the loop without an error, so a device that ends before its reported
        // size gives the digest of what was read.
        if (got <= 0)
            break;
        context.update(QByteArrayView(piece, got));
        total += got;
    }
    SecureWipe(piece, sizeof piece);
    stream.seek(position);
    if (failed)
        throw EStreamError(QStringLiteral("Stream read error"));
    return context.finish();
}

QByteArray MD5ToHex(const MD5Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    QByteArray hex(32, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 15];
    }
    return hex;
}

} // namespace kalbrin
