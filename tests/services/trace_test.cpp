/*
 * Tests the trace sender, the daily log and the reporting of exceptions into that log. Traces go
 * to a real viewer process, a private copy per test, which leaves what it received in files beside
 * itself for the test to read back. Log tests write into a temporary folder and compare the bytes.
 * All of this is steered by process-wide settings, so each test holds a DebugScope that restores
 * them when it ends.
 */
#include "services/trace.h"

#include "platform/exception.h"
#include "services/base64_files.h"
#include "services/file_services.h"
#include "services/roc_dates.h"
#include "services/startup_settings.h"
#include "services/system_info.h"
#include "services/text_helpers.h"
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

using namespace kalbrin;

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The trace and log settings a test changes, put back afterwards.
class DebugScope {
public:
    // The values are copied here and written back by the destructor, which also runs when a failed
    // ASSERT leaves the test early. The scope therefore has to be created before the first setting
    // is changed.
    DebugScope()
        : mode_(DebugMode), level_(DebugLevel), path_(DebugViewerPath), class_(DebugViewerClass), log_(LogDir),
          sys_(SysID)
    {
    }
    ~DebugScope()
    {
        DebugMode = mode_;
        DebugLevel = level_;
        DebugViewerPath = path_;
        DebugViewerClass = class_;
        LogDir = log_;
        SysID = sys_;
    }

private:
    bool mode_;
    int level_;
    QString path_, class_, log_, sys_;
};

QString uniqueName(const char* stem)
{
    // The process id keeps names of parallel test runs apart, the counter those within one run.
    static int n = 0;
    return QString::fromLatin1(stem) + QString::number(QCoreApplication::applicationPid()) + u'_' +
           QString::number(++n);
}

// A copy of the viewer stand-in under a name of its own, which is also its window class. Its
// process is ended when the copy goes away.
class ViewerCopy {
public:
    ViewerCopy() : name_(uniqueName("tv")), path_(dir_.path() + u'/' + name_)
    {
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QFile::copy(QStringLiteral(KALBRIN_TRACE_VIEWER), path_));
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~ViewerCopy()
    {
        QFile pid(path_ + QStringLiteral(".pid"));
        // The file is missing when no trace ever started the viewer; then there is no process to
        // end.
        if (pid.open(QIODevice::ReadOnly)) {
            const pid_t id = pid.readAll().toInt();
            // Text that is not a number reads as 0, and kill() with 0 or a negative id would
            // signal a whole process group, the test's own in the case of 0.
            if (id > 0)
                ::kill(id, SIGTERM);
        }
        // A process ended by a signal can leave its socket file behind, which would keep the name
        // occupied.
        QLocalServer::removeServer(name_);
    }
    const QString& path() const { return path_; }
    const QString& windowClass() const { return name_; }
    bool started() const { return QFile::exists(path_ + QStringLiteral(".pid")); }
    QList<QJsonObject> received() const
    {
        QList<QJsonObject> out;
        QFile file(path_ + QStringLiteral(".txt"));
        // Each line of the file holds one JSON object. A viewer that was not started has no file,
        // which gives an empty list, and the empty piece after the last line break is skipped.
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const QJsonObject& o : received())
            out << o.value(QStringLiteral("text")).toString();
        return out;
    }
    // Only points the settings at this copy; the process is started later, by the first trace that
    // passes the filter.
    void use() const
    {
        DebugViewerPath = path_;
        DebugViewerClass = name_;
    }

private:
    // path_ is built from dir_ and name_, and members are initialised in the order of declaration,
    // so both have to stay above it.
    QTemporaryDir dir_;
    QString name_;
    QString path_;
};

// The trace text without its caller's name line.
QString body(const QString& sent)
{
    // The 2 skips the CR LF itself. A text without any CR LF would lose its first character, since
    // indexOf() then gives -1, so this is meant for complete trace texts.
    return sent.mid(sent.indexOf(CRLF) + 2);
}

} // namespace

