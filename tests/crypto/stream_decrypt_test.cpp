// Decrypting a file straight into its working copy, a block at a time, against decrypting it whole
// in memory: the same bytes or the same error for every input and every block size, and a working
// copy only when the run succeeds.
#include "crypto/aes_encrypt.h"

#include "crypto/base64.h"
#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "oracle.h"
#include "platform/exception.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <thread>

using namespace kalbrin;

namespace {

const QByteArray kPassword = "512345678";

// Builds test input in memory with the program's own writer; cbcStyle selects the format.
QByteArray encrypted(const QByteArray& plain, bool cbcStyle)
{
    TAESEncrypt writer;
    writer.PW = kPassword;
    writer.FixedCBC = cbcStyle;
    writer.EncryptByString(plain);
    return writer.result();
}

// The bytes a run gives, or its error text.
std::string wholeOutcome(const QByteArray& file, const QByteArray& password)
{
    // Success and failure share one string so that two runs can be compared directly. The "error:
    // " prefix marks a failure, and the caller also uses it to decide whether a working copy
    // should exist.
    TAESEncrypt cipher;
    cipher.PW = password;
    try {
        cipher.DecryptByString(file);
    } catch (const EStreamError& e) {
        return "error: " + e.message().toStdString();
    }
    return cipher.result().toStdString();
}

std::string streamedOutcome(const QString& source, const QString& target, const QByteArray& password,
                            qsizetype blockSize)
{
    TAESEncrypt cipher;
    cipher.PW = password;
    try {
        cipher.DecryptFileToFile(source, target, blockSize);
    } catch (const EStreamError& e) {
        return "error: " + e.message().toStdString();
    }
    // The plain text goes to the file and must not also be collected in memory.
    EXPECT_TRUE(cipher.result().isEmpty());
    // Reading and writing are allowed to the owner alone. Qt reports the rights of the current
    // user as well, which is why the User flags appear beside the Owner ones; no group or other
    // flag may be set.
    EXPECT_EQ(QFileInfo(target).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    return test::readFile(target).toStdString();
}

QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

} // namespace

TEST(StreamDecrypt, SameOutcomeAsTheWholeFileForEveryBlockSize)
{
    struct Case {
        std::string what;
        QByteArray file;
        // Cases that name no password use the right one.
        QByteArray password = kPassword;
    };
    std::vector<Case> cases;
    // Plaintexts around the cipher block and the padding's limits, and a longer one.
    for (qsizetype n : {0, 1, 15, 16, 17, 47, 48, 49, 63, 64, 65, 1000, 70001}) {
        // The seed is tied to the length, so the inputs differ from each other but are the same on
        // each run.
        const QByteArray plain = test::randomBytes(n, std::uint32_t(n) + 1);
        cases.push_back({"container of " + std::to_string(n), encrypted(plain, false)});
        // Plaintexts under 48 bytes are tried in the container format alone.
        if (n >= 48)
            cases.push_back({"CBC-style of " + std::to_string(n), encrypted(plain, true)});
    }
    const QByteArray aes = encrypted(test::readFile(test::dataPath(QStringLiteral("crypto/declaration.txt"))), false);
    const QByteArray cbc = encrypted(test::readFile(test::dataPath(QStringLiteral("crypto/declaration.txt"))), true);
    // Gives AES, CRC, header and body. Header and body are Base64, so the split meets no comma
    // inside a field.
    const QList<QByteArray> f = aes.split(',');
    const QByteArray body = f[3];
    QByteArray wrapped;
    // Breaks the text after every 61 characters, which is not a multiple of 4, so line ends also
    // fall inside Base64 groups. Offsets 0, 61 and 122 are even, odd and even, so LF and CRLF
    // alternate.
    for (qsizetype i = 0; i < aes.size(); i += 61)
        wrapped += aes.mid(i, 61) + (i % 2 ? "\r\n" : "\n");
    // Computes the CRC over header, comma and body, as the container stores it. A changed body
    // would otherwise be stopped by the CRC check and never reach the Base64 and padding steps.
    const auto signedWith = [&](const QByteArray& header, const QByteArray& bodyText) {
        const QByteArray part = header + ',' + bodyText;
        return "AES," + Crc32ToHex(Crc32(part)).toLatin1() + ',' + part;
    };
    // The cases rebuild the container from its fields to change one thing at a time. The flipped
    // header byte is the header's fourth character: the header starts at the sizes of the first
    // two fields plus 2 for their commas, and the index adds 5. Cutting 4 characters off the body
    // removes a whole Base64 group, so the text stays decodable in form while the cipher data no
    // longer fills its blocks. The 64 random bytes do fill whole blocks, which leaves the padding
    // to fail.
    const std::vector<Case> special = {
        {"wrong password", aes, "512345679"},
        {"CBC-style, wrong password", cbc, "512345679"},
        {"password too short for the container", aes, "12345"},
        {"password too short for the CBC-style format", cbc, "1234567"},
        {"wrapped lines", wrapped},
        {"quoted fields", "AES,\"" + f[1] + "\",\"" + f[2] + "\",\"" + body + '"'},
        {"quoted part of the body", "AES," + f[1] + ',' + f[2] + ",\"" + body.left(10) + '"' + body.mid(10)},
        {"doubled quote in the body", "AES," + f[1] + ',' + f[2] + ",\"" + body.left(9) + "\"\"" + body.mid(9) + '"'},
        {"unclosed quote", "AES," + f[1] + ',' + f[2] + ",\"" + body},
        {"five fields", aes + ","},
        {"comma in the quoted body", "AES," + f[1] + ',' + f[2] + ",\"" + body.left(5) + ',' + body.mid(5) + '"'},
        {"three fields", "AES," + f[1] + ',' + f[2] + body},
        {"no comma", "AES and nothing else"},
        {"flipped CRC digit", flipped(aes, 6)},
        {"flipped header byte", flipped(aes, f[0].size() + f[1].size() + 5)},
        {"flipped body byte", flipped(aes, aes.size() - 30)},
        {"truncated body", aes.chopped(7)},
        {"CRC text too long", "AES," + f[1] + "0," + f[2] + ',' + body},
        // Signed again after the change, so that the body itself is what fails.
        {"blanks around the body", signedWith(f[2], " \t" + body + "  ")},
        {"blank inside the body", signedWith(f[2], body.left(40) + ' ' + body.mid(40))},
        {"padding inside the body", signedWith(f[2], body.left(40) + "==" + body.mid(42))},
        {"body one group short", signedWith(f[2], body.chopped(4))},
        {"body not Base64", signedWith(f[2], body.left(100) + '*' + body.mid(101))},
        {"body of a bad padding", signedWith(f[2], TBase64::EncodeToAscii(test::randomBytes(64, 5), true))},
        {"empty body", signedWith(f[2], QByteArray())},
        {"header not Base64", signedWith("*", body)},
        {"CBC-style, flipped first byte", flipped(cbc, 0)},
        {"CBC-style, flipped last byte", flipped(cbc, cbc.size() - 1)},
        {"CBC-style, one block short", cbc.chopped(16)},
        {"CBC-style, odd length", cbc.chopped(3)},
        {"CBC-style, 32 bytes", cbc.first(32)},
        {"empty file", QByteArray()},
    };
    cases.insert(cases.end(), special.begin(), special.end());

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.A01"));
    const QString target = dir.filePath(QStringLiteral("work.A01"));
    for (const Case& c : cases) {
        test::writeFile(source, c.file);
        // The in-memory result is computed once per case and is the reference for each block size.
        // No expected text is listed, so the test demands agreement between the two ways and not a
        // particular message.
        const std::string whole = wholeOutcome(c.file, c.password);
        const qsizetype n = c.file.size();
        // The sizes around n make the file end just after the first block, exactly with it, or
        // before it is full. The small ones split cipher blocks and Base64 groups at many places.
        for (qsizetype block : {qsizetype(1), qsizetype(5), qsizetype(16), qsizetype(17), qsizetype(64), n - 1, n,
                                n + 1, TCBCEncrypt::kStreamBlockSize}) {
            // For the empty file n - 1 is -1 and n is 0, which are no block sizes; n + 1 still
            // gives a run with 1.
            if (block < 1)
                continue;
            const std::string streamed = streamedOutcome(source, target, c.password, block);
            ASSERT_EQ(streamed, whole) << c.what << ", blocks of " << block;
            // A working copy only when the run succeeded.
            ASSERT_EQ(QFileInfo::exists(target), whole.rfind("error: ", 0) != 0) << c.what << ", blocks of " << block;
            // The next run needs a free name: a target that exists is refused with a write error,
            // and a leftover copy would also spoil the existence check.
            QFile::remove(target);
        }
    }
}

TEST(StreamDecrypt, HeaderValuesAreReadAsFromTheWholeFile)
{
    TAESEncrypt writer;
    writer.PW = kPassword;
    // The comma and the quotes must survive the header's own quoting, and the Chinese characters
    // its encoding.
    writer.EncryptHeader.setTax(QStringLiteral("稅,\"籍\""));
    writer.EncryptHeader.setId(QStringLiteral("A123456789"));
    writer.EncryptByString(test::randomBytes(5000, 8));
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.A01"));
    test::writeFile(source, writer.result());
    TAESEncrypt reader;
    reader.PW = kPassword;
    // With 7 bytes per block the header is spread over several reads.
    reader.DecryptFileToFile(source, dir.filePath(QStringLiteral("work.A01")), 7);
    // The comparison covers each header value, including those the writer filled in without being
    // told.
    for (int i = 0; i < TAESHeader::ValueCount; ++i)
        EXPECT_EQ(reader.DecryptHeader.value(i), writer.EncryptHeader.value(i));
}

// A working copy that cannot be written is reported as such, but only for a sound file (a bad one
// gives its own error, as when the whole file is decrypted before it is saved); a file that was
// there already stays as it was.
TEST(StreamDecrypt, WorkingCopyThatCannotBeWritten)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.A01"));
    // The folder is never created, so the file cannot be created in it either.
    const QString missingFolder = dir.filePath(QStringLiteral("missing/work.A01"));
    const QString existing = dir.filePath(QStringLiteral("existing.A01"));
    test::writeFile(existing, "left alone");
    for (bool cbcStyle : {false, true}) {
        const QByteArray file = encrypted(test::randomBytes(3000, 9), cbcStyle);
        test::writeFile(source, file);
        // Both targets fail for different reasons, one because its folder is absent and one
        // because the file exists. The same cipher object is used again with the wrong password,
        // so the second call also shows that it can be reused after a failure.
        for (const QString& target : {missingFolder, existing}) {
            TAESEncrypt cipher;
            cipher.PW = kPassword;
            EXPECT_THROW(cipher.DecryptFileToFile(source, target, 64), FileWriteError) << target.toStdString();
            cipher.PW = "512345679";
            EXPECT_THROW(cipher.DecryptFileToFile(source, target, 64), EStreamError) << target.toStdString();
        }
        // Checked after the failed runs of each format, since neither error may touch or remove a
        // file that the run did not create.
        EXPECT_EQ(test::readFile(existing), QByteArray("left alone"));
        EXPECT_FALSE(QFileInfo::exists(missingFolder));
    }
    TAESEncrypt cipher;
    cipher.PW = kPassword;
    // A source that cannot be opened is reported before any target is created, which the next
    // check confirms.
    EXPECT_THROW(cipher.DecryptFileToFile(dir.filePath(QStringLiteral("none.A01")), dir.filePath(QStringLiteral("w"))),
                 EFOpenError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("w"))));
    // An empty source name has its own text and does not count as a file that cannot be opened.
    EXPECT_EQ(test::errorOf([&] { cipher.DecryptFileToFile(QString(), dir.filePath(QStringLiteral("w"))); }),
              "File Name is Empty!!");
}

