/*
 * Encrypts and decrypts bytes, buffers and streams with AES-256 in CBC mode. A 32-byte key is
 * first expanded into fifteen round keys, and decryption needs its own reordered schedule, so the
 * two kinds must not be mixed up. Bulk work passes through one dispatcher per direction, which
 * picks processor instructions or lookup tables at each call; both yield the same bytes. A 16-byte
 * chain value carries CBC state from one call to the next, letting long data be handled in pieces.
 * The buffer functions add and strip the padding, and the stream functions wrap them.
 */
#include "crypto/aes.h"

#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "platform/secure_wipe.h"

#include <QIODevice>

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Defined only on x86-64; elsewhere the name is undefined, which #if reads as 0, so only the table
// code is built.
#define KALBRIN_AES_NI 1
#endif

namespace kalbrin {

namespace {

// ---- tables, computed at compile time from the field arithmetic of FIPS-197 ----

constexpr std::uint8_t xtime(std::uint8_t x)
{
    // Multiplies by x in the AES field: when bit 7 is shifted out, 0x1B folds it back in. For
    // example 0x57 gives 0xAE, while 0x80 gives 0x1B.
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
    // Shift-and-add multiplication: for each set bit of b, the matching doubling of a is xored in.
    // gmul(0x57, 3) is 0x57 ^ 0xAE = 0xF9.
    std::uint8_t p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

struct SBoxes {
    std::uint8_t fwd[256];
    std::uint8_t inv[256];
};

constexpr std::uint8_t rotl8(std::uint8_t x, int k)
{
    // k must be 1 to 7. The shift is done in int, and the cast drops the bits that moved above bit
    // 7.
    return static_cast<std::uint8_t>((x << k) | (x >> (8 - k)));
}

// Walks the field by powers of 3 (p) and of its inverse (q), so q is the inverse of p; the S-box
// entry is the affine map of the inverse.
constexpr SBoxes makeSBoxes()
{
    SBoxes s{};
    // Both start at 1, which is its own inverse. The test comes at the end of the loop because 1
    // is also the value that closes the cycle after all 255 nonzero elements.
    std::uint8_t p = 1, q = 1;
    do {
        // p times 3, that is p ^ xtime(p).
        p = static_cast<std::uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
        // These shifts and the 0x09 correction divide q by 3. From q = 1 they give 0x03, 0x0F,
        // 0xFF and then 0xF6, the inverse of the new p = 3; the entry stored for 3 is then 0x7B.
        q ^= static_cast<std::uint8_t>(q << 1);
        q ^= static_cast<std::uint8_t>(q << 2);
        q ^= static_cast<std::uint8_t>(q << 4);
        if (q & 0x80)
            q ^= 0x09;
        const std::uint8_t v = q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63;
        s.fwd[p] = v;
    } while (p != 1);
    // Zero has no inverse and the walk never reaches it, so its entry is set by hand: the affine
    // constant alone.
    s.fwd[0] = 0x63;
    // Runs after fwd is complete, zero entry included. fwd is a permutation, so every slot of inv
    // is filled exactly once.
    for (int i = 0; i < 256; ++i)
        s.inv[s.fwd[i]] = static_cast<std::uint8_t>(i);
    return s;
}

constexpr SBoxes kS = makeSBoxes();

constexpr std::uint32_t word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    // b0 becomes the most significant byte. The whole table cipher keeps a state column in this
    // order, row 0 on top.
    return (std::uint32_t(b0) << 24) | (std::uint32_t(b1) << 16) | (std::uint32_t(b2) << 8) | b3;
}

constexpr std::uint32_t ror8(std::uint32_t x)
{
    // Rotates by one byte: 0x11223344 becomes 0x44112233.
    return (x >> 8) | (x << 24);
}

// Each entry joins the S-box lookup and the column mixing for one input byte, so a round needs
// only four lookups and xors per column. The index k is the row the byte comes from.
struct Tables {
    std::uint32_t te[4][256];
    std::uint32_t td[4][256];
};

constexpr Tables makeTables()
{
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t s = kS.fwd[i];
        const std::uint8_t si = kS.inv[i];
        // The column (2s, s, s, 3s) for a row 0 byte. For i = 0, s is 0x63 and the entry is
        // 0xC66363A5.
        t.te[0][i] = word(gmul(s, 2), s, s, gmul(s, 3));
        // The inverse mixing column (14, 9, 13, 11), applied to the inverse S-box value.
        t.td[0][i] = word(gmul(si, 14), gmul(si, 9), gmul(si, 13), gmul(si, 11));
        // Moving down one row rotates the mixing column by one byte, so each table comes from the
        // one before it and k must ascend: te[1][0] is 0xA5C66363.
        for (int k = 1; k < 4; ++k) {
            t.te[k][i] = ror8(t.te[k - 1][i]);
            t.td[k][i] = ror8(t.td[k - 1][i]);
        }
    }
    return t;
}

constexpr Tables kT = makeTables();

inline std::uint32_t loadBE(const std::uint8_t* p)
{
    // Reads byte by byte, so neither the alignment of p nor the byte order of the machine matters.
    return word(p[0], p[1], p[2], p[3]);
}

inline void storeBE(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint8_t b0(std::uint32_t x)
{
    return static_cast<std::uint8_t>(x >> 24);
}
inline std::uint8_t b1(std::uint32_t x)
{
    return static_cast<std::uint8_t>(x >> 16);
}
inline std::uint8_t b2(std::uint32_t x)
{
    return static_cast<std::uint8_t>(x >> 8);
}
inline std::uint8_t b3(std::uint32_t x)
{
    return static_cast<std::uint8_t>(x);
}

// ---- table-driven block cipher ----

void encryptBlockTable(const std::uint8_t in[16], std::uint8_t out[16], const TAESExpandedKey256& k)
{
    const auto& T = kT.te;
    const auto* rk = k.roundKey;
    // The whole input is read into s0 to s3 before anything is stored, so in and out may be the
    // same block.
    std::uint32_t s0 = loadBE(in) ^ loadBE(rk[0]);
    std::uint32_t s1 = loadBE(in + 4) ^ loadBE(rk[0] + 4);
    std::uint32_t s2 = loadBE(in + 8) ^ loadBE(rk[0] + 8);
    std::uint32_t s3 = loadBE(in + 12) ^ loadBE(rk[0] + 12);
    for (int r = 1; r < 14; ++r) {
        // Row n is taken from the column n places to the right, which is the row shift. All four
        // new columns are computed from the old ones before any is replaced.
        const std::uint32_t t0 = T[0][b0(s0)] ^ T[1][b1(s1)] ^ T[2][b2(s2)] ^ T[3][b3(s3)] ^ loadBE(rk[r]);
        const std::uint32_t t1 = T[0][b0(s1)] ^ T[1][b1(s2)] ^ T[2][b2(s3)] ^ T[3][b3(s0)] ^ loadBE(rk[r] + 4);
        const std::uint32_t t2 = T[0][b0(s2)] ^ T[1][b1(s3)] ^ T[2][b2(s0)] ^ T[3][b3(s1)] ^ loadBE(rk[r] + 8);
        const std::uint32_t t3 = T[0][b0(s3)] ^ T[1][b1(s0)] ^ T[2][b2(s1)] ^ T[3][b3(s2)] ^ loadBE(rk[r] + 12);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no column mixing, so it uses the bare S-box instead of the combined
    // tables.
    const auto& S = kS.fwd;
    storeBE(out, word(S[b0(s0)], S[b1(s1)], S[b2(s2)], S[b3(s3)]) ^ loadBE(rk[14]));
    storeBE(out + 4, word(S[b0(s1)], S[b1(s2)], S[b2(s3)], S[b3(s0)]) ^ loadBE(rk[14] + 4));
    storeBE(out + 8, word(S[b0(s2)], S[b1(s3)], S[b2(s0)], S[b3(s1)]) ^ loadBE(rk[14] + 8));
    storeBE(out + 12, word(S[b0(s3)], S[b1(s0)], S[b2(s1)], S[b3(s2)]) ^ loadBE(rk[14] + 12));
}

void decryptBlockTable(const std::uint8_t in[16], std::uint8_t out[16], const TAESExpandedKey256& k)
{
    // Has the same shape as encryption, which works only because the schedule from
    // ExpandAESKey256ForDecryption is already reversed and has its middle keys mixed. A plain
    // encryption schedule gives wrong output here.
    const auto& T = kT.td;
    const auto* rk = k.roundKey;
    std::uint32_t s0 = loadBE(in) ^ loadBE(rk[0]);
    std::uint32_t s1 = loadBE(in + 4) ^ loadBE(rk[0] + 4);
    std::uint32_t s2 = loadBE(in + 8) ^ loadBE(rk[0] + 8);
    std::uint32_t s3 = loadBE(in + 12) ^ loadBE(rk[0] + 12);
    for (int r = 1; r < 14; ++r) {
        // The row shift runs the other way: row 1 comes from column 3 and row 3 from column 1.
        const std::uint32_t t0 = T[0][b0(s0)] ^ T[1][b1(s3)] ^ T[2][b2(s2)] ^ T[3][b3(s1)] ^ loadBE(rk[r]);
        const std::uint32_t t1 = T[0][b0(s1)] ^ T[1][b1(s0)] ^ T[2][b2(s3)] ^ T[3][b3(s2)] ^ loadBE(rk[r] + 4);
        const std::uint32_t t2 = T[0][b0(s2)] ^ T[1][b1(s1)] ^ T[2][b2(s0)] ^ T[3][b3(s3)] ^ loadBE(rk[r] + 8);
        const std::uint32_t t3 = T[0][b0(s3)] ^ T[1][b1(s2)] ^ T[2][b2(s1)] ^ T[3][b3(s0)] ^ loadBE(rk[r] + 12);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const auto& S = kS.inv;
    storeBE(out, word(S[b0(s0)], S[b1(s3)], S[b2(s2)], S[b3(s1)]) ^ loadBE(rk[14]));
    storeBE(out + 4, word(S[b0(s1)], S[b1(s0)], S[b2(s3)], S[b3(s2)]) ^ loadBE(rk[14] + 4));
    storeBE(out + 8, word(S[b0(s2)], S[b1(s1)], S[b2(s0)], S[b3(s3)]) ^ loadBE(rk[14] + 8));
    storeBE(out + 12, word(S[b0(s3)], S[b1(s2)], S[b2(s1)], S[b3(s0)]) ^ loadBE(rk[14] + 12));
}

inline void xor16(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = a[i] ^ b[i];
}

// On return chain holds the last ciphertext block, so a following call continues the same CBC
// sequence. With zero blocks it is left as it was.
void cbcEncryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, const TAESExpandedKey256& k,
                     std::uint8_t chain[16])
{
    for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        std::uint8_t x[16];
        xor16(x, in, chain);
        encryptBlockTable(x, out, k);
        std::memcpy(chain, out, 16);
    }
}

// In-place safe: each ciphertext block is kept before its plaintext overwrites it.
void cbcDecryptTable(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, const TAESExpandedKey256& k,
                     std::uint8_t chain[16])
{
    for (std::size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        std::uint8_t c[16];
        std::memcpy(c, in, 16);
        decryptBlockTable(c, out, k);
        xor16(out, out, chain);
        std::memcpy(chain, c, 16);
    }
}

// ---- the same with the processor's AES instructions, where there are any ----

std::atomic<bool> gAesNiAllowed{true};

#if KALBRIN_AES_NI

// The processor is asked once, at the first call, while the switch is read every time. Relaxed
// order is enough because the flag guards no other data.
bool haveAesNi()
{
    static const bool have = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return have && gAesNiAllowed.load(std::memory_order_relaxed);
}

// The target attribute enables these instructions for this function alone, so it may be called
// only after haveAesNi() has returned true.
__attribute__((target("aes,sse4.1"))) void cbcEncryptNi(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                                                        const TAESExpandedKey256& k, std::uint8_t chain[16])
{
    __m128i rk[15];
    // This load needs the round keys on a 16-byte boundary; in, out and chain are read and written
    // unaligned.
    for (int r = 0; r < 15; ++r)
        rk[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(k.roundKey[r]));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    // Each block needs the ciphertext of the one before it, so encryption cannot run blocks side
    // by side.
    for (std::size_t i = 0; i < blocks; ++i) {
        __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), c);
        x = _mm_xor_si128(x, rk[0]);
        for (int r = 1; r < 14; ++r)
            x = _mm_aesenc_si128(x, rk[r]);
        c = _mm_aesenclast_si128(x, rk[14]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), c);
    for (auto& r : rk)
        r = _mm_setzero_si128();
}

