/*
 * Supplies the crypto tests with inputs and expected values. Seeded random bytes and a list of
 * lengths form the input, library wrappers compute what the result should be, and small converters
 * bring digests and exceptions into a form that can be compared. An OpenSSL cipher or digest call
 * that fails throws, so it cannot pass as an empty result. Functions are inline or templates, so
 * several test files can include the header.
 */
#pragma once

// Reference implementations for the crypto tests: OpenSSL and zlib, which our code did not write.

#include "crypto/crypto_errors.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalbrin::test {

// The standard fixes the output of mt19937, so the same length and seed give the same bytes on
// every platform. One generator step is used per byte.
inline QByteArray randomBytes(qsizetype n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (auto& c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

inline QByteArray opensslDigest(const EVP_MD* md, QByteArrayView data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data.data(), static_cast<size_t>(data.size()), out, &len, md, nullptr))
        throw std::runtime_error("EVP_Digest");
    return QByteArray(reinterpret_cast<const char*>(out), len);
}

inline QByteArray opensslMd5(QByteArrayView data)
{
    return opensslDigest(EVP_md5(), data);
}

inline std::uint32_t zlibCrc32(QByteArrayView data)
{
    // Zero is zlib's start value and also the CRC of empty data.
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// AES-256-CBC with PKCS#7 padding (or none); throws when OpenSSL refuses (bad padding).
inline QByteArray opensslAes256Cbc(bool encrypt, QByteArrayView key, QByteArrayView iv, QByteArrayView data,
                                   bool padding = true)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds at most one block of 16 bytes, so 32 spare bytes are enough.
    QByteArray out(data.size() + 32, Qt::Uninitialized);
    int len1 = 0, len2 = 0;
    // OpenSSL reads 32 key bytes and 16 IV bytes through these pointers without knowing the views'
    // sizes, so callers must pass at least that many.
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1;
    ok =
        ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len1,
                               reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) == 1;
    // The final block goes behind the len1 bytes already written. Encrypting 20 bytes with padding
    // gives 16 here and 16 before, so 32 remain after the truncation. Without padding this step
    // fails unless the data fills whole blocks.
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len1, &len2) == 1;
    // A failed step skips the later ones through ok instead of throwing at once, so the context is
    // freed on both paths.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        throw std::runtime_error("EVP cipher");
    out.truncate(len1 + len2);
    return out;
}

inline QByteArray opensslBase64(QByteArrayView data)
{
    // Each started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a zero byte
    // that its return value does not count. For 5 bytes that is 9 bytes of room and 8 characters
    // kept.
    QByteArray out((data.size() + 2) / 3 * 4 + 1, Qt::Uninitialized);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.truncate(n);
    return out;
}

template <std::size_t N> QByteArray bytesOf(const std::array<std::uint8_t, N>& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), static_cast<qsizetype>(N));
}

// Lengths 0 to 1000 and a few large ones.
inline std::vector<qsizetype> oracleLengths()
{
    std::vector<qsizetype> lengths;
    for (qsizetype n = 0; n <= 1000; ++n)
        lengths.push_back(n);
    for (qsizetype n : {65535, 65536 * 3 + 7, 1 << 20, (1 << 22) + 13})
        lengths.push_back(n);
    return lengths;
}

// The text of the EStreamError a step raises, or "(no error)".
inline std::string errorOf(const std::function<void()>& step)
{
    // Other exception types pass through, so they are not reported as "(no error)".
    try {
        step();
    } catch (const EStreamError& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

} // namespace kalbrin::test
