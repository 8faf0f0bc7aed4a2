#include "platform/profile_ini.h"

#include "platform/exception.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

// A settings file with comments, a blank line, an LF-only line, a line without "=", bytes that are
// no code page 950 text, a key before any section and a repeated section.
const QByteArray kFile = "top=ignored\r\n"
                         "; a comment\r\n"
                         "[SSL]\r\n"
                         "PROXY_IP = 10.0.0.1 \r\n"
                         "proxy_port=8080\n"
                         "odd line\r\n"
                         "QUOTED=\"a\"\"b\"\r\n"
                         "SINGLE=' spaced '\r\n"
                         "HALF=\"open\r\n"
                         "\r\n"
                         "[Debug]\r\n"
                         "DEBUG=1\r\n"
                         "RAW=\xff\xfe\x80\r\n"
                         "[ssl]\r\n"
                         "PROXY_IP=second\r\n"
                         "[Last]\r\n"
                         "A=1";

struct Case {
    const char* section;
    const char* key;
    const char* expected; // the default is "(default)"
};

} // namespace

TEST(ProfileIni, ReadsKeysWhateverTheirCase)
{
    QTemporaryDir dir;
    test::writeFile(dir.filePath(QStringLiteral("Upload.Ini")), kFile);
    const TProfileIni ini(dir.path(), QStringLiteral("UpLoad.Ini"));
    EXPECT_EQ(ini.FileName(), dir.filePath(QStringLiteral("Upload.Ini")));

    const Case cases[] = {
        {"SSL", "PROXY_IP", "10.0.0.1"}, // blanks around key and value dropped; first [SSL] wins
        {"ssl", "Proxy_Port", "8080"},   // an LF-only line
        {"SSL", "QUOTED", "a\"\"b"},     // one pair of enclosing quotes removed, nothing else
        {"SSL", "SINGLE", " spaced "},    {"SSL", "HALF", "\"open"},
        {"SSL", "odd line", "(default)"}, {"SSL", "top", "(default)"}, // keys before the first section belong to none
        {"DEBUG", "debug", "1"},          {"Last", "A", "1"},          // no line break at the end
        {"Missing", "A", "(default)"},    {"SSL", "missing", "(default)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("(default)")),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("debug"), QStringLiteral("DEBUG"), 0), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SSL"), QStringLiteral("PROXY_IP"), 7), 7);
    EXPECT_EQ(ini.ReadSection(QStringLiteral("ssl")),
              (QStringList{u"PROXY_IP"_qs, u"proxy_port"_qs, u"QUOTED"_qs, u"SINGLE"_qs, u"HALF"_qs}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("last")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("FieldDef3")));
}

TEST(ProfileIni, MissingFileGivesDefaultsAndIsMadeUnderTheGivenName)
{
    QTemporaryDir dir;
    TProfileIni ini(dir.path(), QStringLiteral("UpLoad.Ini"));
    EXPECT_EQ(ini.ReadString(u"SSL"_qs, u"PROXY_IP"_qs, u"none"_qs), u"none"_qs);
    EXPECT_EQ(ini.ReadInteger(u"DEBUG"_qs, u"DEBUG"_qs, 0), 0);
    ini.WriteString(u"SSL"_qs, u"PROXY_IP"_qs, u"proxy.example"_qs);
    ini.WriteString(u"SSL"_qs, u"PROXY_PORT"_qs, u"3128"_qs);
    ini.WriteString(u"標籤"_qs, u"名稱"_qs, u"中文"_qs);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"UpLoad.Ini"_qs});
    EXPECT_EQ(test::readFile(dir.filePath(u"UpLoad.Ini"_qs)),
              QByteArray("[SSL]\r\nPROXY_IP=proxy.example\r\nPROXY_PORT=3128\r\n"
                         "[\xbc\xd0\xc5\xd2]\r\n\xa6\x57\xba\xd9=\xa4\xa4\xa4\xe5\r\n"));
    EXPECT_EQ(ini.ReadString(u"標籤"_qs, u"名稱"_qs, {}), u"中文"_qs);
}

TEST(ProfileIni, WriteChangesOnlyItsKey)
{
    struct WriteCase {
        const char* section;
        const char* key;
        const char* value;
        QByteArray expected;
    };
    const WriteCase cases[] = {
        // An existing key, found whatever its case, keeps its line break.
        {"ssl", "Proxy_Port", "3128", QByteArray(kFile).replace("proxy_port=8080\n", "Proxy_Port=3128\n")},
        // A new key goes after the section's last non-blank line.
        {"SSL", "SSL_IP", "1.2.3.4", QByteArray(kFile).replace("HALF=\"open\r\n", "HALF=\"open\r\nSSL_IP=1.2.3.4\r\n")},
        // The last line had no break: one is added before the new key.
        {"LAST", "B", "2", kFile + "\r\nB=2\r\n"},
        {"New", "K", "v", kFile + "\r\n[New]\r\nK=v\r\n"},
    };
    for (const WriteCase& c : cases) {
        QTemporaryDir dir;
        test::writeFile(dir.filePath(u"UPLOAD.INI"_qs), kFile);
        TProfileIni ini(dir.path(), u"UpLoad.Ini"_qs);
        ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"UPLOAD.INI"_qs});
        EXPECT_EQ(test::readFile(dir.filePath(u"UPLOAD.INI"_qs)), c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), {}),
                  QString::fromUtf8(c.value));
    }
}