__attribute__((target("aes,sse4.1"))) void cbcDecryptNi(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                                                        const TAESExpandedKey256& k, std::uint8_t chain[16])
{
    // aesdec expects middle round keys that have been through the inverse column mixing, so k must
    // be a decryption schedule, just as for the table version.
    const auto key = [&k](int r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(k.roundKey[r])); };
    const auto load = [in](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)); };
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
    std::size_t i = 0;
    // Blocks decrypt independently in CBC, so eight go through the rounds side by side. The eight
    // states stay in registers; round keys and ciphertext blocks are read again from memory (the
    // ciphertext is still intact when the plaintext is stored, also when decrypting in place).
    for (; i + 8 <= blocks; i += 8) {
        __m128i rk = key(0);
        __m128i x0 = _mm_xor_si128(load(i), rk), x1 = _mm_xor_si128(load(i + 1), rk);
        __m128i x2 = _mm_xor_si128(load(i + 2), rk), x3 = _mm_xor_si128(load(i + 3), rk);
        __m128i x4 = _mm_xor_si128(load(i + 4), rk), x5 = _mm_xor_si128(load(i + 5), rk);
        __m128i x6 = _mm_xor_si128(load(i + 6), rk), x7 = _mm_xor_si128(load(i + 7), rk);
        for (int r = 1; r < 14; ++r) {
            rk = key(r);
            x0 = _mm_aesdec_si128(x0, rk);
            x1 = _mm_aesdec_si128(x1, rk);
            x2 = _mm_aesdec_si128(x2, rk);
            x3 = _mm_aesdec_si128(x3, rk);
            x4 = _mm_aesdec_si128(x4, rk);
            x5 = _mm_aesdec_si128(x5, rk);
            x6 = _mm_aesdec_si128(x6, rk);
            x7 = _mm_aesdec_si128(x7, rk);
        }
        rk = key(14);
        // The first block of the batch is xored with the block kept from the previous batch, the
        // other seven with the ciphertext just before them.
        x0 = _mm_xor_si128(_mm_aesdeclast_si128(x0, rk), prev);
        x1 = _mm_xor_si128(_mm_aesdeclast_si128(x1, rk), load(i));
        x2 = _mm_xor_si128(_mm_aesdeclast_si128(x2, rk), load(i + 1));
        x3 = _mm_xor_si128(_mm_aesdeclast_si128(x3, rk), load(i + 2));
        x4 = _mm_xor_si128(_mm_aesdeclast_si128(x4, rk), load(i + 3));
        x5 = _mm_xor_si128(_mm_aesdeclast_si128(x5, rk), load(i + 4));
        x6 = _mm_xor_si128(_mm_aesdeclast_si128(x6, rk), load(i + 5));
        x7 = _mm_xor_si128(_mm_aesdeclast_si128(x7, rk), load(i + 6));
        // Must be read before the stores below: when decrypting in place they overwrite this
        // ciphertext block.
        prev = load(i + 7);
        auto* o = reinterpret_cast<__m128i*>(out + 16 * i);
        _mm_storeu_si128(o, x0);
        _mm_storeu_si128(o + 1, x1);
        _mm_storeu_si128(o + 2, x2);
        _mm_storeu_si128(o + 3, x3);
        _mm_storeu_si128(o + 4, x4);
        _mm_storeu_si128(o + 5, x5);
        _mm_storeu_si128(o + 6, x6);
        _mm_storeu_si128(o + 7, x7);
    }
    // The zero to seven blocks left over: 19 blocks make two batches of eight and three single
    // rounds here.
    for (; i < blocks; ++i) {
        const __m128i c = load(i);
        __m128i x = _mm_xor_si128(c, key(0));
        for (int r = 1; r < 14; ++r)
            x = _mm_aesdec_si128(x, key(r));
        x = _mm_xor_si128(_mm_aesdeclast_si128(x, key(14)), prev);
        prev = c;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
}

