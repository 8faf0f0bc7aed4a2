// The file encryption helpers against the independent container writer and reader
// (tests/fixtures/data_files.py: Python's standard library and the openssl command).

#include "upload/file_crypt.h"

#include "crypto/crypto_errors.h"
#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "platform/exception.h"
#include "services/startup_settings.h"
#include "support/debug_capture.h"
#include "support/test_support.h"
#include "upload/tax_com.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kalbrin;

namespace {

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

const QString kPassword = QString::fromUtf8(settings::DataFilePasswordSetting);

int oracle(const QStringList& command)
{
    QProcess p;
    p.start(str("python3"), QStringList{str(KALBRIN_TEST_FIXTURES_DIR "/data_files.py"), str("--settings"),
                                        str(KALBRIN_BINARY_DIR "/generated/kalbrin/build_settings.h")} +
                                command);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

class FileCrypt : public ::testing::Test {
protected:
    void SetUp() override
    {
        dmTAXCom = &module_;
        DebugMode = false;
    }
    void TearDown() override
    {
        DebugMode = false;
        dmTAXCom = nullptr;
    }
    QString path(const char* name) const { return dir_.path() + u'/' + str(name); }
    // A container written by the independent writer.
    QString independentContainer(const char* name, const QByteArray& plain, const QString& password)
    {
        test::writeFile(path("plain-source.tmp"), plain);
        EXPECT_EQ(oracle({str("encrypt"), path("plain-source.tmp"), path(name), str("Ruj"), password}), 0);
        QFile::remove(path("plain-source.tmp"));
        return path(name);
    }
    QByteArray independentPlain(const QString& container, const QString& password)
    {
        const QString out = path("oracle-out.tmp");
        if (oracle({str("decrypt"), container, out, str("Ruj"), password}) != 0)
            return "<refused>";
        const QByteArray bytes = test::readFile(out);
        QFile::remove(out);
        return bytes;
    }

    QTemporaryDir dir_;
    TdmTAXCom module_;
    const QByteArray plain_ = QByteArray("\"TAXX0000\",\"訊息 text\"\r\n").repeated(50);
};

TEST_F(FileCrypt, EncryptingMovesTheFileIntoItsContainerUnlessTheDebugSwitchIsOn)
{
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        test::writeFile(path("a01.csv"), plain_);
        QFile::remove(path("a01.dat"));
        DebugMode = debug;
        EXPECT_EQ(CryptFileEnDe(path("a01.csv"), path("a01.dat"), kPassword, TTaxType::Ruj, TCryptMode::Encrypt),
                  path("a01.dat"));
        DebugMode = false;
        EXPECT_EQ(independentPlain(path("a01.dat"), kPassword), plain_);
        EXPECT_EQ(QFileInfo::exists(path("a01.csv")), debug);
    }
}

TEST_F(FileCrypt, ADestinationThatIsTheSourceIsRefusedAndTheFileStays)
{
    const struct {
        const char* name;
        std::function<QString(const QString& source)> destination;
    } names[] = {
        {"the same path", [](const QString& source) { return source; }},
        {"the same path spelled otherwise",
         [](const QString& source) {
             return QFileInfo(source).path() + str("/./sub/../") + QFileInfo(source).fileName();
         }},
        {"a link to the source",
         [this](const QString& source) {
             EXPECT_TRUE(QFile::link(source, path("link.dat")));
             return path("link.dat");
         }},
        {"another hard link of the source",
         [this](const QString& source) {
             EXPECT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(path("hard.dat")).constData()),
                       0);
             return path("hard.dat");
         }},
    };
    ASSERT_TRUE(QDir(dir_.path()).mkdir(str("sub")));
    for (const TCryptMode mode : {TCryptMode::Encrypt, TCryptMode::Decrypt, TCryptMode::DecryptNoPw}) {
        for (const auto& n : names) {
            SCOPED_TRACE(std::string(n.name) + " mode " + std::to_string(int(mode)));
            const QByteArray content = mode == TCryptMode::Encrypt
                                           ? plain_
                                           : test::readFile(independentContainer("a01.dat", plain_, kPassword));
            const QString source = path("a01.dat");
            test::writeFile(source, content);
            const QString destination = n.destination(source);
            try {
                CryptFileEnDe(source, destination, kPassword, TTaxType::Ruj, mode);
                ADD_FAILURE() << "no error";
            } catch (const EStreamError& e) {
                EXPECT_EQ(e.message(), str("目的檔案不可以與來源檔案相同!!"));
            }
            const auto bytesOf = [](const QString& file) {
                return QFileInfo::exists(file) ? test::readFile(file) : QByteArray("<gone>");
            };
            EXPECT_EQ(bytesOf(source), content);
            EXPECT_EQ(bytesOf(destination), content);
            QFile::remove(path("link.dat"));
            QFile::remove(path("hard.dat"));
        }
    }
}

