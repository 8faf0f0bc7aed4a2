#include "shell/startup.h"

#include "checks/page_data_module.h"
#include "checks/page_helpers.h"
#include "checks/verify_pipeline.h"
#include "crypto/crypto_errors.h"
#include "kalbrin/build_settings.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "platform/profile_ini.h"
#include "platform/run_locks.h"
#include "platform/text_files.h"
#include "platform/ui.h"
#include "reports/error_list_report.h"
#include "services/action_log.h"
#include "services/file_services.h"
#include "services/message_boxes.h"
#include "services/message_catalogue.h"
#include "services/roc_dates.h"
#include "services/startup_settings.h"
#include "services/system_info.h"
#include "services/text_helpers.h"
#include "shell/dll_whitelist.h"
#include "shell/error_list_dialog.h"
#include "shell/launcher.h"
#include "shell/main_window.h"
#include "shell/shell_support.h"
#include "shell/verify_dialogs.h"
#include "shell/verify_printer.h"
#include "shell/version_dialog.h"
#include "upload/file_crypt.h"
#include "upload/tax_com.h"
#include "upload/upload_ctrls.h"
#include "upload/upload_settings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <memory>
#include <optional>

namespace kalbrin {

QPointer<TfrmPrintProgress> frmPrintProgress;

TfrmPrintProgress::TfrmPrintProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrintProgress"));
    setWindowTitle(QStringLiteral("列表進度"));
}

namespace {

QString settingText(const char* value)
{
    return QString::fromUtf8(value);
}

QString dataFilePassword()
{
    return settingText(settings::DataFilePasswordSetting);
}

// A folder of this start's own below TempDir for the table's plain copies, removed with them when
// the scope ends, however it ends: two starts at once never read or remove each other's copies.
struct PlainCopies {
    const QString folder = privatefiles::makePrivateFolder(TempDir, QStringLiteral("start-"));
    ~PlainCopies() { privatefiles::removeTree(folder); }
};

// Runs a step of the table's decryption or encryption. The cipher's file errors speak the
// toolkit's English; the start-up says them in its own words, naming the file that failed.
template <class Step> void tableStep(const QString& read, const QString& written, Step step)
{
    try {
        step();
    } catch (const EFOpenError&) {
        throw Exception(QStringLiteral("無法讀取檔案:") + read);
    } catch (const EFCreateError&) {
        throw FileWriteError(QStringLiteral("無法寫入檔案:") + written);
    }
}

// True when the recorded version splits, as the comparison reads it, into exactly the three
// numbers "major.minor date"; anything else counts as no record.
bool comparableVersion(const QString& version, const QString& date)
{
    // The blank has to separate as well as the dot: version 1.00 with date 1141221 gives the
    // fields 1, 00 and 1141221. An empty version leaves fewer than three.
    const QStringList fields = SplitDelimitedText(QString(version + u' ' + date), u'.');
    if (fields.size() != 3)
        return false;
    for (const QString& field : fields) {
        // An empty field would pass the digit loop below without a single test, so it is refused
        // here.
        if (field.isEmpty())
            return false;
        for (QChar c : field)
            if (c < u'0' || c > u'9')
                return false;
    }
    return true;
}

// The Ui while the start-up runs: every box also goes to the action log, so that a start that
// stopped at one can be told from the log. Everything else is the Ui's own.
class BoxLoggingUi final : public Ui {
public:
    explicit BoxLoggingUi(Ui& inner) : inner_(inner) {}
    Button messageBox(Icon icon, const QString& title, const QString& text, int buttons) override
    {
        // The log's own failure shows a box too: that one is not logged again.
        if (!logging_) {
            logging_ = true;
            WriteActionLog(QStringLiteral("啟動訊息: ") + text);
            logging_ = false;
        }
        return inner_.messageBox(icon, title, text, buttons);
    }
    QString getOpenFileName(const FileDialog& dialog) override { return inner_.getOpenFileName(dialog); }
    QString getSaveFileName(const FileDialog& dialog) override { return inner_.getSaveFileName(dialog); }
    QString getExistingDirectory(const FileDialog& dialog) override { return inner_.getExistingDirectory(dialog); }
    bool printDialog(PrintSetup& setup) override { return inner_.printDialog(setup); }
    bool shellOpen(const QString& target) override { return inner_.shellOpen(target); }
    bool startProgram(const QString& program, const QStringList& arguments, bool wait) override
    {
        return inner_.startProgram(program, arguments, wait);
    }
    void processEvents() override { inner_.processEvents(); }
    QStringList printerNames() override { return inner_.printerNames(); }
    bool runWork(const std::function<void(WorkProgress&)>& work) override { return inner_.runWork(work); }

private:
    Ui& inner_;
    bool logging_ = false;
};

// Puts the box-logging Ui in place until it goes, or until the main window's loop starts.
class StartupUi {
public:
    StartupUi() : inner_(ui()), logging_(inner_) { setUi(&logging_); }
    ~StartupUi() { end(); }
    StartupUi(const StartupUi&) = delete;
    StartupUi& operator=(const StartupUi&) = delete;
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        setUi(&inner_);
    }

private:
    Ui& inner_;
    BoxLoggingUi logging_;
    bool ended_ = false;
};

