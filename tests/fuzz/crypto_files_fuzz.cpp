// Both encrypted-file readers over arbitrary files: the format's error text or the plaintext,
// never a crash, and never a result left behind by a failed run.
//
// Raw input rarely gets past the container's checksum, so two more forms are read as well: the
// input behind a correct "AES,<CRC>," prefix (reaches the header and body decoding), and a valid
// container or CBC-style file of the input with one byte changed where the input's first bytes say.
#include "crypto/aes_encrypt.h"
#include "crypto/crc32.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kalbrin;

const QByteArray kPassword = "512345678";

void readBack(const QByteArray& file, bool cbcOnly)
{
    TAESEncrypt cipher;
    cipher.PW = kPassword;
    cipher.FixedCBC = cbcOnly;
    try {
        cipher.DecryptByString(file);
        // A container that opened carries the plaintext its header describes.
        if (!cbcOnly && file.startsWith("AES") && Crc32ToHex(Crc32(cipher.result())) != cipher.DecryptHeader.PlainCRC())
            std::abort();
    } catch (const Exception&) {
        if (!cipher.result().isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    readBack(input, false);
    readBack(input, true);

    readBack("AES," + Crc32ToHex(Crc32(input)).toLatin1() + ',' + input, false);

    if (size >= 2) {
        const QByteArray plain = input.sliced(2);
        for (bool cbcStyle : {false, true}) {
            TAESEncrypt writer;
            writer.PW = kPassword;
            writer.FixedCBC = cbcStyle;
            try {
                writer.EncryptByString(plain.size() >= 48 || !cbcStyle ? plain : plain + QByteArray(48, 'x'));
            } catch (const Exception&) {
                std::abort(); // a long enough plaintext and password always encrypt
            }
            QByteArray file = writer.result();
            if (!file.isEmpty()) {
                const qsizetype at = ((data[0] << 8) | data[1]) % file.size();
                file[at] = static_cast<char>(file[at] ^ (data[0] | 1));
            }
            readBack(file, cbcStyle);
        }
    }
    return 0;
}