#endif

// Both routes produce the same bytes and leave the same chain value, so the route may even change
// between two calls on one sequence.
void cbcEncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, const TAESExpandedKey256& k,
                      std::uint8_t chain[16])
{
#if KALBRIN_AES_NI
    if (haveAesNi())
        return cbcEncryptNi(in, out, blocks, k, chain);
#endif
    cbcEncryptTable(in, out, blocks, k, chain);
}

// k must come from ExpandAESKey256ForDecryption, whichever route is taken.
void cbcDecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, const TAESExpandedKey256& k,
                      std::uint8_t chain[16])
{
#if KALBRIN_AES_NI
    if (haveAesNi())
        return cbcDecryptNi(in, out, blocks, k, chain);
#endif
    cbcDecryptTable(in, out, blocks, k, chain);
}

std::uint32_t subWord(std::uint32_t w)
{
    return word(kS.fwd[b0(w)], kS.fwd[b1(w)], kS.fwd[b2(w)], kS.fwd[b3(w)]);
}

// Returns exactly count bytes or throws. A count of zero gives an empty array without touching the
// source.
QByteArray readExactly(QIODevice& source, qint64 count)
{
    if (count < 0)
        throw EStreamError(QStringLiteral("Stream read error"));
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 got = 0;
    // A device may deliver less than was asked for, so reading goes on until the count is reached.
    // Zero bytes is treated like an error: there is no waiting for more.
    while (got < count) {
        const qint64 n = source.read(bytes.data() + got, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != count) {
        // The part already read may be plaintext, so it is wiped before the exception leaves.
        WipeBytes(bytes);
        throw EStreamError(QStringLiteral("Stream read error"));
    }
    return bytes;
}

} // namespace

