/*
 * Checks the scripted user interface and the two routines that start real programs. While a
 * ScriptedUi exists, calls through ui() are answered by it and recorded in it, so no window or
 * program opens. The other tests run real shell scripts and judge them by the files they write.
 */
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace kalbrin;

TEST(ScriptedUi, AnswersInOrderAndRecords)
{
    ScriptedUi s;
    s.boxAnswers = {Ui::No};
    EXPECT_EQ(ui().messageBox(Ui::Icon::Question, QStringLiteral("t"), QStringLiteral("q"), Ui::Yes | Ui::No), Ui::No);
    // The one scripted answer is used up, so this box gets Ok.
    EXPECT_EQ(ui().messageBox(Ui::Icon::Information, QStringLiteral("t"), QStringLiteral("i"), Ui::Ok), Ui::Ok);
    ASSERT_EQ(s.boxes.size(), 2);
    EXPECT_EQ(s.boxes[0].text, QStringLiteral("q"));
    EXPECT_TRUE(ui().getOpenFileName({}).isEmpty());
    EXPECT_TRUE(ui().startProgram(QStringLiteral("/bin/x"), {QStringLiteral("a b"), QStringLiteral(";rm")}, true));
    ASSERT_EQ(s.starts.size(), 1);
    EXPECT_EQ(s.starts[0].arguments, (QStringList{QStringLiteral("a b"), QStringLiteral(";rm")}));
}

TEST(StartProgramDirect, ArgumentsReachTheProgramUnchanged)
{
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/out");
    // The arguments hold blanks, quotes and ";": no shell may interpret them.
    const QStringList args{QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\" > \"$0\""), out,
                           QStringLiteral("a b"), QStringLiteral("\"q\";x")};
    // With -c, sh takes the next argument, the output path, as $0 and the rest as "$@"; printf
    // repeats its format for each, ending each with a bar. The output is read right afterwards, so
    // the call has to last until the program ends.
    ASSERT_TRUE(StartProgramDirect(QStringLiteral("/bin/sh"), args, true));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a b|\"q\";x|"));
    EXPECT_FALSE(StartProgramDirect(dir.path() + QStringLiteral("/missing"), {}, true));
}

// The desktop's opener, played by scripts: one that finds nothing to open the file with, one that
// opens it, and one that stays as the viewer it started until that closes.
TEST(RunDesktopOpener, TellsWhetherTheTargetWasOpened)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record"));
    auto opener = [&](const char* name, const QByteArray& body) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        // Closing writes out the buffered text, and Linux will not execute a file that is still
        // open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // The blank and the semicolon would split this name if a shell parsed it.
    const QString target = dir.filePath(QStringLiteral("a b;c.pdf"));
    EXPECT_FALSE(
        RunDesktopOpener(opener("none", "echo \"no method available for opening '$1'\" >&2\nexit 3\n"), target, 5000));
    EXPECT_TRUE(RunDesktopOpener(opener("opens", "printf '%s' \"$1\" > \"" + record.toUtf8() + "\"\n"), target, 5000));
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), target);
    f.close();
    // Removed so that its return can only be the viewer's doing.
    QFile::remove(record);

    // Still running when the patience ends: opened, and left to run.
    EXPECT_TRUE(RunDesktopOpener(opener("viewer", "sleep 1\ntouch \"" + record.toUtf8() + "\"\n"), target, 100));
    // The opener returned after about 100 ms, while the script sleeps for a second; the record
    // appearing later proves it was not killed.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(record) && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(record));
    EXPECT_FALSE(RunDesktopOpener(dir.filePath(QStringLiteral("missing")), target, 5000));
}