// The data modules and the windows of one run, freed in the reverse order of their making.
struct RunObjects {
    std::optional<SharedUseLock> tempInUse; // held to the end of the run
    std::unique_ptr<TdmAllPages> pages;
    std::unique_ptr<TdmTAXCom> taxCom;
    std::unique_ptr<TdmUploadCtrls> uploadCtrls;
    std::unique_ptr<TQelVerifyForm> mainWindow;

    ~RunObjects()
    {
        // The dialogs go while the window that owns them still exists. Each global pointer is
        // cleared after its object is gone, so it still points somewhere while the destructor
        // runs.
        if (mainWindow) {
            FreeVerifyDialogs();
            mainWindow.reset();
            QelVerifyForm = nullptr;
        }
        uploadCtrls.reset();
        dmUploadCtrls = nullptr;
        taxCom.reset();
        dmTAXCom = nullptr;
        // This object belongs to a global and not to a member, so it has to be released by hand at
        // its place in the order, before the pages it was made after.
        QRVeriErrLst.reset();
        pages.reset();
    }
};

int mainBlock(const QStringList& arguments, const StartupHooks& hooks, RunObjects& run, StartupUi& startupUi)
{
    const AppPaths& paths = appPaths();
    QString programFolder = paths.programDir;
    programFolder.chop(1);
    if (!CheckDllWhitelist(programFolder, paths.programDir + QStringLiteral("Dlist.dat")))
        return 1;
    FilingPeriodEnd = settingText(settings::FilingPeriodEndSetting);
    if (!LoadProxySettings())
        return 1;
    SetApplicationTitle(settingText(settings::ProgramFullTitle));

    run.pages = std::make_unique<TdmAllPages>();
    QRVeriErrLst = std::make_unique<TQRVeriErrLst>();
    run.taxCom = std::make_unique<TdmTAXCom>();
    dmTAXCom = run.taxCom.get();
    run.uploadCtrls = std::make_unique<TdmUploadCtrls>();
    dmUploadCtrls = run.uploadCtrls.get();

    // Every running copy of the program holds the Temp folder's lock shared, the start that
    // hands over to the launcher passing its hold on to it: only a copy that runs alone resets
    // the folder, and never does one clear what another is using (the launcher file its
    // launcher is yet to read, say).
    SharedUseLock& tempInUse = run.tempInUse.emplace(paths.parentDir + QStringLiteral(".Temp.lock"));
    if (tempInUse.tryAlone())
        ResetSharedTempFolder(paths.parentDir + QStringLiteral("Temp/"));
    tempInUse.share();
    TempDir = paths.parentDir + QStringLiteral("Temp/");
    SweepLeftWorkFolders();
    DebugMode = false;
    InitStartupGlobals();

    if (arguments.value(1) != QStringLiteral("LeadingSuccess")) {
        tempInUse.passOn();
        RunLeadingLauncher();
        return 0;
    }
    // The main window first, so it is the application's main form; then the dialogs it uses.
    run.mainWindow = std::make_unique<TQelVerifyForm>();
    QelVerifyForm = run.mainWindow.get();
    frmVeriVersion = new TfrmVeriVersion(run.mainWindow.get());
    frmErrorDialog = new TfrmErrorDialog(run.mainWindow.get());
    frmPrintProgress = new TfrmPrintProgress(run.mainWindow.get());
    CreateVerifyDialogs(run.mainWindow.get());
    VerifyPrinter = new TVerifyPrinter(run.mainWindow.get());
    {
        const ExclusiveLock copying(LauncherCopyLock());
        ForceDeleteFile(paths.programDir + QStringLiteral("LeadingXML.exe"));
    }
    run.mainWindow->showMaximized();
    startupUi.end();
    return hooks.runMessageLoop ? hooks.runMessageLoop() : 0;
}

QString applicationTitle;

} // namespace

QString ApplicationTitle()
{
    return applicationTitle.isEmpty() ? QCoreApplication::applicationName() : applicationTitle;
}

void SetApplicationTitle(const QString& title)
{
    applicationTitle = title;
}

void ShowDefaultErrorBox(const std::exception& error)
{
    const auto* own = dynamic_cast<const Exception*>(&error);
    ui().messageBox(Ui::Icon::Error, ApplicationTitle(), own ? own->message() : QString::fromUtf8(error.what()),
                    Ui::Ok);
}

int RunStartupSequence(const QStringList& arguments, const StartupHooks& hooks)
{
    StartupUi startupUi;
    RunObjects run;
    try {
        return mainBlock(arguments, hooks, run, startupUi);
    } catch (const std::exception& e) {
        ShowDefaultErrorBox(e);
    }
    return 1;
}