TEST_F(FileCrypt, AFailedEncryptionLeavesTheOldDestinationAndTheSource)
{
    const QString old = independentContainer("a01.dat", plain_, kPassword);
    const QByteArray oldBytes = test::readFile(old);
    // A Qel declaration without its password must carry its numbers; this text does not.
    test::writeFile(path("new.csv"), "not a declaration");
    EXPECT_THROW(CryptFileEnDe(path("new.csv"), old, QString(), TTaxType::Qel, TCryptMode::Encrypt), EStreamError);
    EXPECT_EQ(test::readFile(old), oldBytes);
    EXPECT_EQ(test::readFile(path("new.csv")), QByteArray("not a declaration"));
    // Nor did a working file stay beside the destination.
    EXPECT_EQ(test::filesBelow(dir_.path()).size(), 2);
}

TEST_F(FileCrypt, DecryptingReplacesAnOldDestinationWithAPrivateFile)
{
    const QString container = independentContainer("TaxAdd.dat", plain_, kPassword);
    test::writeFile(path("TmpTaxAdd.dat"), "stale");
    EXPECT_EQ(CryptFileEnDe(container, path("TmpTaxAdd.dat"), kPassword, TTaxType::Ruj, TCryptMode::Decrypt),
              path("TmpTaxAdd.dat"));
    EXPECT_EQ(test::readFile(path("TmpTaxAdd.dat")), plain_);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("TmpTaxAdd.dat")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(QFileInfo::exists(container));
}

TEST_F(FileCrypt, AWrongPasswordLeavesNoDestination)
{
    const QString container = independentContainer("TaxAdd.dat", plain_, kPassword);
    test::writeFile(path("TmpTaxAdd.dat"), "stale plain text");
    try {
        CryptFileEnDe(container, path("TmpTaxAdd.dat"), str("wrong"), TTaxType::Ruj, TCryptMode::Decrypt);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), str("密碼錯誤或資料異常"));
    }
    EXPECT_FALSE(QFileInfo::exists(path("TmpTaxAdd.dat")));
}

TEST_F(FileCrypt, WithoutADestinationTheDataComeBackAsTextAndNoFileIsWritten)
{
    const QString container = independentContainer("a01.dat", plain_, kPassword);
    EXPECT_EQ(CryptFileEnDe(container, QString(), kPassword, TTaxType::Ruj, TCryptMode::Decrypt),
              AnsiCodec::decode(plain_));
    EXPECT_EQ(test::filesBelow(dir_.path()), QStringList{container});
}

TEST_F(FileCrypt, DecryptionWithoutThePasswordIsRefusedForTheAesBody)
{
    const QString container = independentContainer("a01.dat", plain_, kPassword);
    test::writeFile(path("out.csv"), "stale");
    try {
        CryptFileEnDe(container, path("out.csv"), kPassword, TTaxType::Ruj, TCryptMode::DecryptNoPw);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), str("AES256無法提供不需密碼解密!!"));
    }
    EXPECT_FALSE(QFileInfo::exists(path("out.csv")));
}

TEST_F(FileCrypt, StreamsRoundTripThroughTheIndependentReader)
{
    QBuffer source;
    source.setData(plain_);
    source.open(QIODevice::ReadOnly);
    EXPECT_EQ(CryptStreamEnDeToString(source, kPassword, TTaxType::Ruj, TCryptMode::Encrypt, path("s.dat")),
              path("s.dat"));
    EXPECT_EQ(independentPlain(path("s.dat"), kPassword), plain_);

    QFile container(path("s.dat"));
    ASSERT_TRUE(container.open(QIODevice::ReadOnly));
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(CryptStreamEnDe(container, out, kPassword, TTaxType::Ruj, TCryptMode::Decrypt));
    EXPECT_EQ(out.data(), plain_);
}

TEST_F(FileCrypt, TracesNameModeAndPathsButNeverThePassword)
{
    test::writeFile(path("a01.csv"), plain_);
    const QString secret = str("S3cret-pw!");
    {
        test::DebugCapture capture;
        CryptFileEnDe(path("a01.csv"), path("a01.dat"), secret, TTaxType::Ruj, TCryptMode::Encrypt);
        EXPECT_THROW(CryptFileEnDe(path("a01.dat"), path("x.csv"), str("wrong-pw"), TTaxType::Ruj, TCryptMode::Decrypt),
                     Exception);
        const QString all = capture.lines().join(u'\n');
        EXPECT_TRUE(all.contains(str("iiEnDe    := 0 {0}加密；{1}解密"))) << all.toStdString();
        EXPECT_TRUE(all.contains(str("isDesPath := ") + path("a01.dat")));
        EXPECT_FALSE(all.contains(secret));
        EXPECT_FALSE(all.contains(str("wrong-pw")));
    }
    // The component keeps no password between runs, failed ones included.
    EXPECT_TRUE(module_.Encrypt.PW.isEmpty());
}

} // namespace