TEST(ProfileIni, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    test::writeFile(dir.filePath(u"UpLoad.Ini"_qs), kFile);
    TProfileIni ini(dir.path(), u"UpLoad.Ini"_qs);

    bool raised = false;
    try {
        const test::FileSizeLimit limit(64);
        ini.WriteString(u"SSL"_qs, u"PROXY_IP"_qs, u"x"_qs);
    } catch (const Exception&) {
        raised = true;
    }

    EXPECT_TRUE(raised);
    EXPECT_EQ(test::readFile(dir.filePath(u"UpLoad.Ini"_qs)), kFile);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"UpLoad.Ini"_qs});
}

// Values written quoted, as the record-table definition files write names and labels.
TEST(ProfileIni, QuotedValuesComeBackAsTheyWere)
{
    QTemporaryDir dir;
    TProfileIni ini(dir.path(), u"def.ini"_qs);
    const QString values[] = {u"Name"_qs, u"say \"hi\""_qs, u" "_qs, u"\""_qs, QString(), u"  padded  "_qs};
    for (int i = 0; i < 6; ++i)
        ini.WriteString(u"FieldDef0"_qs, QString::number(i), TProfileIni::QuoteValue(values[i]));
    EXPECT_TRUE(test::readFile(dir.filePath(u"def.ini"_qs)).contains("1=\"say \"\"hi\"\"\"\r\n"));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ini.ReadQuotedString(u"fielddef0"_qs, QString::number(i), u"-"_qs), values[i]) << i;
    // Hand-written values without quotes read as they stand.
    ini.WriteString(u"FieldDef0"_qs, u"Alignment"_qs, u"  paRight "_qs);
    EXPECT_EQ(ini.ReadQuotedString(u"FieldDef0"_qs, u"Alignment"_qs, u"paLeft"_qs), u"paRight"_qs);
    EXPECT_EQ(ini.ReadQuotedString(u"FieldDef0"_qs, u"Missing"_qs, u"paLeft"_qs), u"paLeft"_qs);
}

// A settings file may sit in a folder other users share: a write never goes through a link at its
// name (to a file of the user's own or to no file) nor into a folder there, and leaves nothing.
TEST(ProfileIni, AWriteIsRefusedAtALinkOrAFolderAndNothingOutsideChanges)
{
    const struct {
        const char* name;
        const char* at; // the file's name in its folder: a link is found whatever its case
        bool dangling;
        bool folder;
    } rows[] = {
        {"a link to a file", "UpLoad.Ini", false, false},
        {"a link in other case", "upload.ini", false, false},
        {"a link to no file", "UpLoad.Ini", true, false},
        {"a folder", "UpLoad.Ini", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        QTemporaryDir outsideDir;
        const QString outside = outsideDir.filePath(u"mine.ini"_qs);
        const QString at = dir.filePath(QString::fromLatin1(row.at));
        if (row.folder) {
            ASSERT_TRUE(QDir().mkpath(at));
        } else {
            if (!row.dangling)
                test::writeFile(outside, kFile);
            ASSERT_TRUE(QFile::link(outside, at));
        }
        TProfileIni ini(dir.path(), u"UpLoad.Ini"_qs);
        EXPECT_THROW(ini.WriteString(u"SSL"_qs, u"PROXY_IP"_qs, u"10.9.9.9"_qs), Exception);
        if (row.dangling || row.folder)
            EXPECT_FALSE(QFileInfo::exists(outside));
        else
            EXPECT_EQ(test::readFile(outside), kFile);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QString::fromLatin1(row.at)});
    }
}

// A settings file is a few hundred bytes: one over a mebibyte is refused before it is read, for
// reading a key and for writing one.
TEST(ProfileIni, AFileOverAMebibyteIsRefusedUnread)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"UpLoad.Ini"_qs);
    const QByteArray head = "[SSL]\r\nPROXY_IP=10.0.0.1\r\n";
    const QByteArray fits = head + QByteArray((qint64(1) << 20) - head.size(), ';');
    test::writeFile(file, fits);
    TProfileIni ini(dir.path(), u"UpLoad.Ini"_qs);
    EXPECT_EQ(ini.ReadString(u"SSL"_qs, u"PROXY_IP"_qs, {}), u"10.0.0.1"_qs);

    test::writeFile(file, fits + ';');
    EXPECT_THROW(ini.ReadString(u"SSL"_qs, u"PROXY_IP"_qs, {}), Exception);
    EXPECT_THROW(ini.ReadSection(u"SSL"_qs), Exception);
    EXPECT_THROW(ini.WriteString(u"SSL"_qs, u"PROXY_IP"_qs, u"x"_qs), Exception);
    EXPECT_EQ(test::readFile(file), fits + ';');
}
