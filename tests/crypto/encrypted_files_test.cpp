// The readers and writers of both encrypted formats against files written by an independent
// generator (tests/fixtures/encrypted_files.py: Python's standard library and the openssl command).

#include "crypto/aes_encrypt.h"

#include "crypto/crypto_errors.h"
#include "oracle.h"
#include "platform/ansi_codec.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

// The committed fixtures are encrypted with this number as the password. Tests that need a wrong
// password use 512345679, which differs in the last digit alone.
const QString kTaxNumber = QStringLiteral("512345678");

QString fixture(const QString& name)
{
    return test::dataPath(QStringLiteral("crypto/") + name);
}

// The script path and the settings option go before the command, so the generator works from this
// build's generated settings header. Both macros must expand to string literals, because they are
// joined to the neighbouring text at compile time.
QStringList generatorArgs(const QStringList& command)
{
    return QStringList{QStringLiteral(KALBRIN_TEST_FIXTURES_DIR "/encrypted_files.py"), QStringLiteral("--settings"),
                       QStringLiteral(KALBRIN_BINARY_DIR "/generated/kalbrin/build_settings.h")} +
           command;
}

// The defaults describe a run without a usable result. A timeout, a failed start and a crash all
// end with exit code -1, so a caller that checks for 0 stops in each of these cases.
struct GeneratorRun {
    int exitCode = -1;
    QByteArray out;
};

GeneratorRun runGenerator(const QStringList& command)
{
    QProcess p;
    p.start(QStringLiteral("python3"), generatorArgs(command));
    // This is false after 60 seconds without an end, and also when python3 could not be started.
    // Returning destroys the QProcess, which kills a script that is still running.
    if (!p.waitForFinished(60000))
        return {};
    // After a crash Qt's exit code has no meaning, so -1 takes its place.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

// How the page checks decrypt a declaration: the tax registration number as password, the file
// decrypted straight into the working copy (in small blocks here, so that the fixtures cross many).
std::string decryptLikeTheProgram(const QString& source, const QString& workingCopy, const QString& taxNumber,
                                  TAESEncrypt* cipherOut = nullptr)
{
    // The decrypted header values stay in the cipher object, so a caller that wants to check them
    // passes in its own.
    TAESEncrypt local;
    TAESEncrypt& cipher = cipherOut ? *cipherOut : local;
    cipher.PW = AnsiCodec::encode(taxNumber);
    try {
        // 100 is not a multiple of the 16-byte AES block (6 * 16 + 4), so block ends and cipher
        // block ends do not line up.
        cipher.DecryptFileToFile(source, workingCopy, 100);
    } catch (const EStreamError& e) {
        // Other exception types are not turned into text; they leave the function and fail the
        // test.
        return e.message().toStdString();
    }
    return "ok";
}

} // namespace

// The generator has to write the same bytes on each run, so nothing random or time-dependent may
// enter its fixtures. A fixture edited by hand no longer matches here.
TEST(EncryptedFiles, GeneratorReproducesTheCommittedFixtures)
{
    QTemporaryDir dir;
    const GeneratorRun run = runGenerator({QStringLiteral("write"), dir.path()});
    ASSERT_EQ(run.exitCode, 0);
    const QStringList names = QDir(dir.path()).entryList(QDir::Files);
    // With an empty list the loop below would run zero times and the test would pass without
    // comparing anything.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names)
        EXPECT_EQ(test::readFile(dir.filePath(name)), test::readFile(fixture(name))) << name.toStdString();
}