// A reader that follows the working copy as it is decrypted (the progress) reads only bytes that
// are final: the plain text exactly, for both formats and whatever the block size. The CBC-style
// format writes its first block last: it is told as the late head, read once the whole is final,
// and the rest is followed as it comes. A failed decryption ends the progress all the same.
TEST(StreamDecrypt, AReaderFollowingTheCopyReadsOnlyFinalBytes)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.A01"));
    const QByteArray plain = test::randomBytes(20000, 5);
    for (const bool cbcStyle : {false, true}) {
        test::writeFile(source, encrypted(plain, cbcStyle));
        for (const QByteArray& password : {kPassword, QByteArray("512345679")}) {
            SCOPED_TRACE(std::to_string(cbcStyle) + " " + password.toStdString());
            const QString target =
                dir.filePath(QStringLiteral("work-%1-").arg(int(cbcStyle)) + QString::fromLatin1(password));
            privatefiles::FileProgress progress;
            std::exception_ptr failure;
            std::thread decrypting([&] {
                TAESEncrypt cipher;
                cipher.PW = password;
                try {
                    cipher.DecryptFileToFile(source, target, 64, &progress);
                } catch (...) {
                    failure = std::current_exception();
                }
                progress.ended();
            });
            QByteArray followed;
            qint64 head = -1;
            // A decryption that fails may remove the file before it is opened here.
            QFile file(target);
            if (progress.waitMade() && file.open(QIODevice::ReadOnly) && file.seek(progress.lateHead())) {
                head = progress.lateHead();
                for (qint64 ready; (ready = progress.readyBeyond(head + followed.size())) > head + followed.size();)
                    followed += file.read(ready - head - followed.size());
                if (progress.waitWhole() && file.seek(0))
                    followed.prepend(file.read(head));
            }
            decrypting.join();
            if (password == kPassword) {
                EXPECT_FALSE(failure);
                EXPECT_EQ(head, cbcStyle ? 16 : 0);
                EXPECT_EQ(followed, plain);
            } else {
                EXPECT_TRUE(failure);
                EXPECT_FALSE(QFileInfo::exists(target));
            }
        }
    }
}