bool LoadProxySettings()
{
    const QString folder = appPaths().grandparentDir;
    const int access = CheckDirWritable(folder);
    if (access < -1) {
        ShowDirAccessError(folder, QStringLiteral("Upload.Ini"), access);
        return false;
    }
    TProfileIni ini(folder, QString::fromUtf16(UploadIniName));
    try {
        const QString proxy = GetProxyServer(QStringLiteral("qel"));
        if (!DelphiTrim(proxy).isEmpty()) {
            const QStringList parts = SplitDelimitedText(proxy, u':');
            // A host without a port leaves the port empty.
            ini.WriteString(QStringLiteral("SSL"), QStringLiteral("PROXY_IP"), parts.value(0));
            ini.WriteString(QStringLiteral("SSL"), QStringLiteral("PROXY_PORT"), parts.value(1));
        }
        ProxyHost = ini.ReadString(QStringLiteral("SSL"), QStringLiteral("PROXY_IP"), QString());
        ProxyPort = ini.ReadString(QStringLiteral("SSL"), QStringLiteral("PROXY_PORT"), QString());
    } catch (const FileTooLargeError&) {
        // Far larger than a settings file can be: refused unread with the settings file's box.
        ShowDirAccessError(folder, QStringLiteral("Upload.Ini"), -3);
        return false;
    }
    return true;
}

bool ResetSharedTempFolder(const QString& folder)
{
    const QString parent = appPaths().parentDir;
    if (parent.isEmpty() || parent == QStringLiteral("/") || folder != parent + QStringLiteral("Temp/"))
        return false;
    // What the program may not remove (root's files after one run under sudo, another user's
    // folder) stays and is named in the log, and the start goes on; only a busy file is tried
    // again, within about two seconds for the whole reset.
    for (const QString& left : RemoveFolderTreeWithin(folder, std::chrono::seconds(2)))
        WriteActionLog(QStringLiteral("暫存資料夾無法清除: ") + left);
    CreateDirTree(folder);
    // It holds plain working copies of the data files: the owner's only.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

void ChooseServerAddresses(const QString& today)
{
    // The dates are compared as text. That agrees with the calendar as long as they all have seven
    // digits: "1140531" sorts after "1140501".
    if (today >= settingText(settings::FilingPeriodStart) && FilingPeriodEnd >= today) {
        ServerBaseURL = settingText(settings::FilingServerAddress);
        UpdateServiceURL = ServerBaseURL + QStringLiteral("/qel/servleta01update?");
    } else {
        ServerBaseURL = settingText(settings::OffSeasonServerAddress);
        UpdateServiceURL = ServerBaseURL + QStringLiteral("/ruj/servleta01update?");
    }
}

void InitStartupGlobals()
{
    SetFolderSettings();
    TempDir = appPaths().parentDir + QStringLiteral("Temp/");
    CreateDirTree(TempDir);
    TMessagesManager& catalogue = dmTAXCom->MsgManager;
    SysMsgManager = &catalogue;

    const QString table = ProgramDir + QStringLiteral("a01.dat");
    const PlainCopies copies;
    if (QFile::exists(table)) {
        const QString plain = copies.folder + QStringLiteral("Tmp.dat");
        tableStep(table, plain,
                  [&] { CryptFileEnDe(table, plain, dataFilePassword(), TTaxType::Ruj, TCryptMode::Decrypt); });
        catalogue.LoadFromCSVFile(plain, TextEncoding::Utf8);
    }
    DebugViewerClass = catalogue.GetMsgText(QStringLiteral("JCLASS"));
    DebugViewerPath = catalogue.GetMsgText(QStringLiteral("JPATH"));
    DebugLevel = DelphiStrToIntDef(catalogue.GetMsgText(QStringLiteral("DELEVEL")), -1);

    SysVersion = ProgramVersionText();
    SysVerDate = ProgramVersionDate();
    const QString recordedVersion = catalogue.GetMsgText(QStringLiteral("TAXVERSION"));
    const QString recordedDate = catalogue.GetMsgText(QStringLiteral("TAXVERDATE"));
    const bool keep =
        comparableVersion(recordedVersion, recordedDate) &&
        CompareVersion(QString(SysVersion + u' ' + SysVerDate), QString(recordedVersion + u' ' + recordedDate)) <= 0;
    if (!keep) {
        catalogue.SetMsgText(QStringLiteral("TAXVERSION"), SysVersion);
        catalogue.SetMsgText(QStringLiteral("TAXVERDATE"), SysVerDate);
        const QString plain = copies.folder + QStringLiteral("a01.csv");
        catalogue.SaveToCSVFile(plain, TextEncoding::Utf8, false);
        tableStep(plain, table,
                  [&] { CryptFileEnDe(plain, table, dataFilePassword(), TTaxType::Ruj, TCryptMode::Encrypt); });
    }

    SysID = QStringLiteral("a01");
    SysTitle = settingText(settings::ProgramFullTitle);
    SysVersion = catalogue.GetMsgText(QStringLiteral("TAXVERSION"));
    SysVerDate = catalogue.GetMsgText(QStringLiteral("TAXVERDATE"));

    ChooseServerAddresses(TodayRocDate());
    HelpPageURL =
        IncludeTrailingSlash(settingText(settings::TaxAuthorityWebAddress)) + QStringLiteral("alltax.html?id=4");

    if (LogDir.isEmpty())
        LogDir = appPaths().parentDir + QStringLiteral("Log/");
    CreateDirTree(LogDir);
}

} // namespace kalbrin
