// The data-file container against files written by an independent generator
// (tests/fixtures/data_files.py: Python's standard library and the openssl command).

#include "crypto/encrypt.h"

#include "crypto/crypto_errors.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace kalbrin;

namespace {

// Setup shared by the tests. The fixtures were written with this password and the head text below,
// so changing either one breaks the byte-for-byte comparisons until the fixtures are generated
// again. The damage test uses 512345679, which differs only in the last digit, as a near miss.
const QString kPassword = QStringLiteral("512345678");
const QString kHeadPw = QStringLiteral("自訂頭 head");

QString fixture(const QString& name)
{
    return test::dataPath(QStringLiteral("crypto/encrypt/") + name);
}

// Gives the script's exit code, or -1 when there is none to trust: python3 did not start, ran for
// more than 60 seconds, or crashed. Callers compare with 0, so each of these fails the test
// instead of passing unnoticed.
int runGenerator(const QStringList& command)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral(KALBRIN_TEST_FIXTURES_DIR "/data_files.py"), QStringLiteral("--settings"),
                        QStringLiteral(KALBRIN_BINARY_DIR "/generated/kalbrin/build_settings.h")} +
                command);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// The name is the first part of a fixture's file name, as in Ruj_aes_crc.dat, so it has to match
// the generator's spelling exactly.
struct Kind {
    TTaxType tax;
    const char* name;
};
const Kind kKinds[] = {{TTaxType::Qel, "Qel"}, {TTaxType::Zub, "Zub"}, {TTaxType::Kiv, "Kiv"}, {TTaxType::Dol, "Dol"},
                       {TTaxType::Fam, "Fam"}, {TTaxType::Ruj, "Ruj"}, {TTaxType::Teb, "Teb"}, {TTaxType::DEF, "DEF"}};

// Leaves ClearPw at its default, which wipes PW at the end of a run. An object meant for a second
// run therefore needs setUp again, or ClearPw switched off first.
void setUp(TEncrypt& e, TTaxType tax, bool checkCrc = true, TCryptoType type = TCryptoType::ctAES)
{
    e.Tax = tax;
    e.PW = kPassword;
    e.HeadPw = kHeadPw;
    e.CheckCRC = checkCrc;
    e.CryptoType = type;
}

// Runs one file operation; "ok" or the failure's text.
std::string run(TEncrypt& e, void (TEncrypt::*op)(), const QString& source, const QString& dest)
{
    // Taking the operation as a member pointer lets encryption, decryption and the hex converters
    // share this one path. Only EStreamError is turned into text; an exception of another type
    // leaves the function and fails the test.
    e.FileSource = source;
    e.FileDestination = dest;
    try {
        (e.*op)();
    } catch (const EStreamError& x) {
        return x.message().toStdString();
    }
    return "ok";
}

// Encrypts in memory through the stream operation, so no file is needed. A failure is not caught
// here: the exception reaches the calling test.
QByteArray encryptBytes(const QByteArray& plain, TTaxType tax, bool checkCrc = true,
                        TCryptoType type = TCryptoType::ctAES, const QString& password = kPassword)
{
    TEncrypt e;
    setUp(e, tax, checkCrc, type);
    // Must come after setUp, which puts kPassword in place. This is how a caller can pass another
    // password, even an empty one.
    e.PW = password;
    QBuffer source;
    source.setData(plain);
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    e.EncryptByStream(source, dest);
    return dest.data();
}

} // namespace

TEST(Encrypt, GeneratorReproducesTheCommittedFixtures)
{
    QTemporaryDir dir;
    ASSERT_EQ(runGenerator({QStringLiteral("write"), dir.path()}), 0);
    const QStringList names = QDir(dir.path()).entryList(QDir::Files);
    // Eight tax types, two body ciphers and two CRC settings make 32 containers, and plain.txt is
    // the 33rd file. Without this count an empty output folder would pass, because the loop below
    // would compare nothing.
    EXPECT_EQ(names.size(), 33);
    for (const QString& name : names)
        EXPECT_EQ(test::readFile(dir.filePath(name)), test::readFile(fixture(name))) << name.toStdString();
}

