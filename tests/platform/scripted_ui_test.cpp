/*
 * Checks prompts answered from a script and the direct start of a program. While the scripted
 * object lives, ui() reaches it, and boxes and program starts are recorded there for the test to
 * inspect.
 */
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kalbrin;

TEST(ScriptedUi, AnswersInOrderAndRecords)
{
    ScriptedUi s;
    s.boxAnswers = {Ui::No};
    EXPECT_EQ(ui().messageBox(Ui::Icon::Question, QStringLiteral("t"), QStringLiteral("q"), Ui::Yes | Ui::No), Ui::No);
    // The one scripted answer is used up, yet this box still returns its Ok.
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
    // The shell takes the first word after the script as $0, so this path names the file written
    // to and "$@" holds only the words behind it.
    const QString out = dir.path() + QStringLiteral("/out");
    // The arguments hold blanks, quotes and ";": no shell may interpret them.
    const QStringList args{QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\" > \"$0\""), out,
                           QStringLiteral("a b"), QStringLiteral("\"q\";x")};
    // The file is read straight after this call, so the call must not return before the shell has
    // ended.
    ASSERT_TRUE(StartProgramDirect(QStringLiteral("/bin/sh"), args, true));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a b|\"q\";x|"));
    EXPECT_FALSE(StartProgramDirect(dir.path() + QStringLiteral("/missing"), {}, true));
}
