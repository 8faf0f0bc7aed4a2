// The one way the program writes a file outside its private work folders: a new file beside the
// target, synced and renamed over it; never through a link, into a folder or into a special file.
#include "platform/replacing_file.h"

#include "platform/exception.h"
#include "platform/text_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace kalbrin;

namespace {

QString str(const char* s)
{
    // UTF-8, because the failure texts and some file names hold Chinese characters that a Latin-1
    // conversion would garble.
    return QString::fromUtf8(s);
}

// The two contents differ, so reading a file back tells whether it was replaced. kNew ends in CR
// LF, so a writer that translated line breaks would be noticed.
const QByteArray kMine = "the user's own file\n";
const QByteArray kNew = "the program's new bytes\r\n";

// What the folder holds, hidden names included.
QStringList entries(const QString& folder)
{
    // System is needed for the fifo and the link to no file: without it QDir leaves both out, and
    // a row could not tell whether they are still there. Sorting by name makes two listings
    // comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int modeOf(const QString& path)
{
    struct stat st {};
    // lstat looks at the name itself and does not follow a link. The mask keeps the permission
    // bits and drops the file type; -1, for a name that cannot be examined, equals no mode.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

using Write = std::function<void(const QString& target, ReplaceMode mode)>;

void writeAtOnce(const QString& target, ReplaceMode mode)
{
    WriteReplacingFile(target, kNew, mode);
}

void writeStreaming(const QString& target, ReplaceMode mode)
{
    ReplacingFile file(target, mode);
    // One byte per call, so the 25 bytes of kNew arrive in 25 writes. Nothing reaches the target
    // before the commit, and an exception on the way skips it.
    for (char c : kNew)
        file.write(&c, 1);
    file.commit();
}

} // namespace

// Runs each of the four forms against each of the seven rows, 28 combinations, every one in new
// folders so that no leftover of one can affect another.
TEST(ReplacingFile, APlainFileIsReplacedAndAnythingElseAtTheNameIsRefused)
{
    enum class Kind { Missing, Plain, LinkToFile, LinkToNothing, LinkToFolder, Folder, Fifo };
    const struct {
        const char* name;
        Kind kind;
        bool written;
    } rows[] = {
        {"no file yet", Kind::Missing, true},
        {"a plain file", Kind::Plain, true},
        {"a link to a file of the user's", Kind::LinkToFile, false},
        {"a link to no file", Kind::LinkToNothing, false},
        {"a link to a folder", Kind::LinkToFolder, false},
        {"a folder", Kind::Folder, false},
        {"a fifo", Kind::Fifo, false},
    };
    // The routine, and the text files' writers that every other writer of the program goes through,
    // each with the text its failure carries.
    const struct {
        const char* name;
        // The text-file writers take no mode, so their lambdas ignore the one passed in.
        Write write;
        const char* failure;
    } forms[] = {
        {"at once", writeAtOnce, "無法寫入檔案:"},
        {"streaming", writeStreaming, "無法寫入檔案:"},
        {"a text file", [](const QString& target, ReplaceMode) { WriteFileReplacing(target, kNew); }, "檔案無法寫入:"},
        {"an owner's text file", [](const QString& target, ReplaceMode) { WriteOwnerOnlyFileReplacing(target, kNew); },
         "檔案無法寫入:"},
    };
    for (const auto& form : forms) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(form.name) + ", " + row.name);
            QTemporaryDir dir;
            QTemporaryDir outsideDir;
            // Kept in a second folder, so that the listing of the first shows the target and any
            // leftover new file, and a write through a link shows up separately.
            const QString outside = outsideDir.filePath(str("mine.txt"));
            const QString target = dir.filePath(str("10000004.rpt"));
            switch (row.kind) {
            case Kind::Missing:
                break;
            case Kind::Plain:
                test::writeFile(target, kMine);
                break;
            case Kind::LinkToFile:
                test::writeFile(outside, kMine);
                ASSERT_TRUE(QFile::link(outside, target));
                break;
            case Kind::LinkToNothing:
                // The file linked to is never created here; a write that followed the link would
                // create it, which the check for its existence catches.
                ASSERT_TRUE(QFile::link(outside, target));
                break;
            case Kind::LinkToFolder:
                ASSERT_TRUE(QFile::link(outsideDir.path(), target));
                break;
            case Kind::Folder:
                ASSERT_TRUE(QDir().mkpath(target));
                break;
            case Kind::Fifo:
                // Nobody reads from this fifo, so a plain blocking open for writing would hang the
                // test instead of failing.
                ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
                break;
            }
            // Taken after the row is set up, so a refused write must leave exactly these names.
            const QStringList before = entries(dir.path());
            QString raised;
            try {
                form.write(target, ReplaceMode::Shared);
            } catch (const Exception& e) {
                raised = e.message();
            }
            if (row.written) {
                EXPECT_EQ(raised, QString());
                EXPECT_EQ(test::readFile(target), kNew);
                EXPECT_EQ(entries(dir.path()), QStringList{str("10000004.rpt")});
            } else {
                // The target's full path follows the text directly, so the message names the file
                // that could not be written.
                EXPECT_TRUE(raised.startsWith(str(form.failure) + target)) << raised.toStdString();
                EXPECT_EQ(entries(dir.path()), before);
            }
            // Nothing outside the folder changes.
            if (row.kind == Kind::LinkToFile)
                EXPECT_EQ(test::readFile(outside), kMine);
            else
                EXPECT_FALSE(QFileInfo::exists(outside));
            // For the link to a folder this is the check that counts: a file written into that
            // folder would appear here under whatever name it got.
            EXPECT_EQ(entries(outsideDir.path()),
                      row.kind == Kind::LinkToFile ? QStringList{str("mine.txt")} : QStringList());
        }
    }
}