// Every tax type, both bodies, with and without the CRC prefix: we read the generator's files, and
// what we write for the same input is its file byte for byte. Reading never depends on CryptoType.
TEST(Encrypt, ReadsAndWritesTheGeneratorsContainers)
{
    const QByteArray plain = test::readFile(fixture(QStringLiteral("plain.txt")));
    QTemporaryDir dir;
    // One path serves all 64 runs, so after the first run each operation has to replace a file
    // that already exists. The permission check below therefore also covers decrypting over a file
    // that Encrypt left.
    const QString out = dir.filePath(QStringLiteral("out"));
    for (const Kind& k : kKinds) {
        for (const TCryptoType type : {TCryptoType::ctAES, TCryptoType::ctCBC}) {
            for (const bool crc : {true, false}) {
                // Gives names such as Ruj_cbc_nocrc.dat. A tax type added to kKinds needs all four
                // of its fixtures, or the first Decrypt for it fails.
                const QString name = QStringLiteral("%1_%2_%3.dat")
                                         .arg(QLatin1String(k.name), type == TCryptoType::ctCBC ? u"cbc" : u"aes",
                                              crc ? u"crc" : u"nocrc");
                SCOPED_TRACE(name.toStdString());
                TEncrypt reader;
                // A reader set to the other body cipher reads it all the same.
                setUp(reader, k.tax, crc, type == TCryptoType::ctCBC ? TCryptoType::ctAES : TCryptoType::ctCBC);
                ASSERT_EQ(run(reader, &TEncrypt::Decrypt, fixture(name), out), "ok");
                EXPECT_EQ(test::readFile(out), plain);
                // Plain text: for the owner only.
                EXPECT_EQ(QFileInfo(out).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                          QFileDevice::ReadOther | QFileDevice::WriteOther),
                          QFileDevice::Permissions());

                TEncrypt writer;
                setUp(writer, k.tax, crc, type);
                // Comparing whole files works only while the output depends on nothing but the
                // input and the settings. A random salt or initialisation vector in the container
                // would break it.
                ASSERT_EQ(run(writer, &TEncrypt::Encrypt, fixture(QStringLiteral("plain.txt")), out), "ok");
                EXPECT_EQ(test::readFile(out), test::readFile(fixture(name)));
            }
        }
    }
}

TEST(Encrypt, GeneratorReadsOurs)
{
    QTemporaryDir dir;
    // The length 18 is given because the literal holds a zero byte, where a plain C string would
    // end. Repeated 40 times it makes 720 bytes, exactly 45 cipher blocks of 16, so the padding
    // has to add a whole block.
    const QByteArray plain = QByteArray("0123456789abcdef\x00\xff", 18).repeated(40);
    test::writeFile(dir.filePath(QStringLiteral("plain")), plain);
    const QString ours = dir.filePath(QStringLiteral("ours.dat"));
    test::writeFile(ours, encryptBytes(plain, TTaxType::Dol));
    const QString back = dir.filePath(QStringLiteral("back"));
    ASSERT_EQ(runGenerator({QStringLiteral("decrypt"), ours, back, QStringLiteral("Dol"), kPassword}), 0);
    EXPECT_EQ(test::readFile(back), plain);
}

TEST(Encrypt, ContainerSizesAndShortSources)
{
    // A container is an 8-byte CRC prefix, a 16-byte check block and the padded body. Nine bytes
    // pad to 16, giving 8 + 16 + 16 = 40; sixteen bytes gain a full block of padding, giving 8 +
    // 16 + 32 = 56.
    EXPECT_EQ(encryptBytes(QByteArray(9, 'x'), TTaxType::Ruj).size(), 40);
    EXPECT_EQ(encryptBytes(QByteArray(16, 'x'), TTaxType::Ruj).size(), 56);

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    struct Case {
        QByteArray data;
        bool crc;
        void (TEncrypt::*op)();
        std::string expected;
    };
    // These sit on the edges of the length checks. With the CRC on, 8 bytes are refused in both
    // directions, while 9 can be encrypted, as shown above. Without it, 16 bytes would be a check
    // block with no body and count as too short; 17 pass the length check and fail on the check
    // block instead.
    const Case cases[] = {
        {QByteArray(8, 'x'), true, &TEncrypt::Encrypt, "來源資料資料異常(資料量不足)!!"},
        {QByteArray(8, 'x'), true, &TEncrypt::Decrypt, "來源資料資料異常(資料量不足)!!"},
        {QByteArray(), false, &TEncrypt::Encrypt, "來源資料空白!!"},
        {QByteArray(16, 'x'), false, &TEncrypt::Decrypt, "來源資料錯誤，資料過短!!"},
        {QByteArray(17, 'x'), false, &TEncrypt::Decrypt, "密碼錯誤或資料異常"},
    };
    for (const Case& c : cases) {
        test::writeFile(source, c.data);
        TEncrypt e;
        setUp(e, TTaxType::Ruj, c.crc);
        EXPECT_EQ(run(e, c.op, source, dest), c.expected);
        EXPECT_FALSE(QFileInfo::exists(dest));
    }

    // Without the prefix one to three bytes go through both bodies.
    for (const TCryptoType type : {TCryptoType::ctAES, TCryptoType::ctCBC}) {
        // Encrypting goes through the stream operation and decrypting through the file operation,
        // so the two entry points are also checked against each other. The reader keeps ctAES even
        // for the ctCBC bodies.
        for (const QByteArray& plain : {QByteArray("a"), QByteArray("ab"), QByteArray("abc")}) {
            test::writeFile(source, encryptBytes(plain, TTaxType::Kiv, false, type));
            TEncrypt e;
            setUp(e, TTaxType::Kiv, false);
            ASSERT_EQ(run(e, &TEncrypt::Decrypt, source, dest), "ok");
            EXPECT_EQ(test::readFile(dest), plain);
        }
    }
}

