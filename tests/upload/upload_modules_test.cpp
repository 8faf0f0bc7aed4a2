// The upload data modules: the upload settings file, the archive step, what the modules hold.

#include "upload/tax_com.h"
#include "upload/upload_ctrls.h"
#include "upload/upload_settings.h"

#include "services/startup_settings.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// A copy of the global upload settings, taken so that a test can compare them as one value.
struct Values {
    QString proxyIp, proxyPort, sslIp, first, firstB, firstC, second, regTax, bh;
    bool debug;
};

// Reloads the settings first, then copies them. The values are matched to the members by position,
// so both lists must keep the same order.
Values loaded()
{
    LoadUploadSettings();
    return {UploadProxyIP,       UploadProxyPort,     UploadSslIP,      SSLFirstUploadProg, SSLFirstUploadBProg,
            SSLFirstUploadCProg, SSLSecondUploadProg, RegTaxUpLoadProg, BHUpLoadProg,       UploadDebug};
}

TEST(UploadSettings, MissingFileGivesEveryDefault)
{
    test::ProgramTree tree;
    // Old values are planted first, to show that loading without a file resets the settings and
    // does not just leave them alone.
    UploadDebug = true;
    UploadProxyIP = str("stale");
    const Values v = loaded();
    EXPECT_EQ(UploadIniDir, tree.paths().grandparentDir);
    for (const QString& text : {v.proxyIp, v.proxyPort, v.sslIp, v.first, v.firstB, v.firstC, v.second, v.regTax, v.bh})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(v.debug);
}

TEST(UploadSettings, EveryKeyIsReadUnderEitherSpellingOfTheName)
{
    // The program sections all use the same key, SSL_PROG. Each gets its own letter, so a value
    // read from the wrong section shows.
    const QByteArray ini = "[SSL]\r\nPROXY_IP=10.0.0.1\r\nPROXY_PORT=3128\r\nSSL_IP=10.0.0.2\r\n"
                           "[DEBUG]\r\nDEBUG=1\r\n"
                           "[SSLFirstUpload]\r\nSSL_PROG=a\r\n[SSLFirstUploadB]\r\nSSL_PROG=b\r\n"
                           "[SSLFirstUploadC]\r\nSSL_PROG=c\r\n[SSLSecondUpload]\r\nSSL_PROG=d\r\n"
                           "[RegTaxUpLoad]\r\nSSL_PROG=e\r\n[BHUpLoad]\r\nSSL_PROG=f\r\n";
    for (const char* name : {"UpLoad.Ini", "Upload.Ini", "upload.ini"}) {
        SCOPED_TRACE(name);
        // Each spelling gets a new tree, so the file of an earlier round cannot be read in its
        // place.
        test::ProgramTree tree;
        test::writeFile(tree.paths().grandparentDir + str(name), ini);
        const Values v = loaded();
        EXPECT_EQ(v.proxyIp, str("10.0.0.1"));
        EXPECT_EQ(v.proxyPort, str("3128"));
        EXPECT_EQ(v.sslIp, str("10.0.0.2"));
        EXPECT_EQ(QStringList({v.first, v.firstB, v.firstC, v.second, v.regTax, v.bh}),
                  QStringList({str("a"), str("b"), str("c"), str("d"), str("e"), str("f")}));
        EXPECT_TRUE(v.debug);
    }
}

