// The start-up sequence in-process: the scripted Ui answers its boxes and records the launcher's
// start, the message loop is the test's own, over a temporary program tree and registry file.
#include "support/gui_app.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include "crypto/encrypt.h"
#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"
#include "reports/barcode.h"
#include "services/message_catalogue.h"
#include "services/roc_dates.h"
#include "services/startup_settings.h"
#include "shell/launcher.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/version_dialog.h"
#include "upload/tax_com.h"
#include "upload/upload_ctrls.h"
#include "upload/upload_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using namespace Qt::StringLiterals;

const QString kLaunch = u"LeadingSuccess"_s;

QString password()
{
    return QString::fromUtf8(settings::DataFilePasswordSetting);
}

// Encrypts a catalogue CSV text into a data file as the build does.
void writeTable(const QString& path, const QByteArray& csv)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.csv"_s);
    test::writeFile(plain, csv);
    TEncrypt e;
    e.Tax = TTaxType::Ruj;
    e.PW = password();
    e.FileSource = plain;
    e.FileDestination = path;
    e.Encrypt();
}

// The catalogue a data file holds, as id -> text.
QMap<QString, QString> readTable(const QString& path)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.csv"_s);
    TEncrypt e;
    e.Tax = TTaxType::Ruj;
    e.PW = password();
    e.FileSource = path;
    e.FileDestination = plain;
    e.Decrypt();
    TMessagesManager catalogue;
    catalogue.LoadFromCSVFile(plain, TextEncoding::Utf8);
    QMap<QString, QString> out;
    for (int i = 0; i < catalogue.MsgItems().Count(); ++i) {
        const TMessageItem& item = catalogue.MsgItems().GetItems(i);
        out.insert(item.MsgID(), catalogue.GetMsgText(item.MsgID()));
    }
    return out;
}

QString zlibCrc(const QByteArray& bytes)
{
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return QString::number(crc, 16).toUpper().rightJustified(8, u'0');
}

// Every file below the folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> out;
    for (const QString& f : test::filesBelow(root))
        out.insert(f, test::readFile(f));
    return out;
}

// "parent/element=text" of every element of the file, in document order (attributes as "@name=").
QStringList elementsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {u"<missing>"_s};
    QXmlStreamReader r(&file);
    QStringList stack, out, texts;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            stack << r.name().toString();
            out << stack.join(u'/');
            texts << QString();
        } else if (r.isCharacters() && !r.isWhitespace() && !texts.isEmpty()) {
            texts.last() += r.text();
        } else if (r.isEndElement()) {
            const qsizetype at = out.lastIndexOf(stack.join(u'/'));
            if (!texts.last().isEmpty())
                out[at] += u'=' + texts.last();
            texts.removeLast();
            stack.removeLast();
        }
    }
    if (r.hasError())
        return {r.errorString()};
    return out;
}

using test::ProxyEnvironment;

// The message loop of a run that must end before the main window opens.
int noMainWindow()
{
    ADD_FAILURE() << "the main window opened";
    return 0;
}

