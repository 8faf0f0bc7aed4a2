// The data-file container reader over arbitrary input: the format's error text or the plaintext,
// never a crash, and never a destination written by a failed run.
//
// The input is read as a container of every tax type, with the passwords the container fixtures
// (tests/data/crypto/encrypt) were written with, so that those seeds open. Raw input rarely passes
// the CRC prefix, so the input is also read behind a correct prefix, and without the prefix, and a
// valid container of the input is read back with one byte changed where the input's first bytes say.
#include "crypto/crc32.h"
#include "crypto/encrypt.h"
#include "platform/exception.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kalbrin;

void configure(TEncrypt& e, TTaxType tax)
{
    e.Tax = tax;
    e.PW = QStringLiteral("512345678");
    e.HeadPw = QStringLiteral("自訂頭 head");
}

// Runs a stream operation over the input; false when it raised. output gets what the destination holds.
bool runStream(TEncrypt& e, void (TEncrypt::*op)(QIODevice&, QIODevice&), const QByteArray& input, QByteArray& output)
{
    QBuffer source;
    source.setData(input);
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    bool ok = true;
    try {
        (e.*op)(source, dest);
    } catch (const Exception&) {
        ok = false;
    }
    output = dest.data();
    return ok;
}

void readBack(const QByteArray& file, bool checkCrc, TTaxType tax, const QByteArray* expected = nullptr)
{
    TEncrypt e;
    configure(e, tax);
    e.CheckCRC = checkCrc;
    QByteArray plain;
    if (runStream(e, &TEncrypt::DecryptByStream, file, plain)) {
        if (expected && plain != *expected && checkCrc)
            std::abort(); // a damaged container passed its CRC
    } else if (!plain.isEmpty()) {
        std::abort(); // a failed run wrote something
    }
    if (!e.PW.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TTaxType tax = size ? static_cast<TTaxType>(data[0] % 8) : TTaxType::Ruj;
    for (int type = 0; type < 8; ++type) {
        readBack(input, true, static_cast<TTaxType>(type));
        readBack(input, false, static_cast<TTaxType>(type));
    }
    readBack(Crc32ToHex(Crc32(input)).toLatin1() + input, true, tax);

    if (size >= 3) {
        const QByteArray plain = input.sliced(3);
        TEncrypt writer;
        configure(writer, tax);
        writer.CryptoType = data[1] & 1 ? TCryptoType::ctCBC : TCryptoType::ctAES;
        QByteArray container;
        if (!runStream(writer, &TEncrypt::EncryptByStream, plain, container))
            return 0; // too short for the prefix
        readBack(container, true, tax, &plain);
        container[data[2] % container.size()] ^= static_cast<char>(data[1] | 1);
        readBack(container, true, tax, &plain);
    }
    return 0;
}
