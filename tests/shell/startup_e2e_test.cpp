// The staged program as a process: started without an argument it hands over to the launcher in
// Q/LIB; started with "LeadingSuccess" it opens its main window. Each test runs a fresh program
// tree in a temporary folder, with its own configuration folder (so the user's registry
// file is never touched) and Qt's offscreen platform.
#include "support/test_support.h"
#include "support/test_text.h"

#include "platform/ansi_codec.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <memory>
#include <vector>

namespace kalbrin {
namespace {

using namespace Qt::StringLiterals;

// The staged program tree made afresh in root from what the build made: the program, its tools and
// library list, the built data files and the empty folders. The staged tree itself holds whatever
// a run of the program left there (it records its version in a01.dat, logs, settings).
bool makeProgramTree(const QString& root)
{
    const QString stage = QStringLiteral(KALBRIN_BINARY_DIR "/stage/Kalbrin/");
    for (const QString& folder :
         {u"Qel/A01/Temp"_s, u"Qel/Temp"_s, u"Qel/Log"_s, u"Qel/UpLoad"_s, u"Qel/DB"_s, u"Qel/LIB"_s})
        if (!QDir().mkpath(root + folder))
            return false;
    const struct {
        QString from, to;
    } files[] = {
        {stage + u"Qel/A01/Kalbrin"_s, u"Qel/A01/Kalbrin"_s},
        {stage + u"Qel/A01/QelTransB5ToU8.exe"_s, u"Qel/A01/QelTransB5ToU8.exe"_s},
        {stage + u"Qel/A01/Dlist.dat"_s, u"Qel/A01/Dlist.dat"_s},
        {stage + u"Qel/LIB/Leading.exe"_s, u"Qel/LIB/Leading.exe"_s},
        {test::builtDataFile(u"a01.dat"_s), u"Qel/A01/a01.dat"_s},
        {test::builtDataFile(u"TaxAdd.dat"_s), u"Qel/A01/TaxAdd.dat"_s},
    };
    for (const auto& f : files)
        if (!QFile::copy(f.from, root + f.to))
            return false;
    return true;
}

bool waitFor(const std::function<bool()>& condition, int seconds = 20)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// The element names of the file in document order, with "=text" for text elements.
QStringList elementsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {u"<missing>"_s};
    QXmlStreamReader r(&file);
    QStringList out;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            out << r.name().toString();
        } else if (r.isCharacters() && !r.isWhitespace()) {
            out.last() += u'=' + r.text().toString();
        }
    }
    return r.hasError() ? QStringList{r.errorString()} : out;
}