// A program tree with an empty library list, the built table of messages and settings, a launcher
// in Q/LIB, a registry file of its own and no proxy in the environment.
class Startup : public ::testing::Test {
protected:
    Startup()
    {
        Registry::setFileName(registryDir.filePath(u"Zemtra.ini"_s));
        test::writeFile(P + u"Dlist.dat"_s, {});
        QFile::copy(test::builtDataFile(u"a01.dat"_s), P + u"a01.dat"_s);
        test::writeFile(Q + u"LIB/Leading.exe"_s, "#!/bin/sh\n");
        QFile::setPermissions(Q + u"LIB/Leading.exe"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetTodaySource([] { return QDate(2026, 12, 26); });
    }
    ~Startup() override
    {
        SetTodaySource({});
        Registry::setFileName({});
    }

    int run(const QStringList& extra = {}, std::function<int()> loop = {})
    {
        return RunStartupSequence(QStringList{P + u"Kalbrin"_s} + extra, {.runMessageLoop = std::move(loop)});
    }
    QString taxXml() const { return Q + u"Temp/TAX.xml"_s; }
    QStringList boxTexts() const
    {
        QStringList out;
        for (const ScriptedUi::Box& b : ui.boxes)
            out << b.title + u'|' + b.text;
        return out;
    }

    ProxyEnvironment env;
    QTemporaryDir registryDir;
    test::ProgramTree tree;
    ScriptedUi ui;
    const QString P = tree.paths().programDir;
    const QString Q = tree.paths().parentDir;
    const QString R = tree.paths().grandparentDir;
};

TEST_F(Startup, HandsOverToTheLauncherWithTheLauncherFile)
{
    test::writeFile(P + u"LeadingXML.exe"_s, "stale");
    Registry::writeString(u"Software\\Zemtra\\qel"_s, u"ProxyServer"_s, u"proxy.example:8080"_s);
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(ui.boxes.isEmpty()) << boxTexts().join(u'\n').toStdString();
    ASSERT_EQ(ui.starts.size(), 1);
    EXPECT_EQ(ui.starts[0].program, P + u"LeadingXML.exe"_s);
    EXPECT_EQ(ui.starts[0].arguments, QStringList{taxXml()});
    EXPECT_FALSE(ui.starts[0].wait);
    // A fresh copy of the launcher, not the stale one.
    EXPECT_EQ(test::readFile(P + u"LeadingXML.exe"_s), QByteArray("#!/bin/sh\n"));
    EXPECT_TRUE(QFileInfo(P + u"LeadingXML.exe"_s).isExecutable());

    QString fourth = R;
    for (int i = 0; i < 2; ++i)
        fourth = QFileInfo(fourth.chopped(1)).path() + u'/';
    const QString title = QString::fromUtf8(settings::ProgramFullTitle);
    const QStringList expected = {
        u"TAXLeading"_s,
        u"TAXLeading/SysInfo"_s,
        u"TAXLeading/SysInfo/ID=a01"_s,
        u"TAXLeading/SysInfo/ChineseName="_s + title,
        u"TAXLeading/SysInfo/Version=115.00"_s,
        u"TAXLeading/SysInfo/VerDate=1150415"_s,
        u"TAXLeading/SysInfo/ExePath="_s + P,
        u"TAXLeading/SysInfo/ExeName=Kalbrin.exe"_s,
        u"TAXLeading/SysInfo/DocPath="_s + fourth,
        u"TAXLeading/SysInfo/DBPath="_s + Q + u"DB/"_s,
        u"TAXLeading/SysInfo/LibPath="_s + R + u"LIB/"_s,
        u"TAXLeading/SysInfo/Debug=false"_s,
        u"TAXLeading/SysUpdate"_s,
        u"TAXLeading/SysUpdate/UpdateURL="_s + QString::fromUtf8(settings::OffSeasonServerAddress) +
            u"/ruj/servleta01update?ver=115.00&verdate=1150415"_s,
        u"TAXLeading/SysUpdate/ProxyServer=proxy.example:8080"_s,
        u"TAXLeading/SysUpdate/HTTPResultType=2"_s,
        u"TAXLeading/SysUpdate/QuestionTag=true"_s,
    };
    EXPECT_EQ(elementsOf(taxXml()), expected);
    EXPECT_TRUE(test::readFile(taxXml()).contains("ver=115.00&amp;verdate=1150415"));
}

TEST_F(Startup, ALauncherThatCannotBeCopiedOrStartedIsNamed)
{
    struct Row {
        const char* name;
        bool launcherThere;
        bool startWorks;
        const char* named; // below the tree
    };
    const Row rows[] = {{"no launcher in LIB", false, true, "Qel/LIB/Leading.exe"},
                        {"the copy does not start", true, false, "Qel/A01/LeadingXML.exe"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.boxes.clear();
        ui.starts.clear();
        test::writeFile(P + u"LeadingXML.exe"_s, "stale");
        if (row.launcherThere)
            test::writeFile(Q + u"LIB/Leading.exe"_s, "#!/bin/sh\n");
        else
            QFile::remove(Q + u"LIB/Leading.exe"_s);
        ui.startResult = row.startWorks;
        EXPECT_EQ(run(), 0);
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text,
                  u"無法啟動更新程式：\r\n"_s + tree.root() + u"Kalbrin/"_s + QString::fromLatin1(row.named));
        EXPECT_EQ(ui.starts.size(), row.launcherThere ? 1 : 0);
        // The stale copy never stays behind to be started in place of the launcher.
        EXPECT_EQ(QFile::exists(P + u"LeadingXML.exe"_s), row.launcherThere);
        EXPECT_TRUE(QFile::exists(taxXml()));
    }
}

TEST_F(Startup, AProgramFolderThatCannotBeWrittenIsNamedWhenTheLauncherCopyFails)
{
    // The launcher in LIB is there to be read; the copy's write in the program folder fails. A
    // first run records the program's version in the table, so the second need not write it.
    ASSERT_EQ(run(), 0);
    ui.starts.clear();
    ASSERT_TRUE(QFile::remove(P + u"LeadingXML.exe"_s));
    const test::WriteProtected folder(P);
    if (!folder.ok())
        GTEST_SKIP() << "the program folder cannot be write-protected here";
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(ui.boxes.size(), 1) << boxTexts().join(u'\n').toStdString();
    EXPECT_EQ(ui.boxes[0].text, u"無法啟動更新程式：\r\n"_s + P + u"LeadingXML.exe"_s);
    EXPECT_TRUE(ui.starts.isEmpty());
}

TEST_F(Startup, AnOutdatedTableThatCannotBeRewrittenStopsTheStartUpInTheProgramsWords)
{
    QFile::remove(P + u"a01.dat"_s);
    writeTable(P + u"a01.dat"_s, "\"TAXVERSION\",\"115.00\"\n\"TAXVERDATE\",\"1150101\"\n");
    const QByteArray before = test::readFile(P + u"a01.dat"_s);
    const test::WriteProtected folder(P);
    if (!folder.ok())
        GTEST_SKIP() << "the program folder cannot be write-protected here";
    EXPECT_EQ(run({kLaunch}, noMainWindow), 1);
    ASSERT_EQ(ui.boxes.size(), 1) << boxTexts().join(u'\n').toStdString();
    EXPECT_EQ(ui.boxes[0].icon, Ui::Icon::Error);
    EXPECT_EQ(ui.boxes[0].text, u"無法寫入檔案:"_s + P + u"a01.dat"_s);
    EXPECT_EQ(test::readFile(P + u"a01.dat"_s), before);
    EXPECT_TRUE(test::filesBelow(Q + u"Temp"_s).isEmpty());
}

TEST_F(Startup, WithLeadingSuccessOpensTheMainWindowAndDeletesTheLauncherCopy)
{
    test::writeFile(P + u"LeadingXML.exe"_s, "copy");
    bool looped = false;
    const int rc = run({kLaunch}, [&] {
        looped = true;
        EXPECT_NE(QelVerifyForm, nullptr);
        EXPECT_TRUE(QelVerifyForm && QelVerifyForm->isVisible());
        EXPECT_NE(frmVeriVersion.data(), nullptr);
        EXPECT_NE(frmPrintProgress.data(), nullptr);
        EXPECT_EQ(frmPrintProgress ? frmPrintProgress->windowTitle() : QString(), u"列表進度"_s);
        EXPECT_FALSE(QFile::exists(P + u"LeadingXML.exe"_s));
        // The program's title is the main window's caption and the application's title, and no
        // display name is set that Qt would append to every dialog's and box's title.
        const QString title = QString::fromUtf8(settings::ProgramFullTitle);
        EXPECT_EQ(QelVerifyForm ? QelVerifyForm->windowTitle() : QString(), title);
        EXPECT_EQ(ApplicationTitle(), title);
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        ShowDefaultErrorBox(std::runtime_error("escaped"));
        EXPECT_EQ(ui.boxes.value(0).title, title);
        ui.boxes.clear();
        return 7;
    });
    EXPECT_TRUE(looped);
    EXPECT_EQ(rc, 7);
    EXPECT_TRUE(ui.starts.isEmpty());
    EXPECT_FALSE(QFile::exists(taxXml()));
    EXPECT_EQ(QelVerifyForm, nullptr);
    const QString log = AnsiCodec::decode(test::readFile(Q + u"ActionQK.Log"_s));
    EXPECT_TRUE(
        log.contains(u"執行版次: "_s + QString::fromUtf8(settings::ProgramFullTitle) + u" - 第 115.00 1150415"_s))
        << log.toStdString();
}

// The components of the two data modules as the start-up makes them, read back through the
// modules' globals while the main window is up; the dialogs answer through the Ui seam and the
// report layer draws the module's barcode as it is set.
TEST_F(Startup, TheDataModulesCarryTheirComponentsWithTheirSettings)
{
    const auto yes = [](bool b) { return b ? u"true"_s : u"false"_s; };
    const auto number = [](qint64 n) { return QString::number(n); };
    QList<std::pair<QString, QString>> got;
    QList<std::pair<QString, QString>> expected;
    const auto row = [&](const QString& name, const QString& value, const QString& wanted) {
        got.append({name, value});
        expected.append({name, wanted});
    };
    const int rc = run({kLaunch}, [&] {
        if (!dmTAXCom || !dmUploadCtrls) {
            ADD_FAILURE() << "the data modules are not reachable";
            return 0;
        }
        TdmTAXCom& com = *dmTAXCom;
        TdmUploadCtrls& ctrls = *dmUploadCtrls;
        row(u"HTTPGet.WaitThread"_s, yes(com.HTTPGet.WaitThread), u"true"_s);
        row(u"HTTPGet.UseProxy"_s, yes(com.HTTPGet.UseProxy), u"false"_s);
        row(u"HTTPGet.UseCache"_s, yes(com.HTTPGet.UseCache), u"false"_s);
        row(u"HTTPGet.BinaryData"_s, yes(com.HTTPGet.BinaryData), u"false"_s);
        row(u"HTTPGet.AcceptTypes"_s, com.HTTPGet.AcceptTypes, u"*/*"_s);
        row(u"HTTPGet.Agent"_s, com.HTTPGet.Agent, u"HTTPGet"_s);
        row(u"FileUpload.TimerInterval"_s, number(com.FileUpload.TimerInterval), u"180000"_s);
        row(u"FileUpload.ClientUploadTimeOutOpen"_s, yes(com.FileUpload.ClientUploadTimeOutOpen), u"true"_s);
        row(u"FileUpload.ClientTestTimeOut"_s, number(com.FileUpload.ClientTestTimeOut), u"0"_s);
        row(u"FileUpload.ClientUploadTimeOut"_s, number(com.FileUpload.ClientUploadTimeOut), u"0"_s);
        row(u"INetCheck"_s, com.INetCheck.CheckURLList().join(u' '), QString());
        row(u"INetCheck1"_s, ctrls.INetCheck1.CheckURLList().join(u' '),
            QString::fromUtf8(settings::InternetProbeAddress));
        row(u"UploadIniDir"_s, UploadIniDir, R);

        const TBarcode barcode(com.Barcode);
        row(u"Barcode"_s,
            u"%1 %2 %3 %4"_s.arg(barcode.FontSize).arg(barcode.LineHeight).arg(barcode.LineWidth).arg(barcode.Text),
            u"8 45 1 123456789"_s);
        row(u"Barcode.ShowType"_s, yes(barcode.ShowType == TBarCodeShowType::bcoNone), u"true"_s);
        row(u"Barcode.BarcodeWidth"_s, number(barcode.BarcodeWidth()), u"142"_s);
        QImage image(200, 60, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        barcode.DrawBarcode(painter);
        painter.end();
        row(u"Barcode drawn: bars to row 44, not 45"_s,
            yes(image.pixel(0, 44) == qRgb(0, 0, 0) && image.pixel(0, 45) == qRgb(255, 0, 0)), u"true"_s);
        const TpsBarcode kit(com.psBarcode);
        row(u"psBarcode"_s,
            yes(kit.BarcodeSymbology == TpsBarcodeSymbology::Code39 && kit.CaptionUpper && kit.CaptionBottom),
            u"true"_s);

        const QString chosen = R + u"picked"_s;
        ui.openAnswers = {chosen, chosen, chosen};
        ui.saveAnswers = {chosen};
        ui.folderAnswers = {R};
        row(u"odCert"_s, yes(ctrls.odCert.Execute()) + u' ' + ctrls.odCert.FileName, u"true "_s + chosen + u".cer"_s);
        row(u"odPVK"_s, yes(ctrls.odPVK.Execute()) + u' ' + ctrls.odPVK.FileName, u"true "_s + chosen + u".pvk"_s);
        row(u"OpenDialog"_s, yes(com.OpenDialog.Execute()) + u' ' + com.OpenDialog.FileName, u"true "_s + chosen);
        row(u"SaveDialog1"_s, yes(com.SaveDialog1.Execute()) + u' ' + com.SaveDialog1.FileName, u"true "_s + chosen);
        row(u"SelectDir"_s, yes(com.SelectDir.Execute()) + u' ' + com.SelectDir.Directory, u"true "_s + R);
        row(u"PrintDialog (cancelled)"_s, yes(com.PrintDialog.Execute()) + u' ' + number(com.PrintDialog.Copies),
            u"false 0"_s);
        QStringList shown;
        for (const Ui::FileDialog& d : ui.openDialogs)
            shown << d.filters.join(u';') + u'|' + yes(d.confirmOverwrite);
        for (const Ui::FileDialog& d : ui.saveDialogs)
            shown << d.filters.join(u';') + u'|' + yes(d.confirmOverwrite);
        row(u"dialogs shown"_s, shown.join(u", "_s), u"*.cer (*.cer)|false, *.pvk (*.pvk)|false, |true, |false"_s);
        row(u"print dialogs shown"_s, number(ui.printDialogs.size()), u"1"_s);
        return 0;
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].second, expected[i].second) << got[i].first.toStdString();
}

TEST_F(Startup, ALibraryNotOnTheListOrChangedEndsTheProgramAndNothingChanges)
{
    const QByteArray good = "good library", changed = "changed library";
    test::writeFile(P + u"libgood.so"_s, good);
    test::writeFile(P + u"libchanged.so.1"_s, changed);
    test::writeFile(P + u"libplanted.so"_s, "planted");
    test::writeFile(
        P + u"Dlist.dat"_s,
        (u"libgood.so|"_s + zlibCrc(good) + u"\r\nlibchanged.so.1|"_s + zlibCrc(good) + u"\r\n"_s).toUtf8());
    const QMap<QString, QByteArray> before = snapshot(tree.root());
    EXPECT_EQ(run({kLaunch}, noMainWindow), 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].icon, Ui::Icon::Error);
    EXPECT_EQ(ui.boxes[0].text, u"發生錯誤，檔案來源有問題:\r\n"_s + P + u"libchanged.so.1\r\n"_s + P +
                                    u"libplanted.so\r\n請重新安裝"_s + QString::fromUtf8(settings::ProductFamilyName));
    EXPECT_TRUE(ui.starts.isEmpty());
    // Nothing changes but the log, which names the box.
    QMap<QString, QByteArray> after = snapshot(tree.root());
    const QString log = AnsiCodec::decode(after.take(Q + u"ActionQK.Log"_s));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(log.contains(u" 啟動訊息: 發生錯誤，檔案來源有問題:  "_s + P + u"libchanged.so.1  "_s))
        << log.toStdString();
}

TEST_F(Startup, AMissingOrUnwritableSettingsFolderEndsTheProgram)
{
    AppPaths paths = tree.paths();
    paths.grandparentDir = tree.root() + u"nowhere/"_s;
    setAppPaths(paths);
    EXPECT_EQ(run(), 1);
    setAppPaths(tree.paths());
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, tree.root() + u"nowhere/ 資料夾不存在\r\nUpload.Ini存取失敗"_s);
    EXPECT_TRUE(ui.starts.isEmpty());
    EXPECT_FALSE(QFile::exists(taxXml()));
}

