// Base64 decoding and AES-256-CBC decryption of arbitrary input: a clear error or a result, never a
// crash; what decodes must encode back to what was decoded.
#include "crypto/aes.h"
#include "crypto/aes_crypto.h"
#include "crypto/base64.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kalbrin;
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    try {
        const QByteArray decoded = TBase64::DecodeAscii(input);
        if (TBase64::DecodeAscii(TBase64::EncodeToAscii(decoded, true)) != decoded)
            std::abort();
    } catch (const Exception&) {
    }
    try {
        (void)TBase64::Decode(QString::fromUtf8(input));
    } catch (const Exception&) {
    }

    static TAESCrypto aes;
    // The tax registration number the container fixtures' bodies are encrypted with: their seeds decrypt.
    static const bool keyed = (aes.setPassword(QStringLiteral("512345678")), true);
    (void)keyed;
    try {
        const QByteArray plain = aes.Decrypt(input);
        if (size > 0 && (plain.size() >= qsizetype(size) || plain.size() < qsizetype(size) - 16))
            std::abort();
    } catch (const Exception&) {
    }
    try {
        (void)aes.DecryptB64ToBytes(input);
    } catch (const Exception&) {
    }
    return 0;
}
