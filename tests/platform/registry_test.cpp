#include "platform/registry.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kalbrin;

namespace {
// The destructor body runs before the members are destroyed, so the name is withdrawn while the
// folder still exists.
struct TempRegistry {
    QTemporaryDir dir;
    QString file = dir.path() + u"/Zemtra.ini"_qs;
    TempRegistry() { Registry::setFileName(file); }
    ~TempRegistry() { Registry::setFileName({}); }
};
} // namespace

TEST(Registry, KeyPathsAndNamesIgnoreCase)
{
    TempRegistry reg;
    EXPECT_FALSE(Registry::readString(u"Software\\Zemtra\\Qel"_qs, u"VUploadPath"_qs));
    ASSERT_TRUE(Registry::writeString(u"Software\\Zemtra\\Qel"_qs, u"VUploadPath"_qs, u"/a b/c,d;\"e\""_qs));
    EXPECT_EQ(Registry::readString(u"software/ZEMTRA/qel"_qs, u"vuploadpath"_qs), u"/a b/c,d;\"e\""_qs);

    // Rewriting under another spelling keeps one value.
    ASSERT_TRUE(Registry::writeString(u"SOFTWARE\\zemtra\\QEL"_qs, u"VUPLOADPATH"_qs, u"/x"_qs));
    EXPECT_EQ(Registry::readString(u"Software\\Zemtra\\Qel"_qs, u"VUploadPath"_qs), u"/x"_qs);
    const QByteArray ini = test::readFile(reg.file);
    EXPECT_EQ(ini.count("VUploadPath"), 1) << ini.constData();
    EXPECT_EQ(ini.count("VUPLOADPATH"), 0);

    ASSERT_TRUE(Registry::writeInteger(u"Software\\Zemtra\\Qel\\Sub"_qs, u"N"_qs, 42));
    EXPECT_EQ(Registry::readInteger(u"Software\\Zemtra\\qel\\sub"_qs, u"n"_qs), 42);
    // The value is "/x" by now, which is no number: the result is empty, not 0.
    EXPECT_FALSE(Registry::readInteger(u"Software\\Zemtra\\Qel"_qs, u"VUploadPath"_qs));

    // Outside the product root there is nothing.
    EXPECT_FALSE(Registry::writeString(u"Software\\Other"_qs, u"A"_qs, u"1"_qs));
    EXPECT_FALSE(Registry::readString(u"Software\\Other"_qs, u"A"_qs));
}

TEST(Registry, HandWrittenListValueReadsAsText)
{
    TempRegistry reg;
    test::writeFile(reg.file, "[qel]\nproxyserver=host:8080, other:1\n");
    // The unquoted comma splits the value into two items; they are joined with a bare comma, so
    // the blank is lost.
    EXPECT_EQ(Registry::readString(u"Software\\Zemtra\\Qel"_qs, u"ProxyServer"_qs), u"host:8080,other:1"_qs);
}

// The registry file lives in the user's configuration folder; a link there, to a file of the
// user's or to no file, is not written through: the write fails and the link's target stays.
TEST(Registry, AWriteIsRefusedAtALinkAndItsTargetStays)
{
    TempRegistry reg;
    const QString outside = reg.dir.filePath(u"mine.ini"_qs);
    const QString key = u"Software\\Zemtra\\Qel"_qs;
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a link to no file" : "a link to a file");
        QFile::remove(outside);
        QFile::remove(reg.file);
        if (!dangling)
            test::writeFile(outside, "[Mine]\nkey=value\n");
        ASSERT_TRUE(QFile::link(outside, reg.file));
        EXPECT_FALSE(Registry::writeString(key, u"VUploadPath"_qs, u"/x/"_qs));
        if (dangling)
            EXPECT_FALSE(QFileInfo::exists(outside));
        else
            EXPECT_EQ(test::readFile(outside), QByteArray("[Mine]\nkey=value\n"));
        EXPECT_EQ(QFileInfo(reg.file).symLinkTarget(), outside);
    }
    // QSettings's lock beside the file has a fixed name: a link there is taken for a stale lock and
    // goes, and its target stays.
    QFile::remove(reg.file);
    test::writeFile(outside, "[Mine]\nkey=value\n");
    ASSERT_TRUE(QFile::link(outside, reg.file + u".lock"_qs));
    EXPECT_TRUE(Registry::writeString(key, u"VUploadPath"_qs, u"/y/"_qs));
    EXPECT_EQ(test::readFile(outside), QByteArray("[Mine]\nkey=value\n"));
    EXPECT_EQ(Registry::readString(key, u"VUploadPath"_qs), u"/y/"_qs);
    // A plain file is written as before, and only the owner may read it if only the owner could.
    QFile::remove(reg.file);
    test::writeFile(reg.file, "[qel]\nother=1\n");
    QFile::setPermissions(reg.file, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(Registry::writeString(key, u"VUploadPath"_qs, u"/x/"_qs));
    EXPECT_EQ(Registry::readString(key, u"VUploadPath"_qs), u"/x/"_qs);
    EXPECT_EQ(Registry::readString(key, u"other"_qs), u"1"_qs);
    EXPECT_EQ(QFileInfo(reg.file).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}