TEST_F(Startup, AnUnwritableSettingsFolderEndsTheProgram)
{
    // A folder whose path leaves no room for a name below it: nothing can be made in it, for root
    // as for anyone else, while the folder itself is there.
    QString deep = tree.root() + u"settings/"_s;
    constexpr qsizetype kLength = 4090; // a path is at most 4095 bytes long
    while (deep.size() < kLength)
        deep += QString(std::min<qsizetype>(200, kLength - deep.size()), u'd') + u'/';
    ASSERT_TRUE(QDir().mkpath(deep)) << deep.size();
    AppPaths paths = tree.paths();
    paths.grandparentDir = deep;
    setAppPaths(paths);
    const int rc = run();
    setAppPaths(tree.paths());
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, deep + u" 資料夾無法建立子資料夾\r\nUpload.Ini存取失敗"_s);
    EXPECT_TRUE(ui.starts.isEmpty());
    EXPECT_FALSE(QFile::exists(taxXml()));
}

TEST_F(Startup, TheProxyReachesTheSettingsFileAndComesBack)
{
    struct Row {
        const char* name;
        const char* registry; // null: none
        const char* environment;
        const char* host;
        const char* port;
    };
    const Row rows[] = {
        {"the registry's value", "proxy.example:8080", nullptr, "proxy.example", "8080"},
        {"the environment's proxy", nullptr, "http://user:secret@envproxy.example:3128/", "envproxy.example", "3128"},
        {"a host without a port", "hostonly.example", nullptr, "hostonly.example", ""},
        // Without a proxy the file keeps the last one found.
        {"none", nullptr, nullptr, "hostonly.example", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.starts.clear();
        Registry::writeString(u"Software\\Zemtra\\qel"_s, u"ProxyServer"_s,
                              row.registry ? QString::fromLatin1(row.registry) : QString());
        if (row.environment)
            qputenv("https_proxy", row.environment);
        else
            qunsetenv("https_proxy");
        ASSERT_EQ(run(), 0);
        const TProfileIni ini(R, u"UpLoad.Ini"_s);
        EXPECT_EQ(ini.ReadString(u"SSL"_s, u"PROXY_IP"_s, u"-"_s), QString::fromLatin1(row.host));
        EXPECT_EQ(ini.ReadString(u"SSL"_s, u"PROXY_PORT"_s, u"-"_s), QString::fromLatin1(row.port));
        EXPECT_EQ(ProxyHost, QString::fromLatin1(row.host));
        EXPECT_EQ(ProxyPort, QString::fromLatin1(row.port));
        const QString proxyLine = u"TAXLeading/SysUpdate/ProxyServer"_s;
        const QString written =
            *row.port ? proxyLine + u'=' + QString::fromLatin1(row.host) + u':' + QString::fromLatin1(row.port)
                      : proxyLine;
        EXPECT_TRUE(elementsOf(taxXml()).contains(written)) << elementsOf(taxXml()).join(u'\n').toStdString();
        EXPECT_FALSE(test::readFile(R + u"UpLoad.Ini"_s).contains("secret"));
    }
}

TEST_F(Startup, TheTableKeepsTheHighestVersionThatRan)
{
    struct Row {
        const char* name;
        const char* csv; // null: no a01.dat
        bool rewritten;
    };
    const Row rows[] = {
        {"the same version", "\"JCLASS\",\"Viewer\"\n\"TAXVERSION\",\"115.00\"\n\"TAXVERDATE\",\"1150415\"\n", false},
        {"a later version", "\"TAXVERSION\",\"115.01\"\n\"TAXVERDATE\",\"1150101\"\n", false},
        {"the same version of an earlier date", "\"TAXVERSION\",\"115.00\"\n\"TAXVERDATE\",\"1150101\"\n", true},
        {"a version that cannot be compared", "\"TAXVERSION\",\"115.00\"\n", true},
        {"a version that is no number", "\"TAXVERSION\",\"new\"\n\"TAXVERDATE\",\"1150101\"\n", true},
        {"no table", nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(P + u"a01.dat"_s);
        if (row.csv)
            writeTable(P + u"a01.dat"_s, row.csv);
        const QByteArray before = row.csv ? test::readFile(P + u"a01.dat"_s) : QByteArray();
        ASSERT_EQ(run(), 0);
        EXPECT_TRUE(ui.boxes.isEmpty()) << boxTexts().join(u'\n').toStdString();
        const QMap<QString, QString> table = readTable(P + u"a01.dat"_s);
        if (row.rewritten) {
            EXPECT_EQ(table.value(u"TAXVERSION"_s), u"115.00"_s);
            EXPECT_EQ(table.value(u"TAXVERDATE"_s), u"1150415"_s);
            if (!row.csv) {
                EXPECT_EQ(table.keys(), (QStringList{u"TAXVERDATE"_s, u"TAXVERSION"_s}));
            }
        } else {
            EXPECT_EQ(test::readFile(P + u"a01.dat"_s), before);
        }
        // The program reports the version the table records.
        EXPECT_EQ(SysVersion, table.value(u"TAXVERSION"_s));
        EXPECT_EQ(SysVerDate, table.value(u"TAXVERDATE"_s));
        EXPECT_EQ(DebugLevel, -1);
        // No plain copy of the table stays.
        EXPECT_EQ(test::filesBelow(Q + u"Temp"_s), QStringList{taxXml()});
    }
}

TEST_F(Startup, ADamagedTableEndsTheStartUpAndStaysAsItWas)
{
    test::writeFile(P + u"a01.dat"_s, "0123456789abcdef not a container at all");
    const QByteArray before = test::readFile(P + u"a01.dat"_s);
    EXPECT_EQ(run({kLaunch}, noMainWindow), 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].icon, Ui::Icon::Error);
    EXPECT_FALSE(ui.boxes[0].text.isEmpty());
    EXPECT_EQ(test::readFile(P + u"a01.dat"_s), before);
    EXPECT_TRUE(test::filesBelow(Q + u"Temp"_s).isEmpty());
    EXPECT_TRUE(ui.starts.isEmpty());
}

// The settings file and the table of messages sit in folders that another user may share: a link
// planted at their names, to a file of the user's own or to a name where none is yet, is refused
// with the start-up's error and nothing outside changes.
TEST_F(Startup, NoFileIsWrittenThroughALinkAtItsName)
{
    const struct {
        const char* name;
        const char* at; // below the tree's R
        bool dangling;
    } rows[] = {
        {"the settings file", "UpLoad.Ini", false},
        {"the settings file, a link to no file", "UpLoad.Ini", true},
        {"the table of messages", "Qel/A01/a01.dat", false},
    };
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(u"mine.txt"_s);
    qputenv("https_proxy", "http://proxy.example:3128");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ui.boxes.clear();
        ui.starts.clear();
        QFile::remove(outside);
        QByteArray mine;
        if (!row.dangling) {
            // For the table, an old one that start-up would rewrite.
            if (QString::fromLatin1(row.at).endsWith(u"a01.dat"_s))
                writeTable(outside, "\"TAXVERSION\",\"114.00\"\n\"TAXVERDATE\",\"1140101\"\n");
            else
                test::writeFile(outside, "[Mine]\r\nKEY=value\r\n");
            mine = test::readFile(outside);
        }
        const QString link = R + QString::fromLatin1(row.at);
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(outside, link));
        EXPECT_EQ(run(), 1);
        ASSERT_EQ(ui.boxes.size(), 1) << boxTexts().join(u'\n').toStdString();
        EXPECT_EQ(ui.boxes[0].icon, Ui::Icon::Error);
        EXPECT_TRUE(ui.boxes[0].text.contains(link)) << ui.boxes[0].text.toStdString();
        EXPECT_TRUE(ui.starts.isEmpty());
        if (row.dangling)
            EXPECT_FALSE(QFileInfo::exists(outside));
        else
            EXPECT_EQ(test::readFile(outside), mine);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), outside);
        // Nothing but the planted link beside it.
        const QDir folder = QFileInfo(link).dir();
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
        QFile::remove(link);
        QFile::copy(test::builtDataFile(u"a01.dat"_s), P + u"a01.dat"_s);
    }
}