TEST(Trace, SwitchAndChannelFilterDecideWhatReachesTheViewer)
{
    DebugScope scope;
    ViewerCopy viewer;
    viewer.use();
    // With the switch on, level 0 lets every channel tried here through (0 and 7), level 3 passes
    // channel 3 but not channel 0, and -1 passes nothing. With the switch off the level does not
    // matter.
    const struct {
        bool mode;
        int level;
        int channel;
        bool sent;
    } cases[] = {
        {false, 0, 0, false}, {true, -1, 0, false}, {true, 3, 0, false},
        {true, 3, 3, true},   {true, 0, 0, true},   {true, 0, 7, true},
    };
    QStringList expected;
    int i = 0;
    for (const auto& c : cases) {
        DebugMode = c.mode;
        DebugLevel = c.level;
        // The number makes each text distinct, so a wrong one getting through shows up in the
        // comparison. The Chinese characters and the line break check that both arrive unchanged.
        const QString text = QStringLiteral("第%1筆\r\nline two").arg(++i);
        TraceText(text, c.channel);
        if (c.sent)
            expected << text;
        else
            EXPECT_EQ(viewer.started(), !expected.isEmpty()) << i; // nothing starts the viewer for a dropped text
    }
    // Read straight after the last send without waiting, so the test counts on a text being
    // recorded by the time TraceText returns.
    const QList<QJsonObject> got = viewer.received();
    ASSERT_EQ(got.size(), expected.size());
    const QString caller = QStringLiteral("[test_services_trace_test]trace_test.TestBody");
    for (qsizetype k = 0; k < got.size(); ++k) {
        const QString text = got[k].value(QStringLiteral("text")).toString();
        EXPECT_EQ(text, caller + CRLF + expected[k]);
        EXPECT_EQ(got[k].value(QStringLiteral("dwData")).toInt(), 0);
        // Counts bytes of UTF-16 including the terminating NUL: a text of 10 units gives 22.
        EXPECT_EQ(got[k].value(QStringLiteral("cbData")).toInt(), (text.size() + 1) * 2);
        EXPECT_TRUE(got[k].value(QStringLiteral("terminated")).toBool());
    }
}

TEST(Trace, ServiceRoutinesTraceTheirArgumentsAndResult)
{
    DebugScope scope;
    ViewerCopy viewer;
    viewer.use();
    DebugMode = true;
    DebugLevel = 0;
    QTemporaryDir dir;
    EXPECT_EQ(StripChar(u"00120"_qs, u'0', 6), u"12"_qs);
    EXPECT_EQ(PadText(u"5"_qs, u"0"_qs, 3, false, false), u"005"_qs);
    EXPECT_EQ(FormatRocDate(u"1150601", u"YYY/M/D"), u"115/6/1"_qs);
    QString encoded;
    Base64FileEnDe(u"abc"_qs, QString(), 0, true, false, encoded);
    EnsureDir(dir.path() + QStringLiteral("/sub"));
    // Tracing stops here, so the last text received is the one from EnsureDir, which the final
    // check relies on.
    DebugMode = false;

    const QStringList texts = viewer.texts();
    QStringList bodies;
    for (const QString& t : texts)
        bodies << body(t);
    // Looked up anywhere in the list, so further traces between these do not matter.
    EXPECT_TRUE(bodies.contains(u"isText := 00120\r\nicChar := 0\r\niiTag  := 6 {1}全部；{2}左；{3}右；{6}兩邊\r\n"
                                u"Result := 12"_qs));
    EXPECT_TRUE(bodies.contains(u"isStr    := 5\r\niiLen    := 3\r\nibRL     := False {True}右；{False}左\r\n"
                                u"ibCutOff := False\r\nResult   := 005"_qs));
    EXPECT_TRUE(bodies.contains(u"isROCDate    := 1150601\r\nisDateFormat := YYY/M/D\r\nResult       := 115/6/1"_qs));
    EXPECT_TRUE(bodies.contains(
        u"isSou  := abc\r\nisDes  := \r\niiEnDe := 0 {0}編碼；{1}解碼\r\niiType := 1 {0}路徑；{1}資料\r\n"
        u"Result := YWJj"_qs));
    // last() must not be called on an empty list, hence the ASSERT.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().startsWith(u"[test_services_trace_test]file_services.EnsureDir\r\nisDir := "_qs))
        << texts.last().toStdString();
}