void SetAesInstructionsAllowed(bool allowed)
{
    // Takes effect at the next CBC call; one already running keeps its route. The single-block
    // functions use the tables whatever is set here.
    gAesNiAllowed = allowed;
}

bool AesInstructionsInUse()
{
#if KALBRIN_AES_NI
    return haveAesNi();
#else
    return false;
#endif
}

TAESExpandedKey256::~TAESExpandedKey256()
{
    // Runs for every schedule object, temporaries included, so callers need not clear round keys
    // themselves.
    SecureWipe(roundKey, sizeof roundKey);
}

TAESExpandedKey256 ExpandAESKey256(const TAESKey256& key)
{
    // Sixty words make fifteen round keys of four words: one for the start and one for each of the
    // 14 rounds.
    std::uint32_t w[60];
    for (int i = 0; i < 8; ++i)
        w[i] = loadBE(key.data() + 4 * i);
    std::uint8_t rcon = 1;
    for (int i = 8; i < 60; ++i) {
        std::uint32_t t = w[i - 1];
        if (i % 8 == 0) {
            // Every eighth word is rotated left by a byte, substituted, and xored with the round
            // constant in its top byte. The constant doubles each time, from 1 at i = 8 to 0x40 at
            // i = 56.
            t = subWord((t << 8) | (t >> 24)) ^ (std::uint32_t(rcon) << 24);
            rcon = xtime(rcon);
        } else if (i % 8 == 4) {
            // The additional substitution halfway through each group of eight belongs to 256-bit
            // keys only.
            t = subWord(t);
        }
        w[i] = w[i - 8] ^ t;
    }
    TAESExpandedKey256 k;
    // Stored as bytes in big-endian order, which both the tables and the processor instructions
    // read. Word 13 goes to round key 3, byte offset 4.
    for (int i = 0; i < 60; ++i)
        storeBE(k.roundKey[i / 4] + 4 * (i % 4), w[i]);
    // w is a plain array holding the key and everything derived from it, so it has to be cleared
    // by hand.
    SecureWipe(w, sizeof w);
    return k;
}

