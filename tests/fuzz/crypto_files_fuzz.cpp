// Both encrypted-file readers over arbitrary files: the format's error text or the plaintext,
// never a crash, never a result left behind by a failed run, and the same outcome when the file is
// decrypted a block at a time into a working copy.
//
// Raw input rarely gets past the container's checksum, so two more forms are read as well: the
// input behind a correct "AES,<CRC>," prefix (reaches the header and body decoding), and a valid
// container or CBC-style file of the input with one byte changed where the input's first bytes say.
#include "crypto/aes_encrypt.h"
#include "crypto/crc32.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

using namespace kalbrin;

const QByteArray kPassword = "512345678";

// The bytes a run gives, or its error text.
QString outcome(const std::function<QByteArray()>& run)
{
    try {
        return QString::fromLatin1(run().toHex());
    } catch (const Exception& e) {
        return QStringLiteral("error: ") + e.message();
    }
}

void readBack(const QByteArray& file, bool cbcOnly)
{
    TAESEncrypt cipher;
    cipher.PW = kPassword;
    cipher.FixedCBC = cbcOnly;
    const QString whole = outcome([&] {
        try {
            cipher.DecryptByString(file);
        } catch (const Exception&) {
            if (!cipher.result().isEmpty())
                std::abort();
            throw;
        }
        // A container that opened carries the plaintext its header describes.
        if (!cbcOnly && file.startsWith("AES") && Crc32ToHex(Crc32(cipher.result())) != cipher.DecryptHeader.PlainCRC())
            std::abort();
        return cipher.result();
    });

    // Decrypted a block at a time into a working copy, the same file gives the same outcome, and a
    // working copy only when it opened.
    static QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in")), target = dir.filePath(QStringLiteral("out"));
    QFile in(source);
    if (!in.open(QIODevice::WriteOnly | QIODevice::Truncate) || in.write(file) != file.size())
        std::abort();
    in.close();
    TAESEncrypt streamed;
    streamed.PW = kPassword;
    streamed.FixedCBC = cbcOnly;
    const QString inBlocks = outcome([&] {
        streamed.DecryptFileToFile(source, target, 7 + file.size() % 251);
        QFile out(target);
        if (!out.open(QIODevice::ReadOnly))
            std::abort();
        return out.readAll();
    });
    if (inBlocks != whole || QFile::exists(target) != !whole.startsWith(QStringLiteral("error: ")))
        std::abort();
    QFile::remove(target);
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