TEST(Trace, MissingViewerDropsTracesSilently)
{
    DebugScope scope;
    ScriptedUi ui;
    QTemporaryDir dir;
    DebugMode = true;
    DebugLevel = 0;
    DebugViewerPath = dir.path() + QStringLiteral("/no-viewer");
    DebugViewerClass = uniqueName("none");
    TraceText(u"dropped"_qs);
    // A missing viewer must lead neither to an attempt to start a program nor to a message box.
    EXPECT_TRUE(ui.starts.isEmpty());
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_FALSE(SendCopyData(u"x"_qs, DebugViewerClass, QString()));
    // Without a class and a title there is nothing to look up, so the send reports false.
    EXPECT_FALSE(SendCopyData(u"x"_qs, QString(), QString()));
}

TEST(Trace, WindowLookUpOrderAndAViewerThatDoesNotAnswer)
{
    // Viewers that take the connection and never answer: the send gives up and reports false.
    const QString name = uniqueName("silent");
    QLocalServer both, byClass;
    ASSERT_TRUE(both.listen(name + QStringLiteral(".title")));
    ASSERT_TRUE(byClass.listen(name));
    EXPECT_FALSE(SendCopyData(u"x"_qs, name, u"title"_qs));
    // A timeout of 0 only asks whether a connection is already pending. The name made of class and
    // title was tried, and the next line shows that the failed send did not go on to the class
    // alone.
    EXPECT_TRUE(both.waitForNewConnection(0));
    EXPECT_FALSE(byClass.waitForNewConnection(0));
    EXPECT_FALSE(SendCopyData(u"x"_qs, QString(), name)); // the title alone
    EXPECT_TRUE(byClass.waitForNewConnection(0));
}