TAESExpandedKey256 ExpandAESKey256ForDecryption(const TAESKey256& key)
{
    const TAESExpandedKey256 e = ExpandAESKey256(key);
    TAESExpandedKey256 d;
    // The first and last keys only change places. They are used outside the mixing rounds and must
    // stay unmixed.
    std::memcpy(d.roundKey[0], e.roundKey[14], 16);
    std::memcpy(d.roundKey[14], e.roundKey[0], 16);
    // The thirteen middle keys are taken in reverse order and put through the inverse column
    // mixing, so that decryption can mix before adding the key.
    for (int r = 1; r < 14; ++r) {
        const std::uint8_t* s = e.roundKey[14 - r];
        for (int c = 0; c < 4; ++c) {
            const std::uint8_t a0 = s[4 * c], a1 = s[4 * c + 1], a2 = s[4 * c + 2], a3 = s[4 * c + 3];
            std::uint8_t* o = d.roundKey[r] + 4 * c;
            // Uses gmul rather than the td tables, because those would also apply the inverse
            // S-box.
            o[0] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
            o[1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
            o[2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
            o[3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
        }
    }
    return d;
}

// One bare block, without chaining or padding; the schedule is the one from ExpandAESKey256.
TAESBuffer EncryptAESBlock256(const TAESBuffer& block, const TAESExpandedKey256& schedule)
{
    TAESBuffer out;
    encryptBlockTable(block.data(), out.data(), schedule);
    return out;
}

// The counterpart for one block; it needs the schedule from ExpandAESKey256ForDecryption.
TAESBuffer DecryptAESBlock256(const TAESBuffer& block, const TAESExpandedKey256& schedule)
{
    TAESBuffer out;
    decryptBlockTable(block.data(), out.data(), schedule);
    return out;
}

QByteArray EncryptAESCBC256(QByteArrayView plain, const TAESExpandedKey256& schedule, const TAESBuffer& iv)
{
    const qsizetype n = plain.size();
    if (n == 0)
        return {}; // an empty input gives an empty output; stored files rely on it
    // There is always a padding block, even when the length is a multiple of 16. 20 bytes give
    // full = 1, rest = 4, pad = 12 and 32 bytes out; 32 bytes give pad = 16 and 48 bytes out.
    const qsizetype full = n / 16;
    const int rest = static_cast<int>(n % 16);
    const int pad = 16 - rest;
    QByteArray out((full + 1) * 16, Qt::Uninitialized);
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    std::uint8_t chain[16];
    // Works on a copy, since the chain value changes with each block and the caller's iv must not.
    std::memcpy(chain, iv.data(), 16);
    cbcEncryptBlocks(reinterpret_cast<const std::uint8_t*>(plain.data()), o, static_cast<std::size_t>(full), schedule,
                     chain);
    std::uint8_t last[16];
    std::memcpy(last, plain.data() + full * 16, static_cast<std::size_t>(rest));
    std::memset(last + rest, pad, static_cast<std::size_t>(pad));
    // chain now holds the last full ciphertext block, or still the iv when the input was shorter
    // than 16 bytes.
    cbcEncryptBlocks(last, o + full * 16, 1, schedule, chain);
    // last holds the tail of the plaintext.
    SecureWipe(last, sizeof last);
    return out;
}

QByteArray EncryptAESCBC256(QByteArrayView plain, const TAESKey256& key, const TAESBuffer& iv)
{
    // The temporary schedule lives until the call has returned and is then wiped by its
    // destructor.
    return EncryptAESCBC256(plain, ExpandAESKey256(key), iv);
}

QByteArray DecryptAESCBC256(QByteArrayView cipher, const TAESExpandedKey256& schedule, const TAESBuffer& iv)
{
    const qsizetype n = cipher.size();
    // Mirrors encryption, where empty input gives empty output with no padding block to look for.
    if (n == 0)
        return {};
    if (n % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    QByteArray out(n, Qt::Uninitialized);
    std::uint8_t chain[16];
    std::memcpy(chain, iv.data(), 16);
    cbcDecryptBlocks(reinterpret_cast<const std::uint8_t*>(cipher.data()), reinterpret_cast<std::uint8_t*>(out.data()),
                     static_cast<std::size_t>(n / 16), schedule, chain);
    // PKCS#7: the last byte is the pad count. The other pad bytes are not compared, so that a peer
    // padding another way is still read; the formats' own checksums catch damage.
    const int pad = static_cast<unsigned char>(out[n - 1]);
    // n is at least 16 here, so an accepted count never exceeds the output. A count of 16 on a
    // single block leaves an empty result.
    if (pad < 1 || pad > 16) {
        // A wrong key usually ends up here too; the decrypted bytes are wiped rather than left in
        // freed memory.
        WipeBytes(out);
        throw EAESError(QStringLiteral("Invalid padding"));
    }
    out.truncate(n - pad);
    return out;
}

QByteArray DecryptAESCBC256(QByteArrayView cipher, const TAESKey256& key, const TAESBuffer& iv)
{
    return DecryptAESCBC256(cipher, ExpandAESKey256ForDecryption(key), iv);
}

TAESCBCDecryptor::TAESCBCDecryptor(const TAESKey256& key, const TAESBuffer& iv)
    : schedule_(ExpandAESKey256ForDecryption(key))
{
    // The object keeps its own chain value, so the iv is needed only during construction.
    std::memcpy(chain_, iv.data(), 16);
}

TAESCBCDecryptor::~TAESCBCDecryptor()
{
    SecureWipe(chain_, sizeof chain_);
}

void TAESCBCDecryptor::decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    // Successive calls continue one sequence: two blocks and then three give the same as five at
    // once. Only whole blocks are taken, and padding is left in the output for the caller to
    // strip.
    cbcDecryptBlocks(in, out, blocks, schedule_, chain_);
}

void EncryptAESStreamCBC256(QIODevice& source, qint64 count, const TAESKey256& key, const TAESBuffer& iv,
                            QIODevice& dest)
{
    // The whole range is held in memory, not processed piecewise, so count bounds the memory
    // needed.
    QByteArray plain = readExactly(source, count);
    WipeOnExit wipe(plain);
    WriteAllToStream(dest, EncryptAESCBC256(plain, key, iv));
}

void DecryptAESStreamCBC256(QIODevice& source, qint64 count, const TAESKey256& key, const TAESBuffer& iv,
                            QIODevice& dest)
{
    // A negative count passes this test and is refused by readExactly with EStreamError instead.
    if (count > 0 && count % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption")); // before reading anything
    const QByteArray cipher = readExactly(source, count);
    // Size and padding errors are thrown before the first write, so dest receives nothing from a
    // failed decryption.
    QByteArray plain = DecryptAESCBC256(cipher, key, iv);
    WipeOnExit wipe(plain);
    WriteAllToStream(dest, plain);
}

} // namespace kalbrin