// The flag is not a general truth value: spaces around the 1 are ignored, but "2" and "yes" leave
// it off.
TEST(UploadSettings, OnlyDebugOneSwitchesTheDebugFlagOn)
{
    const struct {
        const char* value;
        bool debug;
    } cases[] = {{"1", true}, {" 1 ", true}, {"0", false}, {"2", false}, {"yes", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        test::ProgramTree tree;
        test::writeFile(tree.paths().grandparentDir + str("UpLoad.Ini"),
                        QByteArray("[DEBUG]\r\nDEBUG=") + c.value + "\r\n");
        EXPECT_EQ(loaded().debug, c.debug);
    }
}

TEST(UploadSettings, CreatingTheUploadModuleReadsThem)
{
    test::ProgramTree tree;
    test::writeFile(tree.paths().grandparentDir + str("UpLoad.Ini"), "[SSL]\r\nSSL_IP=1.2.3.4\r\n");
    UploadSslIP.clear();
    // The constructor loads the file itself, so settings assigned by hand before a module is
    // created are overwritten.
    TdmUploadCtrls module;
    EXPECT_EQ(UploadSslIP, str("1.2.3.4"));
}

// Reads the archive with a separate Python script, so that the writer is not checked by its own
// code. A timeout, a failed run or output that is no JSON object gives an empty object, which the
// caller must test first.
QJsonObject independentRead(const QString& archive)
{
    QProcess p;
    p.start(str("python3"), {str(KALBRIN_TEST_FIXTURES_DIR "/upload_archive.py"), str("read"), archive});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

TEST(PrepareZipFile, WritesTheOneFileArchiveBesideTheWorkingCopyAndReplacesAnOldOne)
{
    test::ProgramTree tree;
    TdmUploadCtrls module;
    const QString copy = tree.paths().programDir + str("Temp/12345675.a01");
    QDir().mkpath(QFileInfo(copy).path());
    // Repeated text of 42,000 bytes (21 bytes, 2000 times), with Chinese characters in it.
    const QByteArray content = QByteArray("12345675|114|測試\r\n").repeated(2000);
    test::writeFile(copy, content);
    const QString archive = tree.paths().programDir + str("Temp/12345675.arc");
    // The old file is not an archive, so the reader could not give the expected entry if it were
    // left in place.
    test::writeFile(archive, "an old archive that must go");

    // The archive's name is made from the copy's: 12345675.a01 gives 12345675.arc in the same
    // folder.
    ASSERT_TRUE(module.PrepareZipFile(copy));
    const QJsonObject read = independentRead(archive);
    ASSERT_FALSE(read.isEmpty());
    const QJsonArray files = read.value(str("files")).toArray();
    ASSERT_EQ(files.size(), 1);
    const QJsonObject file = files.at(0).toObject();
    EXPECT_EQ(file.value(str("name")).toString(), str("12345675.a01"));
    // The entry holds the bare file name and no folder, so nothing of the local path goes into the
    // archive.
    EXPECT_EQ(file.value(str("path")).toString(), QString());
    EXPECT_EQ(file.value(str("md5")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
    // Packing only reads the working copy; it is still there, unchanged.
    EXPECT_EQ(test::readFile(copy), content);
}

TEST(PrepareZipFile, AMissingWorkingCopyGivesFalseAndNoArchive)
{
    test::ProgramTree tree;
    TdmUploadCtrls module;
    const QString copy = tree.paths().programDir + str("missing.a01");
    // A missing file is reported by the return value and not by an exception.
    EXPECT_FALSE(module.PrepareZipFile(copy));
    EXPECT_FALSE(QFileInfo::exists(tree.paths().programDir + str("missing.arc")));
    // The whole program folder is searched, so a half-made file under another name would be found
    // as well.
    EXPECT_TRUE(test::filesBelow(tree.paths().programDir).isEmpty());
}

TEST(DataModules, TheCommunicationModuleServesAsTheCatalogueUntilAnotherIsSet)
{
    TMessagesManager* before = SysMsgManager;
    // The module enters itself as the catalogue when none is set, so the global is emptied first
    // and put back at the end.
    SysMsgManager = nullptr;
    {
        TdmTAXCom module;
        EXPECT_EQ(SysMsgManager, &module.MsgManager);
        // The encryption component starts with its default password, not an empty one.
        EXPECT_FALSE(module.Encrypt.PW.isEmpty());
    }
    // The module takes itself out again when it is destroyed, so the global does not point at a
    // dead object.
    EXPECT_EQ(SysMsgManager, nullptr);
    SysMsgManager = before;
}

TEST(DataModules, TheMimeEncoderIsStandardBase64OfUtf8WithPadding)
{
    test::ProgramTree tree;
    TdmUploadCtrls module;
    const QString text = str("114,12345675,,20260101093015 測");
    // The text is turned into UTF-8 before it is encoded; Qt's own Base64 is the reference.
    EXPECT_EQ(module.IdEncoderMIME1.EncodeString(text), QString::fromLatin1(text.toUtf8().toBase64()));
    // Two bytes fill only three of the four characters, so one "=" completes the group.
    EXPECT_EQ(module.IdEncoderMIME1.EncodeBytes("ab"), str("YWI="));
}

} // namespace
