/*
 * Checks the small text and file helpers: padding, cutting at a dot, a closing slash, temporary
 * names and the removal of files and folders. The text helpers are compared by value alone. The
 * file helpers run on real entries in temporary folders, with permissions and links set up
 * beforehand, and the disk is then looked at to see what is gone and what is left.
 */
#include "checks/page_helpers.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>

using namespace Qt::StringLiterals;

using namespace kalbrin;

TEST(PageHelpers, PadLeftWith)
{
    EXPECT_EQ(PadLeftWith(u"7"_s, 4, u" "_s), u"   7"_s);
    // A text already wider than the width is returned whole, not cut.
    EXPECT_EQ(PadLeftWith(u"12345"_s, 4, u" "_s), u"12345"_s);
    EXPECT_EQ(PadLeftWith(u"5"_s, 2, u"0"_s), u"05"_s);
    // "5" grows to "ab5" with 3 characters, still under 4, so one more "ab" makes 5.
    EXPECT_EQ(PadLeftWith(u"5"_s, 4, u"ab"_s), u"abab5"_s); // whole fill texts, so it may pass the width
    EXPECT_EQ(PadLeftWith(u"5"_s, 4, u""_s), u"5"_s);       // an empty fill never gets there
    EXPECT_EQ(PadLeftWith(u""_s, 2, QStringLiteral("　")), QStringLiteral("　　"));
}

TEST(PageHelpers, CutAtFirstDotAndIncludeBackslash)
{
    EXPECT_EQ(CutAtFirstDot(u"12345678.A01"_s), u"12345678"_s);
    EXPECT_EQ(CutAtFirstDot(u"12345678.A01.enc"_s), u"12345678"_s);
    EXPECT_EQ(CutAtFirstDot(u"12345678"_s), u"12345678"_s);
    EXPECT_EQ(CutAtFirstDot(u".A01"_s), u""_s);
    // A slash added to the empty path would turn it into the root folder.
    EXPECT_EQ(IncludeBackslash(u""_s), u""_s);
    EXPECT_EQ(IncludeBackslash(u"/a/b"_s), u"/a/b/"_s);
    EXPECT_EQ(IncludeBackslash(u"/a/b/"_s), u"/a/b/"_s);
}

TEST(PageHelpers, NewTempFileNameMakesThePrivateTempFolderButNotTheFile)
{
    test::ProgramTree tree;
    const QString folder = tree.paths().programDir + u"Temp/"_s;
    // The folder is taken away first, so that the call itself has to make it.
    QDir(folder).removeRecursively();
    const QString name = NewTempFileName(u"prn"_s);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(name.startsWith(folder + u"prn"_s)) << name.toStdString();
    EXPECT_TRUE(QRegularExpression(u"^[0-9]+$"_s).match(name.mid(folder.size() + 3)).hasMatch());
    EXPECT_FALSE(QFileInfo::exists(name));
    // A name that is taken is not handed out again.
    test::writeFile(name, "x");
    // No file is made between the calls, so the names may repeat among themselves; only the taken
    // one is ruled out.
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(NewTempFileName(u"prn"_s), name);
}

TEST(PageHelpers, DeleteFileIfExists)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"a.txt"_s);
    // The return value tells whether a file was removed, so a missing one gives false and not an
    // error.
    EXPECT_FALSE(DeleteFileIfExists(file));
    test::writeFile(file, "x");
    QFile::setPermissions(file, QFile::ReadOwner);
    EXPECT_TRUE(DeleteFileIfExists(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(DeleteFileIfExists(dir.path())); // a folder is not a file
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(PageHelpers, RemoveFolderTreeRemovesNestedFoldersAndReadOnlyFiles)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"Temp"_s);
    QDir().mkpath(root + u"/a/b"_s);
    test::writeFile(root + u"/ro.txt"_s, "x");
    QFile::setPermissions(root + u"/ro.txt"_s, QFile::ReadOwner);
    test::writeFile(root + u"/a/b/.hidden"_s, "x");
    // On Unix an entry can be removed only from a folder one may write, so the helper has to
    // restore that right on b before .hidden can go.
    QFile::setPermissions(root + u"/a/b"_s, QFile::ReadOwner | QFile::ExeOwner); // a folder we may not write
    RemoveFolderTree(root + u"/"_s);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(PageHelpers, RemoveFolderTreeNeverFollowsASymbolicLink)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(u"outside"_s);
    QDir().mkpath(outside);
    test::writeFile(outside + u"/keep.txt"_s, "x");
    const QString root = dir.filePath(u"Temp"_s);
    QDir().mkpath(root);
    // Following this link would empty the outside folder; only the link itself may be removed.
    ASSERT_TRUE(QFile::link(outside, root + u"/link"_s));
    ASSERT_TRUE(QFile::link(outside + u"/keep.txt"_s, root + u"/file-link"_s));
    RemoveFolderTree(root);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside + u"/keep.txt"_s));

    // The folder itself a link: the link goes, what it points at stays.
    const QString linked = dir.filePath(u"Temp2"_s);
    ASSERT_TRUE(QFile::link(outside, linked));
    RemoveFolderTree(linked);
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + u"/keep.txt"_s));
}

TEST(PageHelpers, RemoveFolderTreeLeavesWhatItCannotRemove)
{
    QTemporaryDir dir;
    RemoveFolderTree(u""_s); // nothing happens
    const QString file = dir.filePath(u"plain.txt"_s);
    test::writeFile(file, "x");
    RemoveFolderTree(file); // a file is not a folder
    EXPECT_TRUE(QFileInfo::exists(file));
    if (test::runningAsRoot())
        GTEST_SKIP() << "root may remove entries of a folder it may not write";
    // The folder's own parent may not be written: its content goes, the folder stays, no error.
    const QString root = dir.filePath(u"locked/Temp"_s);
    QDir().mkpath(root + u"/sub"_s);
    test::writeFile(root + u"/sub/f.txt"_s, "x");
    // Removing an entry needs write access to the folder that holds it: Temp and sub still allow
    // it for their content, locked refuses it for Temp.
    QFile::setPermissions(dir.filePath(u"locked"_s), QFile::ReadOwner | QFile::ExeOwner);
    detail::RemoveFolderTree(root, std::chrono::milliseconds(1));
    // Given back before the end, so that the temporary folder can clean up after itself.
    QFile::setPermissions(dir.filePath(u"locked"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_FALSE(QFileInfo::exists(root + u"/sub"_s));
}
