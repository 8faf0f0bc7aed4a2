/*
 * Checks what the program sets up when it starts and clears when it ends: folders, data year,
 * secrets and the two log lines that bracket a run. The settings are globals, so the tests clear
 * or assign them before relying on them. Start and end take hooks, which lets most tests record
 * the steps in a list; the last one passes none and reads the real action log file instead.
 */
#include "services/startup_settings.h"

#include "platform/ansi_codec.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include <stdexcept>

using namespace Qt::StringLiterals;

using namespace kalbrin;

TEST(StartupSettings, FoldersComeFromTheProgramTree)
{
    test::ProgramTree tree;
    SetFolderSettings();
    EXPECT_EQ(ProgramDir, tree.root() + u"Kalbrin/Qel/A01/"_s);
    EXPECT_EQ(LogDir, tree.root() + u"Kalbrin/Qel/Log/"_s);
    EXPECT_EQ(TempDir, tree.root() + u"Kalbrin/Qel/Temp/"_s);
    // The folders are globals and would otherwise still name this tree in later tests.
    for (QString* folder : {&ProgramDir, &LogDir, &TempDir})
        folder->clear();
}

TEST(StartupSettings, InitializationCutsTheLogFirstThenLogsTheStart)
{
    QStringList steps;
    // Cleared first, so the 114 expected below can only come from the initialization.
    DataYear.clear();
    // Both hooks append to the same list, which makes their order visible: trimming after the
    // start line could cut that line away.
    InitializeStartupSettings([&] { steps << u"trim"_s; }, [&](const QString& line) { steps << line; });
    EXPECT_EQ(steps, (QStringList{u"trim"_s, QStringLiteral("系統啟動.")}));
    EXPECT_EQ(DataYear, u"114"_s);
    EXPECT_FALSE(DebugMode);

    // The log cannot be cut: the error passes on and no start line is written.
    steps.clear();
    EXPECT_THROW(
        InitializeStartupSettings([] { throw std::runtime_error("log"); }, [&](const QString& line) { steps << line; }),
        std::runtime_error);
    EXPECT_TRUE(steps.isEmpty());
    InitializeStartupSettings({}, {}); // unassigned hooks are skipped
}

TEST(StartupSettings, FinalizationWipesSecretsAndLogsTheEnd)
{
    AgentAccount = u"agent"_s;
    AgentPassword = u"Secret#123"_s;
    CardPIN = u"123456"_s;
    const QString copy = AgentPassword; // shares the buffer until the wipe detaches it
    QStringList lines;
    FinalizeStartupSettings([&](const QString& line) { lines << line; });
    EXPECT_EQ(lines, QStringList{QStringLiteral("系統結束.")});
    EXPECT_TRUE(AgentPassword.isEmpty());
    EXPECT_TRUE(CardPIN.isEmpty());
    // The account name is not treated as a secret and survives the end of the run.
    EXPECT_EQ(AgentAccount, u"agent"_s);
    // Wiping reaches just the string it is given; a copy taken earlier keeps the password and has
    // to be wiped by its holder.
    EXPECT_EQ(copy, u"Secret#123"_s);

    AgentPassword = u"again"_s;
    ClearAgentPassword();
    EXPECT_TRUE(AgentPassword.isEmpty());
    QString text = u"abc"_s;
    WipeText(text);
    EXPECT_TRUE(text.isEmpty());
}

TEST(StartupSettings, TheProgramsOwnActionLogBracketsTheRun)
{
    test::ProgramTree tree;
    // A fixed clock keeps the log independent of the day the test runs; it is removed again before
    // the checks, so a failed ASSERT cannot leave it set.
    SetActionLogClock([] { return QDateTime(QDate(2025, 5, 1), QTime(9, 30, 0)); });
    InitializeStartupSettings();
    FinalizeStartupSettings();
    SetActionLogClock({});
    // The action log is written in the ANSI code page, so its bytes are decoded before the Chinese
    // text is compared.
    const QString log = AnsiCodec::decode(test::readFile(ActionLogFileName()));
    const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << log.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("系統啟動."))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("系統結束."))) << lines[1].toStdString();
}