TEST(EncryptedFiles, OurReaderDecryptsTheGeneratorsFiles)
{
    QTemporaryDir dir;
    const QByteArray plain = test::readFile(fixture(QStringLiteral("declaration.txt")));
    const struct {
        const char* name;
        // Number of bytes from the start of declaration.txt that the fixture holds. Over the
        // 16-byte cipher block, 48, 56 and 62 leave remainders of 0, 8 and 14.
        qsizetype length;
    } cases[] = {{"declaration.aes", plain.size()},
                 {"declaration_wrapped.aes", plain.size()},
                 {"declaration_lf.aes", plain.size()},
                 {"declaration.cbc", plain.size()},
                 {"empty.aes", 0},
                 {"plain48.cbc", 48},
                 {"plain56.cbc", 56},
                 {"plain62.cbc", 62}};
    for (const auto& c : cases) {
        // Each case has its own output name, so the result of an earlier case cannot be mistaken
        // for this one.
        const QString out = dir.filePath(QLatin1String(c.name) + QStringLiteral(".txt"));
        TAESEncrypt cipher;
        ASSERT_EQ(decryptLikeTheProgram(fixture(QLatin1String(c.name)), out, kTaxNumber, &cipher), "ok") << c.name;
        EXPECT_EQ(test::readFile(out), plain.first(c.length)) << c.name;
        // This picks the three containers made from the full declaration and skips empty.aes and
        // the CBC-style files. The extData value holds a comma and quotes, the characters that
        // also separate and quote the container's own fields.
        if (QByteArray(c.name).startsWith("declaration") && QByteArray(c.name).endsWith(".aes")) {
            EXPECT_EQ(cipher.DecryptHeader.CreateDate(), QStringLiteral("20251221103000"));
            EXPECT_EQ(cipher.DecryptHeader.Tax(), QStringLiteral("512345678"));
            EXPECT_EQ(cipher.DecryptHeader.Id(), QStringLiteral("A123456789"));
            EXPECT_EQ(cipher.DecryptHeader.certTp(), QStringLiteral("1"));
            EXPECT_EQ(cipher.DecryptHeader.extData(), QStringLiteral("note, with \"quotes\""));
        }
    }
}

TEST(EncryptedFiles, TheGeneratorDecryptsOurFiles)
{
    QTemporaryDir dir;
    const QByteArray plain = test::readFile(fixture(QStringLiteral("declaration.txt")));
    for (bool cbcStyle : {false, true}) {
        TAESEncrypt writer;
        writer.PW = AnsiCodec::encode(kTaxNumber);
        writer.FixedCBC = cbcStyle;
        // Non-ASCII characters, a comma and quotes in one value test both its encoding and its
        // quoting on the way to the generator.
        writer.EncryptHeader.setTax(QStringLiteral("稅,\"籍\""));
        writer.EncryptByFile(fixture(QStringLiteral("declaration.txt")));
        const QString file = dir.filePath(cbcStyle ? QStringLiteral("ours.cbc") : QStringLiteral("ours.aes"));
        writer.SaveToFile(file);
        const QString out = dir.filePath(QStringLiteral("back.txt"));
        const GeneratorRun run = runGenerator({QStringLiteral("decrypt"), file, kTaxNumber, out});
        ASSERT_EQ(run.exitCode, 0) << cbcStyle;
        EXPECT_EQ(test::readFile(out), plain) << cbcStyle;
        if (!cbcStyle) {
            // For a container the generator prints the header values it read as JSON on its
            // standard output.
            const QJsonObject values = QJsonDocument::fromJson(run.out).object();
            EXPECT_EQ(values.value(QStringLiteral("Tax")).toString(), QStringLiteral("稅,\"籍\""));
            EXPECT_EQ(values.value(QStringLiteral("CreateDate")).toString(), writer.EncryptHeader.CreateDate());
            EXPECT_EQ(values.value(QStringLiteral("PlainCRC")).toString(), writer.EncryptHeader.PlainCRC());
        } else {
            // The CBC-style result is compared byte for byte, so it may depend on nothing that
            // changes between runs, and the Tax value set above must leave no trace in it.
            EXPECT_EQ(test::readFile(file), test::readFile(fixture(QStringLiteral("declaration.cbc"))));
        }
    }
}