// A settings file is a few hundred bytes: one of 100 MB once held start-up for 14 s and 610 MB. It is
// refused unread with the start-up's error for the settings file.
TEST_F(Startup, AnOversizedSettingsFileEndsTheProgramUnread)
{
    test::writeSparseFile(R + u"UpLoad.Ini"_s, qint64(100) << 20);
    const test::ChildRun child = test::runInChild([&] {
        const int rc = run();
        return QString::number(rc) + u'|' + QString::number(ui.starts.size()) + u'|' + boxTexts().join(u'\n');
    });
    EXPECT_TRUE(child.finished) << child.result.toStdString();
    EXPECT_EQ(child.result, u"1|0|系統異常例外|"_s + R + u" 資料夾存取失敗\r\nUpload.Ini存取失敗"_s);
    EXPECT_LT(child.growthKiB, 16 * 1024);
}

TEST_F(Startup, TheBuiltTableGivesTheTraceSettings)
{
    QString catalogued;
    ASSERT_EQ(run({kLaunch},
                  [&] {
                      catalogued = SysMsgManager ? SysMsgManager->GetMsgText(u"TAXE01"_s) : QString();
                      return 0;
                  }),
              0);
    EXPECT_EQ(catalogued, u"資料夾及檔案處理錯誤"_s);
    // The catalogue went with its data module.
    EXPECT_EQ(SysMsgManager, nullptr);
    EXPECT_EQ(DebugViewerClass, u"KalbrinTraceViewer"_s);
    EXPECT_EQ(DebugLevel, 0);
    EXPECT_FALSE(DebugMode);
    EXPECT_EQ(SysID, u"a01"_s);
    EXPECT_EQ(HelpPageURL, QString::fromUtf8(settings::TaxAuthorityWebAddress) + u"alltax.html?id=4"_s);
}