TEST(ReplacingFile, TheNewFileKeepsTheOldOnesPermissionsOrIsTheOwnersOnly)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(str("UpLoad.Ini"));
    test::writeFile(target, kMine);
    // chmod ignores the umask. 0640 is neither the 0600 of OwnerOnly nor the 0644 a new file has
    // under a umask of 022, so finding it again shows that the old file's mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    WriteReplacingFile(target, kNew);
    EXPECT_EQ(modeOf(target), 0640);
    // OwnerOnly outranks the old file's mode: 0640 narrows to 0600.
    WriteReplacingFile(target, kNew, ReplaceMode::OwnerOnly);
    EXPECT_EQ(modeOf(target), 0600);

    // The umask can only be read by setting it, so it is set and put back at once. It belongs to
    // the whole process: a file created by another thread in between would get 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const QString fresh = dir.filePath(str("fresh.TXT"));
    WriteReplacingFile(fresh, kNew);
    // With no old file the umask decides: 022 gives 0644, 027 gives 0640.
    EXPECT_EQ(modeOf(fresh), int(0644 & ~mask));
    const QString secret = dir.filePath(str("10000004.tmp"));
    WriteReplacingFile(secret, kNew, ReplaceMode::OwnerOnly);
    EXPECT_EQ(modeOf(secret), 0600);
}