TEST(EncryptedFiles, BadFilesGiveTheFormatsTextAndNoWorkingCopy)
{
    QTemporaryDir dir;
    const QByteArray aes = test::readFile(fixture(QStringLiteral("declaration.aes")));
    const QByteArray cbc = test::readFile(fixture(QStringLiteral("declaration.cbc")));
    // The container reads AES, CRC, header, body, separated by commas. Searching from index 4
    // skips the comma after AES and finds the one that ends the CRC.
    const qsizetype headerAt = aes.indexOf(',', 4) + 10; // inside field 3
    // The body is Base64 and holds no comma, so the last comma is the one in front of it.
    const qsizetype bodyAt = aes.lastIndexOf(',') + 20;  // inside field 4
    const auto flipped = [](QByteArray bytes, qsizetype at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    // A container tells damage from a wrong password: changed bytes give the format text, an
    // intact file with another number gives the password text. The CBC-style format has one text
    // for both.
    const std::string format = "格式錯誤，解密失敗！";
    const std::string password = "密碼錯誤，解密失敗！";
    const std::string cbcError = "Password or Data is error!!";
    // The CBC-style length errors depend on the order of two checks, the multiple of 16 first and
    // the minimum of 48 second. So 2, 100 and 1001 bytes give the length error, while 0 and 32
    // bytes pass the first check and fail the second. Two bytes of a container are too few to be
    // recognised as one and are judged by the same checks.
    const struct {
        const char* what;
        QByteArray bytes;
        QString taxNumber;
        std::string error;
    } cases[] = {
        {"container, wrong tax number", aes, QStringLiteral("512345679"), password},
        {"container truncated to 2 bytes", aes.first(2), kTaxNumber, "Encry Data length error!!"},
        {"container truncated after AES,", aes.first(4), kTaxNumber, format},
        {"container truncated in the CRC", aes.first(9), kTaxNumber, format},
        {"container truncated in the header", aes.first(headerAt), kTaxNumber, format},
        {"container truncated in the body", aes.first(bodyAt), kTaxNumber, format},
        {"container short by one byte", aes.chopped(1), kTaxNumber, format},
        {"container, flipped CRC digit", flipped(aes, 6), kTaxNumber, format},
        {"container, flipped header byte", flipped(aes, headerAt), kTaxNumber, format},
        {"container, flipped body byte", flipped(aes, bodyAt), kTaxNumber, format},
        {"CBC-style, wrong tax number", cbc, QStringLiteral("512345679"), cbcError},
        {"CBC-style truncated to a block boundary", cbc.first(cbc.size() - 16), kTaxNumber, cbcError},
        {"CBC-style truncated to 100 bytes", cbc.first(100), kTaxNumber, "Encry Data length error!!"},
        {"CBC-style truncated to 32 bytes", cbc.first(32), kTaxNumber,
         "Encry Data is not enough!!At least 48 bytes !!"},
        {"CBC-style, flipped first byte", flipped(cbc, 0), kTaxNumber, cbcError},
        {"CBC-style, flipped byte in the body", flipped(cbc, 300), kTaxNumber, cbcError},
        {"CBC-style, flipped byte in the CRC block", flipped(cbc, cbc.size() - 20), kTaxNumber, cbcError},
        {"empty file", QByteArray(), kTaxNumber, "Encry Data is not enough!!At least 48 bytes !!"},
        {"random bytes", test::randomBytes(1024, 77), kTaxNumber, cbcError},
        {"random bytes, odd length", test::randomBytes(1001, 78), kTaxNumber, "Encry Data length error!!"},
        {"random bytes after AES", QByteArray("AES") + test::randomBytes(600, 79), kTaxNumber, format},
    };
    for (const auto& c : cases) {
        const QString source = dir.filePath(QStringLiteral("bad.A01"));
        const QString workingCopy = dir.filePath(QStringLiteral("work.A01"));
        test::writeFile(source, c.bytes);
        EXPECT_EQ(decryptLikeTheProgram(source, workingCopy, c.taxNumber), c.error) << c.what;
        // The same target name serves all cases, so a copy left by any failed run shows up at
        // once.
        EXPECT_FALSE(QFileInfo::exists(workingCopy)) << c.what;
        EXPECT_EQ(test::readFile(source), c.bytes) << c.what; // the user's file is never changed
    }
}

TEST(EncryptedFiles, DebugModeWritesNoDumps)
{
    // Every stage a dump would hold is plaintext or key material, so nothing is ever written,
    // whatever the switch says.
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // A dump with a relative name would land in the current directory. If the switch failed, the
    // check at the end would look at an empty folder and prove nothing.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const char* name : {"declaration.aes", "declaration.cbc"}) {
        // With the right number both calls run; with the wrong one the decryption throws and the
        // encryption is skipped. The outcome does not matter here, so the error is swallowed.
        for (const QString& tax : {kTaxNumber, QStringLiteral("512345679")}) {
            TAESEncrypt cipher;
            cipher.DebugMode = true;
            cipher.PW = AnsiCodec::encode(tax);
            try {
                cipher.DecryptByFile(fixture(QLatin1String(name)));
                cipher.EncryptByFile(fixture(QStringLiteral("declaration.txt")));
            } catch (const EStreamError&) {
            }
        }
    }
    // The old directory is restored before the temporary one is deleted, so later tests do not run
    // in a folder that is gone.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
