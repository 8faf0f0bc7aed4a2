/*
 * Checks that text and numbers written under a key path come back, whatever the case or slash
 * direction of the path. Each test builds a fixture that points the shared settings file name at a
 * file in its own temporary folder, so it starts with nothing stored. Some checks read or write
 * that file directly.
 */
#include "platform/registry.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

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
