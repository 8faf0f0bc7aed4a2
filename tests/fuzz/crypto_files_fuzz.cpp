// Both encrypted-file readers over arbitrary files: the format's error text or the plaintext,
// never a crash, and never a result left behind by a failed run.
#include "crypto/aes_encrypt.h"
#include "crypto/crc32.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kalbrin;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (bool cbcOnly : {false, true}) {
        TAESEncrypt cipher;
        cipher.PW = "512345678";
        cipher.FixedCBC = cbcOnly;
        try {
            cipher.DecryptByString(input);
            // A container that opened carries the plaintext its header describes.
            if (!cbcOnly && input.startsWith("AES") &&
                Crc32ToHex(Crc32(cipher.result())) != cipher.DecryptHeader.PlainCRC())
                std::abort();
        } catch (const Exception&) {
            if (!cipher.result().isEmpty())
                std::abort();
        }
    }
    return 0;
}