namespace {

QString todaysLog(const QString& dir)
{
    return dir + QStringLiteral("/a01-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Matches the start of an entry, for example "12/34/56 (12:34:56:0789) #". The text of the entry
// follows directly after the "#".
const QRegularExpression stamp(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\(\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\) #"));

// Today's log of system "a01" in a folder of its own.
class DailyLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysID = u"a01"_qs;
        LogDir = dir.path() + u'/';
    }
    QString log() const { return todaysLog(dir.path()); }

    // Constructed before SetUp() runs, so it saves the settings as they were before the fixture
    // changes them.
    DebugScope scope;
    QTemporaryDir dir;
};

} // namespace

TEST_F(DailyLogTest, NothingWithTheSwitchOffOrWithoutALogFolder)
{
    DebugMode = false;
    AppendDailyLog(u"entry"_qs);
    EXPECT_FALSE(QFile::exists(log()));

    DebugMode = true;
    LogDir.clear();
    const QString before = QDir::currentPath();
    // With an empty LogDir a log would end up under a relative path. Working inside the temporary
    // folder makes such a file visible to the check below.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    AppendDailyLog(u"entry"_qs);
    QDir::setCurrent(before);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(DailyLogTest, FirstEntryOfTheDayAndAMultiLineEntry)
{
    LogDir = dir.path(); // without its "/": the folder is still the folder
    DebugMode = true;
    AppendDailyLog(u"測試"_qs);
    AppendDailyLog(u"甲\r\n乙\nthree"_qs);

    const QByteArray bytes = readAll(log());
    // Code page 950 (Python: "測試".encode("cp950"), "甲乙".encode("cp950")).
    EXPECT_TRUE(bytes.contains("#\xB4\xFA\xB8\xD5\r\n"));
    EXPECT_TRUE(bytes.contains("#\xA5\xD2\r\n\xA4\x41\r\nthree\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    const QStringList lines = QString::fromLatin1(bytes).split(CRLF);
    ASSERT_EQ(lines.size(), 6); // five lines and the empty text after the last CR LF
    EXPECT_EQ(lines[0], u"<!--OS:"_qs + GetOSVersionText(1) + u"-->"_qs);
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch());
    EXPECT_TRUE(stamp.match(lines[2]).hasMatch());
    EXPECT_FALSE(stamp.match(lines[3]).hasMatch());
    EXPECT_EQ(lines[4], u"three"_qs);
}

TEST_F(DailyLogTest, AnExistingFileKeepsItsEncoding)
{
    DebugMode = true;
    // The start of the file decides the encoding: EF BB BF gives UTF-8, FF FE gives little-endian
    // UTF-16, anything else code page 950. The UTF-16 values need explicit lengths because they
    // contain NUL bytes.
    const struct {
        QByteArray existing;
        QByteArray entryEnd; // how the entry "測試" ends up after it
        QByteArray separator;
    } cases[] = {
        {"\xEF\xBB\xBFold", "#\xE6\xB8\xAC\xE8\xA9\xA6\r\n", "old\r\n"}, // no line end: one is added
        {QByteArray("\xFF\xFEo\0\r\0\n\0", 8), QByteArray("#\0\x2C\x6E\x66\x8A\r\0\n\0", 10),
         QByteArray("o\0\r\0\n\0", 6)},
        {"ansi\r\n", "#\xB4\xFA\xB8\xD5\r\n", "ansi\r\n"},
        {"", "#\xB4\xFA\xB8\xD5\r\n", ""}, // an empty file gets no OS line
    };
    for (const auto& c : cases) {
        const QString path = log();
        // All rows use the same path, so the file of the previous row has to go first.
        QFile::remove(path);
        {
            // The block closes the file, so its content is on disk before the entry is appended.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.existing);
        }
        AppendDailyLog(u"測試"_qs);
        const QByteArray bytes = readAll(path);
        EXPECT_TRUE(bytes.startsWith(c.existing.left(c.existing.size() - 2)) || c.existing.isEmpty());
        EXPECT_TRUE(bytes.endsWith(c.entryEnd)) << bytes.toHex().toStdString();
        EXPECT_TRUE(bytes.contains(c.separator));
        EXPECT_FALSE(bytes.contains("OS:"));
    }
}

TEST_F(DailyLogTest, ExceptionsAreReportedWithTheirStackUnderTheSwitchOnly)
{
    StartExceptionTracking();
    DebugMode = false;
    try {
        throw Exception(u"quiet"_qs);
    } catch (const Exception&) {
    }
    EXPECT_FALSE(QFile::exists(log()));

    DebugMode = true;
    try {
        // The report is made when the exception object is created; the catch block adds nothing to
        // it.
        throw Exception(u"boom"_qs);
    } catch (const Exception&) {
    }
    const QStringList lines = QString::fromLatin1(readAll(log())).split(CRLF);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch());
    EXPECT_TRUE(lines[1].endsWith(u"#boom"_qs));
    int frames = 0;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        EXPECT_FALSE(stamp.match(lines[i]).hasMatch()) << i;
        if (lines[i].contains(u"[0x"_qs))
            ++frames;
        // A slash before the "(" would mean that a module is shown with its folder. Slashes after
        // it are accepted.
        EXPECT_FALSE(lines[i].contains(u"/"_qs) && lines[i].indexOf(u'/') < lines[i].indexOf(u'(')) << "module name";
    }
    EXPECT_GT(frames, 0);

    // A log that cannot be written fails inside the notifier without a report of its own failure.
    LogDir = log() + u'/';
    EXPECT_THROW(AppendDailyLog(u"x"_qs), Exception);
    EXPECT_NO_THROW(Exception(u"again"_qs));
    // Tracking applies to the whole process and would otherwise go on into the tests that follow.
    StopExceptionTracking();
}