class StartupE2E : public ::testing::Test {
protected:
    StartupE2E()
    {
        EXPECT_TRUE(makeProgramTree(dir.path() + u"/Kalbrin/"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, dir.path() + u"/config"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
            env.remove(QString::fromLatin1(name));
    }
    ~StartupE2E() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // The program's standard error goes to the test's, or into the file (a full pipe never holds
    // the program up).
    void start(const QStringList& arguments, const QString& errorFile = {})
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(errorFile.isEmpty() ? QProcess::ForwardedErrorChannel
                                                          : QProcess::SeparateChannels);
        if (!errorFile.isEmpty())
            program.setStandardErrorFile(errorFile);
        program.start(P + u"Kalbrin"_s, arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    QString actionLog() const
    {
        QFile log(Q + u"ActionQK.Log"_s);
        return log.open(QIODevice::ReadOnly) ? AnsiCodec::decode(log.readAll()) : QString();
    }
    bool mainWindowUp() const { return actionLog().contains(u"執行版次:"_s); }

    // The running copies of the staged program started with "LeadingSuccess", by process id.
    QList<qint64> leadingSuccessRuns() const
    {
        QList<qint64> out;
        for (const QFileInfo& entry : QDir(u"/proc"_s).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = entry.fileName().toLongLong(&number);
            if (!number)
                continue;
            QFile cmdline(entry.filePath() + u"/cmdline"_s);
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (args.size() >= 2 && QString::fromLocal8Bit(args[0]) == P + u"Kalbrin"_s && args[1] == "LeadingSuccess")
                out << pid;
        }
        return out;
    }

    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess program;
    const QString P = dir.path() + u"/Kalbrin/Qel/A01/"_s;
    const QString Q = dir.path() + u"/Kalbrin/Qel/"_s;
};

TEST_F(StartupE2E, WithoutAnArgumentTheLauncherCopyGetsTheLauncherFile)
{
    const QString record = dir.path() + u"/record"_s;
    QDir().mkpath(record);
    const QString launcher = Q + u"LIB/Leading.exe"_s;
    QFile::remove(launcher);
    test::writeFile(launcher, (u"#!/bin/sh\n"
                               "printf '%s\\n' \"$#\" \"$@\" > '"_s +
                               record + u"/args.tmp'\ncp \"$1\" '"_s + record + u"/TAX.xml'\nmv '"_s + record +
                               u"/args.tmp' '"_s + record + u"/args'\n"_s)
                                  .toUtf8());
    QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    start({});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record + u"/args"_s); }));
    EXPECT_EQ(QString::fromUtf8(test::readFile(record + u"/args"_s)), u"1\n"_s + Q + u"Temp/TAX.xml\n"_s);
    EXPECT_TRUE(QFileInfo(P + u"LeadingXML.exe"_s).isExecutable());

    const QStringList elements = elementsOf(record + u"/TAX.xml"_s);
    QStringList names;
    for (const QString& e : elements)
        names << e.section(u'=', 0, 0);
    EXPECT_EQ(names,
              (QStringList{u"TAXLeading"_s, u"SysInfo"_s, u"ID"_s, u"ChineseName"_s, u"Version"_s, u"VerDate"_s,
                           u"ExePath"_s, u"ExeName"_s, u"DocPath"_s, u"DBPath"_s, u"LibPath"_s, u"Debug"_s,
                           u"SysUpdate"_s, u"UpdateURL"_s, u"ProxyServer"_s, u"HTTPResultType"_s, u"QuestionTag"_s}));
    EXPECT_TRUE(elements.contains(u"ID=a01"_s));
    EXPECT_TRUE(elements.contains(u"ExePath="_s + P));
    EXPECT_TRUE(elements.contains(u"ExeName=Kalbrin.exe"_s));
    EXPECT_TRUE(elements.contains(u"DBPath="_s + Q + u"DB/"_s));
    EXPECT_TRUE(elements.contains(u"Debug=false"_s));
    EXPECT_TRUE(elements.contains(u"HTTPResultType=2"_s));
    EXPECT_TRUE(elements.contains(u"QuestionTag=true"_s));
    const QString log = actionLog();
    EXPECT_TRUE(log.contains(u"系統啟動."_s));
    EXPECT_TRUE(log.contains(u"系統結束."_s));
    EXPECT_FALSE(log.contains(u"執行版次:"_s));
}

TEST_F(StartupE2E, WithLeadingSuccessTheMainWindowComesUp)
{
    test::writeFile(P + u"LeadingXML.exe"_s, "launcher copy");
    env.insert(u"QT_DEBUG_PLUGINS"_s, u"1"_s);
    const QString errors = dir.path() + u"/stderr.txt"_s;
    start({u"LeadingSuccess"_s}, errors);
    EXPECT_TRUE(waitFor([&] { return mainWindowUp(); })) << actionLog().toStdString();
    // The copy goes right after the dialogs are made, a moment after the version line is logged.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(P + u"LeadingXML.exe"_s); }));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    // Plugins are looked for in the program folder only by what Qt loads while it makes the
    // application, before any setting can take effect: the platform and its theme.
    QStringList searched;
    for (const QString& line : QString::fromLocal8Bit(test::readFile(errors)).split(u'\n')) {
        const qsizetype at = line.indexOf(u"checking directory path \""_s + P);
        if (at >= 0)
            searched << line.mid(at).section(u'"', 1, 1).mid(P.size());
    }
    searched.sort();
    EXPECT_EQ(searched, (QStringList{u"platforms"_s, u"platformthemes"_s}));
}

