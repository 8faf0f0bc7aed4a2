#pragma once

#include "crypto/crypto_errors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

class QIODevice;

namespace kalbrin {

// AES-256 (FIPS-197, 14 rounds) and CBC with PKCS#7 padding.
using TAESKey256 = std::array<std::uint8_t, 32>;
using TAESBuffer = std::array<std::uint8_t, 16>;

// Fifteen round keys as 16-byte blocks. The decryption schedule is the one of the equivalent inverse
// cipher: round keys in reverse order, the inner ones passed through InvMixColumns.
struct TAESExpandedKey256 {
    alignas(16) std::uint8_t roundKey[15][16];
    ~TAESExpandedKey256();
};

TAESExpandedKey256 ExpandAESKey256(const TAESKey256& key);
TAESExpandedKey256 ExpandAESKey256ForDecryption(const TAESKey256& key);
TAESBuffer EncryptAESBlock256(const TAESBuffer& block, const TAESExpandedKey256& schedule);
TAESBuffer DecryptAESBlock256(const TAESBuffer& block, const TAESExpandedKey256& schedule);

// CBC over a byte range. An empty input gives an empty output (no padding block).
QByteArray EncryptAESCBC256(QByteArrayView plain, const TAESKey256& key, const TAESBuffer& iv);
// Raises EAESError "Invalid buffer size for decryption" when the length is not a multiple of 16 and
// "Invalid padding" when the last byte is 0 or above 16. Nothing is returned on failure.
QByteArray DecryptAESCBC256(QByteArrayView cipher, const TAESKey256& key, const TAESBuffer& iv);
// The same with a ready schedule (encryption schedule to encrypt, decryption schedule to decrypt).
QByteArray EncryptAESCBC256(QByteArrayView plain, const TAESExpandedKey256& schedule, const TAESBuffer& iv);
QByteArray DecryptAESCBC256(QByteArrayView cipher, const TAESExpandedKey256& schedule, const TAESBuffer& iv);

// CBC decryption a run of whole blocks at a time, the chain carried from one run to the next: for
// data that is never held whole. The padding is the caller's to remove.
class TAESCBCDecryptor {
public:
    TAESCBCDecryptor(const TAESKey256& key, const TAESBuffer& iv);
    ~TAESCBCDecryptor();
    // in and out may be the same.
    void decryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

private:
    TAESExpandedKey256 schedule_;
    std::uint8_t chain_[16];
};

// Stream forms: read exactly count bytes from the source's current position (EStreamError
// "Stream read error" when fewer are there), write the result at the destination's current position
// (EStreamError "Stream write error"). Nothing is written unless the whole run succeeds.
void EncryptAESStreamCBC256(QIODevice& source, qint64 count, const TAESKey256& key, const TAESBuffer& iv,
                            QIODevice& dest);
void DecryptAESStreamCBC256(QIODevice& source, qint64 count, const TAESKey256& key, const TAESBuffer& iv,
                            QIODevice& dest);

// The processor's AES instructions are used where present; false forces the table-driven form
// (for tests and benchmarks, which check both).
void SetAesInstructionsAllowed(bool allowed);
bool AesInstructionsInUse();

} // namespace kalbrin