TEST_F(Startup, TheFilingPeriodChoosesTheServer)
{
    const QString filing = QString::fromUtf8(settings::FilingServerAddress);
    const QString offSeason = QString::fromUtf8(settings::OffSeasonServerAddress);
    struct Row {
        QDate day;
        bool filingPeriod;
    };
    const Row rows[] = {{QDate(2026, 4, 30), false},
                        {QDate(2026, 5, 1), true},
                        {QDate(2026, 6, 1), true},
                        {QDate(2026, 6, 2), false},
                        {QDate(2025, 5, 15), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.day.toString(Qt::ISODate).toStdString());
        SetTodaySource([day = row.day] { return day; });
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(ServerBaseURL, row.filingPeriod ? filing : offSeason);
        EXPECT_EQ(UpdateServiceURL,
                  row.filingPeriod ? filing + u"/qel/servleta01update?"_s : offSeason + u"/ruj/servleta01update?"_s);
    }
}

TEST_F(Startup, TheSharedTempFolderIsResetWithoutFollowingLinks)
{
    QTemporaryDir outside;
    test::writeFile(outside.filePath(u"keep.txt"_s), "keep");
    test::writeFile(Q + u"Temp/old.txt"_s, "old");
    ASSERT_TRUE(QFile::link(outside.path(), Q + u"Temp/link"_s));
    EXPECT_FALSE(ResetSharedTempFolder(P + u"Temp/"_s));
    EXPECT_FALSE(ResetSharedTempFolder(outside.path() + u'/'));
    EXPECT_TRUE(QFile::exists(Q + u"Temp/old.txt"_s));
    ASSERT_TRUE(ResetSharedTempFolder(Q + u"Temp/"_s));
    EXPECT_TRUE(QFileInfo(Q + u"Temp"_s).isDir());
    EXPECT_TRUE(test::filesBelow(Q + u"Temp"_s).isEmpty());
    EXPECT_EQ(QFileInfo(Q + u"Temp"_s).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(test::readFile(outside.filePath(u"keep.txt"_s)), QByteArray("keep"));
}

TEST_F(Startup, FilesTheResetCannotRemoveAreLoggedAndTheStartGoesOn)
{
    // Ten files no one may remove (root's leftovers after a run under sudo, say).
    QStringList stuck;
    std::vector<std::unique_ptr<test::WriteProtected>> protect;
    for (int i = 0; i < 10; ++i) {
        stuck << Q + u"Temp/"_s + (i < 5 ? u""_s : u"sub/"_s) + u"left%1.tmp"_s.arg(i);
        test::writeFile(stuck.last(), "stays");
        protect.push_back(std::make_unique<test::WriteProtected>(stuck.last()));
    }
    if (!test::runningAsRoot() || !protect.front()->ok())
        GTEST_SKIP() << "files that root cannot remove are not to be had here";
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(ui.boxes.isEmpty()) << boxTexts().join(u'\n').toStdString();
    EXPECT_EQ(ui.starts.size(), 1);
    EXPECT_TRUE(QFile::exists(taxXml()));
    QStringList logged;
    for (const QString& line : AnsiCodec::decode(test::readFile(Q + u"ActionQK.Log"_s)).split(u"\r\n"_s)) {
        const qsizetype at = line.indexOf(u" 暫存資料夾無法清除: "_s);
        if (at >= 0)
            logged << line.mid(at + 12);
    }
    logged.sort();
    stuck.sort();
    EXPECT_EQ(logged, stuck);
}

TEST(LauncherFile, ListsAddAndInsertItemsWithTheirAttributes)
{
    TXMLDocument doc;
    const TXMLTAXLeadingType leading = GetTAXLeading(doc);
    const TXMLChkDirAuthList dirs = leading.ChkDirAuthList();
    dirs.Add(true, u"/b"_s);
    dirs.Insert(0).SetDirPath(u"/a"_s);
    dirs.Add().SetFatalErr(false);
    ASSERT_EQ(dirs.Count(), 3);
    EXPECT_EQ(dirs.Items(0).DirPath(), u"/a"_s);
    EXPECT_TRUE(dirs.Items(1).FatalErr());
    EXPECT_FALSE(dirs.Items(2).FatalErr());
    EXPECT_THROW(dirs.Items(3), ListIndexError);
    leading.ChkCompVerList().Add(false, u"comp"_s, u"1.0"_s, u"/c"_s);
    leading.SetPorxyServer().SetRegPath(u"Software\\x"_s);
    leading.SysInfo().SetDebug(true);
    const QByteArray xml = doc.XML();
    TXMLDocument back;
    back.SetXML(QString::fromUtf8(xml));
    const TXMLTAXLeadingType read = GetTAXLeading(back);
    EXPECT_TRUE(read.SysInfo().Debug());
    EXPECT_EQ(read.ChkCompVerList().Items(0).CompVer(), u"1.0"_s);
    EXPECT_EQ(read.SetPorxyServer().RegPath(), u"Software\\x"_s);
    EXPECT_TRUE(xml.contains("<SetPorxyServer>"));
    EXPECT_TRUE(xml.contains("<ChkDirAuth FatalErr=\"true\" DirPath=\"/b\"/>"));
    // Another document element is not a launcher file.
    back.SetXML(u"<TAX/>"_s);
    EXPECT_THROW(GetTAXLeading(back), Exception);
}

TEST(LauncherFile, TheFourthAncestorStopsAtTheRoot)
{
    EXPECT_EQ(FourthAncestorFolder(u"/a/b/c/d/"_s), u"/"_s);
    EXPECT_EQ(FourthAncestorFolder(u"/a/b/c/d/e/f"_s), u"/a/b/"_s);
    EXPECT_EQ(FourthAncestorFolder(u"/a/"_s), u"/"_s);
    EXPECT_EQ(FourthAncestorFolder(u"/my folder/x/y/z/w/"_s), u"/my folder/"_s);
}

} // namespace
} // namespace kalbrin
