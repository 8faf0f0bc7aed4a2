#include "services/action_log.h"

#include "platform/ansi_codec.h"
#include "services/file_services.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kalbrin;

namespace {

// A program tree, a fixed clock and a halt that is recorded instead of ending the tests.
struct LogFixture : ::testing::Test {
    test::ProgramTree tree;
    ScriptedUi ui;
    QList<int> halts;
    std::function<void()> onHalt;

    void SetUp() override
    {
        SetActionLogClock([] { return QDateTime(QDate(2025, 3, 1), QTime(9, 15, 2)); });
        SetHaltHandler([this](int code) {
            halts.append(code);
            if (onHalt)
                onHalt();
        });
    }
    void TearDown() override
    {
        SetActionLogClock({});
        SetHaltHandler({});
    }
    QByteArray log() const { return test::readFile(ActionLogFileName()); }
};

QByteArray numberedLines(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += "line " + QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

TEST_F(LogFixture, LineFormatAndEncoding)
{
    EXPECT_EQ(ActionLogFileName(), tree.paths().parentDir + u"ActionQK.Log"_qs);
    WriteActionLog(u"系統啟動."_qs);
    WriteActionLog(u"a\r\nb\tc😀"_qs);
    EXPECT_EQ(log(), AnsiCodec::encode(u"2025/03/01-09:15:02 Kalbrin 系統啟動.\r\n"
                                       u"2025/03/01-09:15:02 Kalbrin a  b c?\r\n"_qs));
    EXPECT_TRUE(halts.isEmpty());
}

TEST_F(LogFixture, StartUpKeepsTheNewestThousandLines)
{
    test::writeFile(ActionLogFileName(), numberedLines(1, 1500));
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QFile::setPermissions(ActionLogFileName(), mode);
    TrimActionLog();
    EXPECT_EQ(QFile::permissions(ActionLogFileName()) & ~(QFile::ReadUser | QFile::WriteUser), mode);
    WriteActionLog(u"系統啟動."_qs);
    const QList<QByteArray> lines = log().split('\n');
    ASSERT_EQ(lines.size(), 1002); // 1001 lines and the empty rest after the last break
    EXPECT_EQ(lines[0], "line 501\r");
    EXPECT_EQ(lines[999], "line 1500\r");
    EXPECT_EQ(lines[1000], AnsiCodec::encode(u"2025/03/01-09:15:02 Kalbrin 系統啟動.\r"_qs));

    // A log within the limit stays as it is.
    const QByteArray small = numberedLines(1, 3) + "no break at the end";
    test::writeFile(ActionLogFileName(), small);
    TrimActionLog();
    EXPECT_EQ(log(), small);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(LogFixture, CutKeepsAMarkedLogsEncoding)
{
    const QByteArray body = (u"首行\r\n"_qs + QString::fromLatin1(numberedLines(2, 1001)) + u"末行\n"_qs).toUtf8();
    test::writeFile(ActionLogFileName(), "\xEF\xBB\xBF" + body);
    TrimActionLog();
    const QByteArray after = log();
    ASSERT_TRUE(after.startsWith("\xEF\xBB\xBF"
                                 "line 3\r\n"));
    EXPECT_TRUE(after.endsWith(u"line 1001\r\n末行\r\n"_qs.toUtf8()));
}

TEST_F(LogFixture, MissingLogFolderStopsTheProgramOnce)
{
    QDir(tree.paths().parentDir).removeRecursively();
    // The stop itself logs its last line; that line is lost without a second stop.
    onHalt = [] { WriteActionLog(u"系統結束."_qs); };
    WriteActionLog(u"系統啟動."_qs);
    ASSERT_EQ(halts.size(), 1);
    EXPECT_NE(halts[0], 0);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, tree.paths().parentDir + u" 資料夾不存在\r\nActionQK.Log存取失敗"_qs);
    EXPECT_FALSE(QFile::exists(ActionLogFileName()));
    // A missing log is no reason to stop at the cut.
    TrimActionLog();
    EXPECT_EQ(halts.size(), 1);
}

TEST_F(LogFixture, UnwritableLogStopsTheProgram)
{
    if (test::runningAsRoot())
        GTEST_SKIP() << "running as root: a read-only log can still be written";
    test::writeFile(ActionLogFileName(), "old\r\n");
    QFile::setPermissions(ActionLogFileName(), QFile::ReadOwner);
    TrimActionLog();
    ASSERT_EQ(halts.size(), 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"ActionQK.Log 檔案唯讀,無完整存取權限,本系統將中止!"_qs);
    // Later, silently, at the next line.
    WriteActionLog(u"x"_qs);
    EXPECT_EQ(halts.size(), 2);
    EXPECT_EQ(ui.boxes.size(), 1);
    QFile::setPermissions(ActionLogFileName(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(log(), QByteArray("old\r\n"));
}

TEST_F(LogFixture, LogFolderWithoutWriteAccessStopsTheProgram)
{
    if (test::runningAsRoot())
        GTEST_SKIP() << "running as root: a read-only folder can still be written";
    const QString folder = tree.paths().parentDir;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    WriteActionLog(u"系統啟動."_qs);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(halts.size(), 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, folder + u" 資料夾存取失敗\r\nActionQK.Log存取失敗"_qs);
    EXPECT_FALSE(QFile::exists(ActionLogFileName()));
}

TEST_F(LogFixture, ALinkInTheLogsPlaceIsALogThatCannotBeWritten)
{
    const QString target = tree.root() + u"elsewhere.txt"_qs;
    test::writeFile(target, numberedLines(1, 3000));
    ASSERT_TRUE(QFile::link(target, ActionLogFileName()));
    TrimActionLog();
    ASSERT_EQ(halts.size(), 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"ActionQK.Log 檔案存取失敗,本系統將中止!"_qs);
    WriteActionLog(u"系統啟動."_qs);
    EXPECT_EQ(halts.size(), 2);
    EXPECT_EQ(test::readFile(target), numberedLines(1, 3000)); // neither cut nor appended to

    // A dangling link is not followed either: nothing is made at its target.
    QFile::remove(target);
    WriteActionLog(u"系統啟動."_qs);
    EXPECT_EQ(halts.size(), 3);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(LogFixture, ACutKeepsAtMostTheKeptBytes)
{
    // A log of long lines keeps its newest lines that fit in the kept part, from a line start.
    const QByteArray longLine = QByteArray(300 * 1024, 'x') + "\r\n";
    QByteArray four;
    for (int i = 0; i < 4; ++i)
        four += QByteArray::number(i) + longLine;
    test::writeFile(ActionLogFileName(), four);
    TrimActionLog();
    EXPECT_EQ(log(), four.mid(four.size() - 3 * (longLine.size() + 1)));

    // One line longer than the kept part keeps its newest bytes, from a byte that starts a
    // character (the second byte of a double-byte character is 0x40 or above).
    const QByteArray wide = AnsiCodec::encode(u"測"_qs);
    QByteArray one;
    while (one.size() < 3 * ActionLogKeptBytes)
        one += wide + "1";
    test::writeFile(ActionLogFileName(), one);
    TrimActionLog();
    const QByteArray after = log();
    EXPECT_LE(after.size(), ActionLogKeptBytes + 2);
    EXPECT_TRUE(after.startsWith("1" + wide)) << after.left(8).toHex().toStdString();
    EXPECT_TRUE(after.endsWith(wide + "1\r\n"));
    EXPECT_TRUE(halts.isEmpty());
}

TEST_F(LogFixture, InstancesStartingTogetherKeepEveryLine)
{
    // Three programs start at once, twenty times: each cuts the log, then writes its start and end
    // lines. The lock lets every line through.
    test::writeFile(ActionLogFileName(), numberedLines(1, 999));
    for (int round = 0; round < 20; ++round) {
        std::vector<pid_t> children;
        for (int p = 0; p < 3; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                TrimActionLog();
                WriteActionLog(u"系統啟動."_qs);
                WriteActionLog(u"系統結束."_qs);
                ::_exit(0);
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    const QByteArray all = log();
    EXPECT_EQ(all.count(AnsiCodec::encode(u"系統啟動."_qs)), 60);
    EXPECT_EQ(all.count(AnsiCodec::encode(u"系統結束."_qs)), 60);
}