// Until it is committed the target stays as it was; a file given up, or a link planted at the
// target while the bytes were written, leaves nothing behind.
TEST(ReplacingFile, UntilTheCommitTheTargetStaysAndAFailureLeavesNothing)
{
    QTemporaryDir dir;
    QTemporaryDir outsideDir;
    const QString target = dir.filePath(str("114-10000004-A01-申報成功收執聯.pdf"));
    test::writeFile(target, kMine);
    {
        // There is no commit in this block, so the destructor alone has to remove the new file.
        ReplacingFile file(target);
        file.write(kNew);
        EXPECT_EQ(test::readFile(target), kMine);
        EXPECT_EQ(entries(dir.path()).size(), 2); // the target and the new file beside it
    }
    EXPECT_EQ(test::readFile(target), kMine);
    EXPECT_EQ(entries(dir.path()), QStringList{QFileInfo(target).fileName()});

    {
        ReplacingFile file(target);
        file.write(kNew);
        // The new file goes at the abort, while the object still exists, and a later commit throws
        // instead of replacing the target.
        file.abort();
        EXPECT_EQ(entries(dir.path()), QStringList{QFileInfo(target).fileName()});
        EXPECT_THROW(file.commit(), FileWriteError);
    }
    EXPECT_EQ(test::readFile(target), kMine);

    const QString outside = outsideDir.filePath(str("mine.txt"));
    test::writeFile(outside, kMine);
    {
        ReplacingFile file(target);
        file.write(kNew);
        // The target was a plain file when the ReplacingFile was made; turning it into a link now
        // shows that the commit looks at the name again.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QFile::link(outside, target));
        EXPECT_THROW(file.commit(), FileWriteError);
    }
    EXPECT_EQ(test::readFile(outside), kMine);
    EXPECT_EQ(entries(dir.path()), QStringList{QFileInfo(target).fileName()});
    // A rename over a link replaces the link and spares its target, so the untouched outside file
    // alone would not prove a refusal; the link still being there does.
    EXPECT_TRUE(QFileInfo(target).isSymLink());

    // A missing folder is not created, and a path ending in a slash has no file name to write to.
    EXPECT_THROW(WriteReplacingFile(dir.filePath(str("no folder/x.TXT")), kNew), FileWriteError);
    EXPECT_THROW(WriteReplacingFile(dir.path() + u'/', kNew), FileWriteError);
}

TEST(ReplacingFile, PiecesSmallAndLargeArriveInOrder)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(str("export.TXT"));
    QByteArray expected;
    ReplacingFile file(target);
    for (const qsizetype size : {3, 70000, 1, 65536, 65535, 2, 200000, 5}) {
        // The letter depends on the bytes already sent: after 3 bytes it is 'd', after 70003 it is
        // 'l'. The eight pieces get a, d, l, m, c, r, t and b, all different, so a lost, repeated
        // or swapped piece changes the result.
        const QByteArray piece(size, char('a' + expected.size() % 26));
        file.write(piece);
        expected += piece;
    }
    file.commit();
    EXPECT_EQ(test::readFile(target), expected);
}

TEST(ReplacingFile, AWriteThatFailsMidwayKeepsTheOldFileAndLeavesNoNewOne)
{
    // Small pieces fail when they are handed on at the commit, a large one at once.
    for (const qsizetype piece : {1024, 256 * 1024}) {
        SCOPED_TRACE(piece);
        QTemporaryDir dir;
        const QString target = dir.filePath(str("a01.dat"));
        test::writeFile(target, kMine);
        QString raised;
        try {
            // Sixteen pieces make 16 KiB or 4 MiB, both beyond 4096 bytes. Declared before the
            // file, the limit is still in force while the file's destructor cleans up, and is gone
            // before the checks below.
            const test::FileSizeLimit limit(4096);
            ReplacingFile file(target);
            for (int i = 0; i < 16; ++i)
                file.write(QByteArray(piece, 'x'));
            file.commit();
        } catch (const FileWriteError& e) {
            raised = e.message();
        }
        EXPECT_TRUE(raised.startsWith(str("無法寫入檔案:") + target)) << raised.toStdString();
        EXPECT_EQ(test::readFile(target), kMine);
        EXPECT_EQ(entries(dir.path()), QStringList{str("a01.dat")});
    }
}

// The new file's name is a random one beside the target; a long name keeps within the 255 bytes a
// name may have.
TEST(ReplacingFile, ALongTargetNameStillFindsARoomForItsNewFile)
{
    QTemporaryDir dir;
    QString name = str("10000004");
    // Each added character takes 3 bytes and the ending 4. From 8 bytes the name grows to 251, and
    // with the ending to exactly 255, so a new file named by lengthening the target's name could
    // not be created.
    while ((name + str("公")).toUtf8().size() + 4 <= 255)
        name += str("公");
    name += str(".rpt");
    ASSERT_LE(name.toUtf8().size(), 255);
    const QString target = dir.filePath(name);
    WriteReplacingFile(target, kNew);
    EXPECT_EQ(test::readFile(target), kNew);
    EXPECT_EQ(entries(dir.path()), QStringList{name});
}