TEST(Encrypt, DamageAndWrongPasswords)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QByteArray plain = test::readFile(fixture(QStringLiteral("plain.txt")));
    // Takes the data by value, so the fixture in the caller stays intact for the next case. It
    // changes the lowest bit of one byte; the index must lie inside the data.
    const auto flipped = [](QByteArray data, qsizetype at) {
        data[at] = static_cast<char>(data[at] ^ 0x01);
        return data;
    };
    const QByteArray aesCrc = test::readFile(fixture(QStringLiteral("Ruj_aes_crc.dat")));
    const QByteArray cbcPlain = test::readFile(fixture(QStringLiteral("Ruj_cbc_nocrc.dat")));
    struct Case {
        const char* what;
        QByteArray data;
        bool crc;
        QString password;
        std::string expected;
    };
    // The offsets follow the layout. With the prefix, byte 8 is the first of the check block, and
    // the CRC error is reported ahead of a password error. Without the prefix the check block is
    // bytes 0 to 15, so byte 3 looks like a wrong password, and byte 20 is body byte 4, which
    // changes plain byte 4.
    const Case cases[] = {
        {"check block after the prefix", flipped(aesCrc, 8), true, kPassword, "來源資料資料可能毀損(CRC ERROR)!!"},
        {"last body byte", flipped(aesCrc, aesCrc.size() - 1), true, kPassword, "來源資料資料可能毀損(CRC ERROR)!!"},
        {"check block, no prefix", flipped(cbcPlain, 3), false, kPassword, "密碼錯誤或資料異常"},
        {"wrong password", aesCrc, true, QStringLiteral("512345679"), "密碼錯誤或資料異常"},
        {"wrong password, ctCBC", cbcPlain, false, QStringLiteral("x"), "密碼錯誤或資料異常"},
        {"ctCBC body, no prefix", flipped(cbcPlain, 20), false, kPassword, "ok"},
    };
    // The one case that succeeds has to stay last: the check after the loop reads the file it
    // leaves in dest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what an earlier case may have written, so that the existence check below speaks
        // for this case alone.
        QFile::remove(dest);
        test::writeFile(source, c.data);
        TEncrypt e;
        setUp(e, TTaxType::Ruj, c.crc);
        e.PW = c.password;
        EXPECT_EQ(run(e, &TEncrypt::Decrypt, source, dest), c.expected);
        EXPECT_EQ(QFileInfo::exists(dest), c.expected == "ok");
    }
    // The damaged ctCBC body reads with that one byte changed, as the format cannot tell.
    EXPECT_EQ(test::readFile(dest), flipped(plain, 4));
}

