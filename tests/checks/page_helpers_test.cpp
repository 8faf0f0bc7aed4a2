#include "checks/page_helpers.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>

using namespace kalbrin;

TEST(PageHelpers, PadLeftWith)
{
    EXPECT_EQ(PadLeftWith("7", 4, " "), "   7");
    EXPECT_EQ(PadLeftWith("12345", 4, " "), "12345");
    EXPECT_EQ(PadLeftWith("5", 2, "0"), "05");
    EXPECT_EQ(PadLeftWith("5", 4, "ab"), "abab5"); // whole fill texts, so it may pass the width
    EXPECT_EQ(PadLeftWith("5", 4, ""), "5");       // an empty fill never gets there
    EXPECT_EQ(PadLeftWith("", 2, QStringLiteral("　")), QStringLiteral("　　"));
}

TEST(PageHelpers, CutAtFirstDotAndIncludeBackslash)
{
    EXPECT_EQ(CutAtFirstDot("12345678.A01"), "12345678");
    EXPECT_EQ(CutAtFirstDot("12345678.A01.enc"), "12345678");
    EXPECT_EQ(CutAtFirstDot("12345678"), "12345678");
    EXPECT_EQ(CutAtFirstDot(".A01"), "");
    EXPECT_EQ(IncludeBackslash(""), "");
    EXPECT_EQ(IncludeBackslash("/a/b"), "/a/b/");
    EXPECT_EQ(IncludeBackslash("/a/b/"), "/a/b/");
}

TEST(PageHelpers, NewTempFileNameMakesThePrivateTempFolderButNotTheFile)
{
    test::ProgramTree tree;
    const QString folder = tree.paths().programDir + "Temp/";
    QDir(folder).removeRecursively();
    const QString name = NewTempFileName("prn");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(name.startsWith(folder + "prn")) << name.toStdString();
    EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(name.mid(folder.size() + 3)).hasMatch());
    EXPECT_FALSE(QFileInfo::exists(name));
    // A name that is taken is not handed out again.
    test::writeFile(name, "x");
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(NewTempFileName("prn"), name);
}

TEST(PageHelpers, DeleteFileIfExists)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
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
    const QString root = dir.filePath("Temp");
    QDir().mkpath(root + "/a/b");
    test::writeFile(root + "/ro.txt", "x");
    QFile::setPermissions(root + "/ro.txt", QFile::ReadOwner);
    test::writeFile(root + "/a/b/.hidden", "x");
    QFile::setPermissions(root + "/a/b", QFile::ReadOwner | QFile::ExeOwner); // a folder we may not write
    RemoveFolderTree(root + "/");
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(PageHelpers, RemoveFolderTreeNeverFollowsASymbolicLink)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    QDir().mkpath(outside);
    test::writeFile(outside + "/keep.txt", "x");
    const QString root = dir.filePath("Temp");
    QDir().mkpath(root);
    ASSERT_TRUE(QFile::link(outside, root + "/link"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", root + "/file-link"));
    RemoveFolderTree(root);
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));

    // The folder itself a link: the link goes, what it points at stays.
    const QString linked = dir.filePath("Temp2");
    ASSERT_TRUE(QFile::link(outside, linked));
    RemoveFolderTree(linked);
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

TEST(PageHelpers, RemoveFolderTreeLeavesWhatItCannotRemove)
{
    QTemporaryDir dir;
    RemoveFolderTree(""); // nothing happens
    const QString file = dir.filePath("plain.txt");
    test::writeFile(file, "x");
    RemoveFolderTree(file); // a file is not a folder
    EXPECT_TRUE(QFileInfo::exists(file));
    if (test::runningAsRoot())
        GTEST_SKIP() << "root may remove entries of a folder it may not write";
    // The folder's own parent may not be written: its content goes, the folder stays, no error.
    const QString root = dir.filePath("locked/Temp");
    QDir().mkpath(root + "/sub");
    test::writeFile(root + "/sub/f.txt", "x");
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    detail::RemoveFolderTree(root, std::chrono::milliseconds(1));
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_FALSE(QFileInfo::exists(root + "/sub"));
}
