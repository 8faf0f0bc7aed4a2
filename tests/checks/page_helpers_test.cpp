#include "checks/page_helpers.h"

#include "platform/private_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <vector>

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

// Ten files the program may not remove (as root: files with the immutable flag; otherwise the
// files of another user, or root's after one run under sudo): each is tried once, named, and
// left, and no time goes on them.
TEST(PageHelpers, FilesThatCannotBeRemovedAreNamedAndNotTriedAgain)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"Temp"_s);
    QDir().mkpath(root + u"/sub"_s);
    test::writeFile(root + u"/plain.txt"_s, "goes");
    QStringList stuck;
    std::vector<std::unique_ptr<test::WriteProtected>> protect;
    for (int i = 0; i < 10; ++i) {
        stuck << root + (i < 5 ? u"/"_s : u"/sub/"_s) + u"f%1.tmp"_s.arg(i);
        test::writeFile(stuck.last(), "stays");
        protect.push_back(std::make_unique<test::WriteProtected>(stuck.last()));
    }
    if (!test::runningAsRoot() || !protect.front()->ok())
        GTEST_SKIP() << "files that root cannot remove are not to be had here";
    const privatefiles::RemoveReport report = privatefiles::removeTree(
        root, {.retryWait = std::chrono::seconds(1), .retries = 5, .budget = std::chrono::hours(1)});
    EXPECT_EQ(report.retries, 0);
    QStringList left = report.left;
    left.sort();
    stuck.sort();
    EXPECT_EQ(left, stuck);
    EXPECT_FALSE(QFileInfo::exists(root + u"/plain.txt"_s));
    for (const QString& file : stuck)
        EXPECT_TRUE(QFileInfo::exists(file));
}

// A busy file (a mount point, in a mount namespace of the test's own) is tried again, a wait
// apart, only while the removal is within its budget.
TEST(PageHelpers, ABusyFileIsTriedAgainOnlyWithinTheBudget)
{
    const QByteArray inner = qgetenv("KALBRIN_BUSY_TREE");
    if (!inner.isEmpty()) {
        const QString root = QString::fromLocal8Bit(inner);
        const privatefiles::RemoveReport bounded = privatefiles::removeTree(
            root,
            {.retryWait = std::chrono::milliseconds(100), .retries = 5, .budget = std::chrono::milliseconds(250)});
        EXPECT_EQ(bounded.retries, 2); // tried at 0, 100 and 200 ms; a try at 300 ms would be late
        EXPECT_EQ(bounded.left, QStringList{root + u"/busy"_s});
        const privatefiles::RemoveReport unbounded =
            privatefiles::removeTree(root, {.retryWait = std::chrono::milliseconds(1), .retries = 5});
        EXPECT_EQ(unbounded.retries, 5);
        EXPECT_EQ(unbounded.left, QStringList{root + u"/busy"_s});
        return;
    }
    if (!test::runningAsRoot())
        GTEST_SKIP() << "a mount namespace of the test's own needs root";
    QTemporaryDir dir;
    const QString root = dir.filePath(u"Temp"_s);
    QDir().mkpath(root);
    test::writeFile(root + u"/busy"_s, "");
    test::writeFile(dir.filePath(u"over"_s), "");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KALBRIN_BUSY_TREE"_s, root);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"unshare"_s, {u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                               u"mount --bind \"$1\" \"$2\" && exec \"$3\" --gtest_filter=\"$4\""_s, u"sh"_s,
                               dir.filePath(u"over"_s), root + u"/busy"_s, QCoreApplication::applicationFilePath(),
                               u"PageHelpers.ABusyFileIsTriedAgainOnlyWithinTheBudget"_s});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() != 0 && out.contains(u"mount"_s) && !out.contains(u"[ RUN"_s))
        GTEST_SKIP() << "no mount namespace here: " << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"[  PASSED  ] 1 test"_s)) << out.toStdString();
}