TEST(Encrypt, ParameterChecks)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    // Also serves the Qel case, where the file is read as UTF-16. The 15 bytes give seven whole
    // units, the first from "s" and "o" (0x73, 0x6F) as U+6F73, and the last "t" is left over.
    // Those seven characters are what the error text quotes, so changing this text changes that
    // message.
    test::writeFile(source, "some plain text");
    struct Case {
        QString source;
        QString dest;
        TTaxType tax;
        QString pw;
        QString headPw;
        std::string expected;
    };
    // Each case spoils one parameter and keeps the others valid, so the message shows which check
    // fired. The empty HeadPw passes for Ruj and matters only for DEF.
    const Case cases[] = {
        {QString(), dest, TTaxType::Ruj, kPassword, QString(), "來源檔案不可以空白!!"},
        {source, QString(), TTaxType::Ruj, kPassword, QString(), "目的檔案不可以空白!!"},
        {dir.filePath(QStringLiteral("missing")), dest, TTaxType::Ruj, kPassword, QString(), "來源檔案不存在!!"},
        {source, dest, TTaxType::DEF, kPassword, QString(), "TAX選擇DEF表示自訂HEAD，HeadPw不可以空白!!"},
        {source, dest, TTaxType::Ruj, QString(), QString(), "密碼不可以空白!!"},
        // A Qel source supplies its own password: this one holds no file number.
        {source, dest, TTaxType::Qel, QString(), QString(),
         "檔案編號錯誤(" + QString::fromUtf16(u"潳敭瀠慬湩琠硥").toStdString() + ")!!"},
    };
    // ClearPw stays at its default here. These checks fail before any wiping, so PW survives; a
    // run that gets past them and then fails does lose its password, as ClearPwWipesTheSecrets
    // shows.
    for (const Case& c : cases) {
        TEncrypt e;
        e.Tax = c.tax;
        e.PW = c.pw;
        e.HeadPw = c.headPw;
        EXPECT_EQ(run(e, &TEncrypt::Encrypt, c.source, c.dest), c.expected);
        // A failed check leaves the caller's password.
        EXPECT_EQ(e.PW, c.pw);
        EXPECT_FALSE(QFileInfo::exists(dest));
    }

    // The refusal depends on the CryptoType set on the object, not on the file: this source is no
    // container at all. With ctCBC set, an AES body is read without complaint, as
    // NoPasswordReadOfCbcBodies shows.
    TEncrypt e;
    e.CryptoType = TCryptoType::ctAES;
    EXPECT_EQ(run(e, &TEncrypt::DecryptByNoPw, source, dest), "AES256無法提供不需密碼解密!!");
}

TEST(Encrypt, QelTakesThePasswordFromAUtf16Declaration)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("decl"));
    const QString dest = dir.filePath(QStringLiteral("dest"));
    // The registration number is taken from character 205, which is 8 + 197, and needs nine
    // characters. Only eight are there at first, so the run fails and quotes 98765432; the "1"
    // appended later completes 987654321.
    QString text = QStringLiteral("12345678") + QString(197, u' ') + QStringLiteral("98765432");
    // Writes the UTF-16 units in the machine's own byte order and without a byte order mark. The
    // length is doubled because size() counts units, not bytes.
    test::writeFile(source, QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    TEncrypt e;
    // A new object already holds a default password. Clearing it shows that the password comes
    // from the source file. Tax is not set either, so the test relies on Qel being the default.
    e.PW.clear();
    EXPECT_EQ(run(e, &TEncrypt::Encrypt, source, dest), "稅籍編號錯誤(98765432)!!");

    text += QStringLiteral("1 tail");
    test::writeFile(source, QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    // Otherwise the head text would be wiped at the end of the run, and getDataHead below would
    // return nothing.
    e.ClearPw = false;
    ASSERT_EQ(run(e, &TEncrypt::Encrypt, source, dest), "ok");
    EXPECT_EQ(e.getDataHead(), QStringLiteral("987654321"));

    // The tax registration number is the head text; the key is built in.
    TEncrypt reader;
    reader.PW = QStringLiteral("987654321");
    ASSERT_EQ(run(reader, &TEncrypt::Decrypt, dest, dir.filePath(QStringLiteral("back"))), "ok");
    EXPECT_EQ(test::readFile(dir.filePath(QStringLiteral("back"))), test::readFile(source));
}

TEST(Encrypt, ClearPwWipesTheSecrets)
{
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("dest"));
    // The getters give an MD5 value as 32 hex digits, and a wiped one reads as all zeros in the
    // same length, not as an empty string.
    const QString zeros(32, u'0');
    // Both settings are needed: with true alone, getters that never returned anything would pass
    // as well. Comparing each result with clear checks both directions in one line.
    for (const bool clear : {true, false}) {
        TEncrypt e;
        setUp(e, TTaxType::Ruj);
        e.ClearPw = clear;
        ASSERT_EQ(run(e, &TEncrypt::Decrypt, fixture(QStringLiteral("Ruj_aes_crc.dat")), dest), "ok");
        EXPECT_EQ(e.PW.isEmpty(), clear);
        EXPECT_EQ(e.getDataHead().isEmpty(), clear);
        EXPECT_EQ(e.getPwOfMd5() == zeros, clear);
        EXPECT_EQ(e.getHeadofMd5() == zeros, clear);
        // The CRC of the run stays readable whether or not the secrets are wiped.
        EXPECT_FALSE(e.CRC().isEmpty());
    }
    // Also after a failed run.
    TEncrypt e;
    // ClearPw is not touched here, so this also pins down that wiping is the default.
    setUp(e, TTaxType::Ruj);
    e.PW = QStringLiteral("wrong");
    EXPECT_EQ(run(e, &TEncrypt::Decrypt, fixture(QStringLiteral("Ruj_aes_crc.dat")), dest), "密碼錯誤或資料異常");
    EXPECT_TRUE(e.PW.isEmpty());
    EXPECT_EQ(e.getPwOfMd5(), zeros);

    EXPECT_EQ(TEncrypt::getMD5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(TEncrypt().PW, QStringLiteral("Tulip Tulip"));
}

TEST(Encrypt, NoPasswordReadOfCbcBodies)
{
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("dest"));
    const QByteArray plain = test::readFile(fixture(QStringLiteral("plain.txt")));
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        TEncrypt e;
        // ctCBC is required, since DecryptByNoPw refuses to run with ctAES. The CRC check stays
        // on, which suits the _crc fixtures read here.
        setUp(e, k.tax, true, TCryptoType::ctCBC);
        // Qel and Teb key with a built-in text; the others give the key away in the check block.
        e.PW = (k.tax == TTaxType::Qel || k.tax == TTaxType::Teb) ? kPassword : QStringLiteral("anything");
        const QString name = QStringLiteral("%1_cbc_crc.dat").arg(QLatin1String(k.name));
        ASSERT_EQ(run(e, &TEncrypt::DecryptByNoPw, fixture(name), dest), "ok");
        EXPECT_EQ(test::readFile(dest), plain);
    }
    // An AES body gives garbage, without an error.
    TEncrypt e;
    setUp(e, TTaxType::Ruj, true, TCryptoType::ctCBC);
    // The container is undamaged, so its CRC still matches, and no password is compared on this
    // path. Nothing is left to reveal the wrong body cipher, so "ok" here does not mean that the
    // text is right.
    ASSERT_EQ(run(e, &TEncrypt::DecryptByNoPw, fixture(QStringLiteral("Ruj_aes_crc.dat")), dest), "ok");
    EXPECT_NE(test::readFile(dest), plain);
}

