// The library list check of the program folder, with checksums from zlib.
#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include "shell/dll_whitelist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

namespace kalbrin {
namespace {

using namespace Qt::StringLiterals;

// Returns the checksum as eight upper-case hexadecimal digits. The padding is needed because the
// number conversion drops leading zeros: 0x1A2B must become 00001A2B.
QString zlibCrc(const QByteArray& bytes)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return QString::number(crc, 16).toUpper().rightJustified(8, u'0');
}

TEST(DllWhitelist, ChecksEveryLibraryOfTheFolder)
{
    const QByteArray content = "library content";
    const QString crc = zlibCrc(content);
    struct Row {
        const char* name;
        QStringList libraries; // each holds `content`
        // One library on each line, as a name with an optional checksum and remark separated by
        // bars. The last line may lack its line end.
        QString list;
        QStringList named; // the libraries the box names; empty: the check passes
    };
    // A name without a checksum is enough to pass, but one wrong line fails the library even if
    // another line for it is right. Names keep their case and leading spaces, so " LibA.so" does
    // not cover LibA.so. A library has .so at its end or before a version number, in either case.
    // The lower-case row needs a checksum with at least one letter, so keep that in mind when
    // changing the content.
    const Row rows[] = {
        {"no library", {}, {}, {}},
        {"listed with its checksum", {u"liba.so"_s}, u"liba.so|"_s + crc + u"\r\n"_s, {}},
        {"a byte-order mark and a remark after the checksum",
         {u"liba.so.2"_s},
         u"\uFEFFliba.so.2|"_s + crc + u"|remark\n"_s,
         {}},
        {"listed without a checksum", {u"liba.so"_s}, u"liba.so\r\n"_s, {}},
        {"a lower-case checksum", {u"liba.so"_s}, u"liba.so|"_s + crc.toLower(), {u"liba.so"_s}},
        {"a wrong checksum", {u"liba.so"_s}, u"liba.so|00000000"_s, {u"liba.so"_s}},
        {"two lines, one of them wrong",
         {u"liba.so"_s},
         u"liba.so|"_s + crc + u"\nliba.so|12345678\n"_s,
         {u"liba.so"_s}},
        {"unlisted", {u"liba.so"_s, u"libb.so.1.2"_s}, u"liba.so"_s, {u"libb.so.1.2"_s}},
        {"names compared as they stand", {u"LibA.so"_s}, u"liba.so\n LibA.so\n"_s, {u"LibA.so"_s}},
        {"the suffix found whatever its case", {u"libc.SO"_s}, {}, {u"libc.SO"_s}},
        {"other files are no libraries", {u"a01.dat"_s, u"libso"_s, u"x.sox"_s}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        for (const QString& lib : row.libraries)
            test::writeFile(dir.filePath(lib), content);
        const QString list = dir.filePath(u"Dlist.dat"_s);
        // Written even when the row's list is empty, because a missing list file raises an
        // exception instead of failing the check.
        test::writeFile(list, row.list.toUtf8());
        ScriptedUi ui;
        EXPECT_EQ(CheckDllWhitelist(dir.path(), list), row.named.isEmpty());
        if (row.named.isEmpty()) {
            EXPECT_TRUE(ui.boxes.isEmpty());
            continue;
        }
        // An assertion and not an expectation, since the lines below index the first box.
        ASSERT_EQ(ui.boxes.size(), 1);
        // The box gives each refused library with its full path on a line of its own, in the order
        // of the row, followed by the advice to reinstall.
        QString expected = u"發生錯誤，檔案來源有問題:\r\n"_s;
        for (const QString& lib : row.named)
            expected += dir.path() + u'/' + lib + u"\r\n"_s;
        EXPECT_TRUE(ui.boxes[0].text.startsWith(expected + u"請重新安裝"_s)) << ui.boxes[0].text.toStdString();
        EXPECT_EQ(ui.boxes[0].icon, Ui::Icon::Error);
    }
}

TEST(DllWhitelist, FoldersAreSkippedAndAMissingListIsAnError)
{
    QTemporaryDir dir;
    // The folder's name ends like a library and is not on the list, so the check would fail if
    // folders counted.
    QDir(dir.path()).mkdir(u"plugins.so"_s);
    test::writeFile(dir.filePath(u"Dlist.dat"_s), {});
    ScriptedUi ui;
    EXPECT_TRUE(CheckDllWhitelist(dir.path(), dir.filePath(u"Dlist.dat"_s)));
    EXPECT_THROW(CheckDllWhitelist(dir.path(), dir.filePath(u"missing.dat"_s)), Exception);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST(DllWhitelist, ForceDeleteFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"LeadingXML.exe"_s);
    test::writeFile(file, "x");
    // On Windows a read-only file cannot be deleted until that attribute is cleared; on Unix the
    // permissions of the folder decide.
    QFile::setPermissions(file, QFile::ReadOwner);
    EXPECT_TRUE(ForceDeleteFile(file));
    EXPECT_FALSE(QFile::exists(file));
    // A file that is already gone counts as a failure, and so does a folder.
    EXPECT_FALSE(ForceDeleteFile(file));
    EXPECT_FALSE(ForceDeleteFile(dir.path()));
}

} // namespace
} // namespace kalbrin