TEST_F(StartupE2E, TheLauncherStandInStartsTheProgramAgainWithLeadingSuccess)
{
    start({});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return mainWindowUp(); })) << actionLog().toStdString();
    QList<qint64> runs;
    EXPECT_TRUE(waitFor([&] { return !(runs = leadingSuccessRuns()).isEmpty(); }));
    EXPECT_EQ(runs.size(), 1);
    // The copy it ran from is gone once the main window is up.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(P + u"LeadingXML.exe"_s); }));
    // The restarted program is not this test's child: end it by its process id.
    for (qint64 pid : runs)
        ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(waitFor([&] { return leadingSuccessRuns().isEmpty(); }, 10));
}

TEST_F(StartupE2E, ThreeStartsAtOnceEachReachTheMainWindow)
{
    // Three starts at once, twenty times: each hands over to its launcher and its launcher's
    // start opens a main window; no start stops at a box.
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 3; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            starts.back()->setProcessEnvironment(env);
            starts.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        }
        for (const auto& start : starts)
            start->start(P + u"Kalbrin"_s, {});
        for (const auto& start : starts) {
            const bool ended = start->waitForFinished(20000);
            EXPECT_TRUE(ended) << "a start stopped at a box";
            if (!ended)
                start->kill();
            else
                EXPECT_EQ(start->exitCode(), 0);
        }
        const bool up = waitFor([&] { return actionLog().count(u"執行版次:"_s) >= 3 * round; });
        QList<qint64> runs = leadingSuccessRuns();
        EXPECT_TRUE(up) << actionLog().toStdString();
        for (qint64 pid : runs)
            ::kill(pid_t(pid), SIGTERM);
        EXPECT_TRUE(waitFor([&] { return leadingSuccessRuns().isEmpty(); }, 10));
        if (!up || HasFailure())
            break;
    }
}

TEST_F(StartupE2E, TheProgramWritesNoCoreFile)
{
    // Started with core files allowed as far as the hard limit lets, the running program has
    // none left, soft or hard.
    rlimit allowed{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &allowed), 0);
    if (allowed.rlim_max == 0)
        GTEST_SKIP() << "core files are not allowed here in the first place";
    program.setChildProcessModifier([max = allowed.rlim_max] {
        const rlimit raised{max, max};
        ::setrlimit(RLIMIT_CORE, &raised);
    });
    start({u"LeadingSuccess"_s});
    ASSERT_TRUE(waitFor([&] { return mainWindowUp(); })) << actionLog().toStdString();
    QString line;
    for (const QString& l :
         QString::fromLatin1(test::readFile(u"/proc/%1/limits"_s.arg(program.processId()))).split(u'\n'))
        if (l.startsWith(u"Max core file size"_s))
            line = l.simplified();
    EXPECT_EQ(line, u"Max core file size 0 0 bytes"_s);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

TEST_F(StartupE2E, TheLauncherRefusesALauncherFileNestedTooDeep)
{
    // 250,000 elements one inside the other: refused with a word, not a crash.
    const QString file = dir.path() + u"/TAX.xml"_s;
    test::writeFile(file, "<TAXLeading><SysInfo><ExePath>/x/</ExePath></SysInfo>" + QByteArray("<a>").repeated(250000));
    QProcess launcher;
    launcher.start(Q + u"LIB/Leading.exe"_s, {file});
    ASSERT_TRUE(launcher.waitForFinished(20000));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(launcher.readAllStandardError()).contains(u"超過 64 層"_s));
}

} // namespace
} // namespace kalbrin