namespace {

// A random-access device over a fixed number of bytes: it cannot be resized.
class FixedDevice final : public QIODevice {
public:
    // isSequential keeps its base answer of false, so QIODevice tracks the position and allows
    // seeking. The array is implicitly shared with the caller's until the first write, when data()
    // detaches it, so the test's own copy never changes.
    explicit FixedDevice(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadWrite); }
    const QByteArray& bytes() const { return bytes_; }
    // Lets the code under test see that the device is longer than the plain text, 40 bytes against
    // 11, before it writes anything.
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, bytes_.size() - pos());
        std::copy_n(bytes_.constData() + pos(), n, data);
        return n;
    }
    qint64 writeData(const char* data, qint64 maxSize) override
    {
        // Writes past the end are cut short, down to 0 bytes at the end, and the array never
        // grows. Five bytes offered at position 38 of 40 would store two and return 2.
        const qint64 n = std::min(maxSize, bytes_.size() - pos());
        std::copy_n(data, n, bytes_.data() + pos());
        return n;
    }

private:
    QByteArray bytes_;
};

} // namespace

// The destination holds exactly the plain text from its start, whatever it held before and
// wherever it stood; a longer destination that cannot be cut is refused and left as it was.
TEST(Encrypt, StreamsGiveTheDestinationExactlyThePlainText)
{
    const QByteArray plain("short text!");
    const QByteArray longer(40, 'X');
    QTemporaryDir dir;
    // A case holds a function that builds the device rather than the device itself: a QIODevice
    // cannot be copied into the list, and each one should be new when its turn comes. The content
    // function reads the result back in the way that suits its type.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QIODevice>()> make;
        std::function<QByteArray(QIODevice&)> content;
        std::string outcome;
        QByteArray expected;
    };
    const auto buffer = [](const QByteArray& before) {
        // Captures by value because the returned function outlives the reference it was made from.
        return [before] {
            auto b = std::make_unique<QBuffer>();
            b->setData(before);
            b->open(QIODevice::ReadWrite);
            // Leaves the position at the end on purpose. Writing from there would give "oldshort
            // text!", so the case passes only if decryption goes back to the start itself.
            b->seek(before.size());
            return std::unique_ptr<QIODevice>(std::move(b));
        };
    };
    const auto bufferData = [](QIODevice& d) { return static_cast<QBuffer&>(d).data(); };
    // A device of the plain text's own size needs no cutting and is accepted. The 40-byte one has
    // to come back with all its X bytes, so the refusal must happen before the first write.
    const auto fixed = [](const QByteArray& before) {
        return [before] { return std::unique_ptr<QIODevice>(std::make_unique<FixedDevice>(before)); };
    };
    const auto fixedData = [](QIODevice& d) { return static_cast<FixedDevice&>(d).bytes(); };
    const QString file = dir.filePath(QStringLiteral("dest"));
    const std::vector<Case> cases = {
        {"shorter buffer", buffer("old"), bufferData, "ok", plain},
        {"longer buffer", buffer(longer), bufferData, "ok", plain},
        {"longer file",
         [&] {
             test::writeFile(file, longer);
             auto f = std::make_unique<QFile>(file);
             f->open(QIODevice::ReadWrite);
             return std::unique_ptr<QIODevice>(std::move(f));
         },
         [&](QIODevice& d) {
             // Closing flushes what QFile still holds in its buffer; reading the file by name
             // before that could miss the last bytes.
             d.close();
             return test::readFile(file);
         },
         "ok", plain},
        {"fixed device of the plain text's size", fixed(QByteArray(plain.size(), 'X')), fixedData, "ok", plain},
        {"longer fixed device", fixed(longer), fixedData, "目的串流的內容比解密的資料長，且無法截短!!", longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer source;
        source.setData(encryptBytes(plain, TTaxType::Fam));
        source.open(QIODevice::ReadOnly);
        const std::unique_ptr<QIODevice> dest = c.make();
        TEncrypt e;
        setUp(e, TTaxType::Fam);
        std::string outcome = "ok";
        // Catches the error here because run works on file names and does not take streams. The
        // content is checked after a failure too, to show that a refused destination was left
        // alone.
        try {
            e.DecryptByStream(source, *dest);
        } catch (const EStreamError& x) {
            outcome = x.message().toStdString();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(c.content(*dest), c.expected);
    }

    // An empty password is accepted by the stream operations.
    EXPECT_EQ(encryptBytes(plain, TTaxType::Fam, true, TCryptoType::ctAES, QString()).size(), 8 + 16 + 16);
}

TEST(Encrypt, HexConverters)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString hex = dir.filePath(QStringLiteral("hex"));
    const QString back = dir.filePath(QStringLiteral("back"));
    // The length is explicit because the data starts with a zero byte. The converters need neither
    // a password nor a tax type, so setUp is not called.
    test::writeFile(source, QByteArray("\x00\x7f\xff A", 5));
    TEncrypt e;
    e.FileSource = source;
    e.FileDestination = hex;
    e.AsciiToHex();
    // Each byte becomes two upper-case hex digits and a 0xFF separator, so 5 bytes give 15. The
    // literal is split after each \xff because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_EQ(test::readFile(hex), QByteArray("00\xff"
                                              "7F\xff"
                                              "FF\xff"
                                              "20\xff"
                                              "41\xff"));
    e.FileSource = hex;
    e.FileDestination = back;
    e.HexToAscii();
    // The way back is not exact: a CR LF is added at the end, so the 5 bytes return as 7.
    EXPECT_EQ(test::readFile(back), QByteArray("\x00\x7f\xff A\r\n", 7));

    // A bad pair later on fails and leaves no destination; a first one yields an empty file.
    test::writeFile(hex, "41\xff"
                         "4G\xff"
                         "42\xff");
    // The earlier conversion left this file, and it would spoil the check that a failed run leaves
    // none.
    QFile::remove(back);
    // The 3 in the message matches the offset of the bad pair, counted from 0: "41" and its
    // separator fill bytes 0 to 2.
    EXPECT_EQ(run(e, &TEncrypt::HexToAscii, hex, back), "所得資料檔案解密失敗：3");
    EXPECT_FALSE(QFileInfo::exists(back));
    test::writeFile(hex, "zz\xff"
                         "41\xff");
    // Here the run succeeds although the first pair is bad, and the good pair after it is not
    // converted. Not even the closing CR LF is written.
    EXPECT_EQ(run(e, &TEncrypt::HexToAscii, hex, back), "ok");
    EXPECT_EQ(test::readFile(back), QByteArray());
}
