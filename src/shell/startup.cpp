#include "shell/startup.h"

#include "checks/page_data_module.h"
#include "checks/page_helpers.h"
#include "checks/verify_pipeline.h"
#include "kalbrin/build_settings.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/profile_ini.h"
#include "platform/text_files.h"
#include "platform/ui.h"
#include "reports/error_list_report.h"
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

// Removes the file when the scope ends, however it ends.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

// True when the recorded version splits, as the comparison reads it, into exactly the three
// numbers "major.minor date"; anything else counts as no record.
bool comparableVersion(const QString& version, const QString& date)
{
    const QStringList fields = SplitDelimitedText(QString(version + u' ' + date), u'.');
    if (fields.size() != 3)
        return false;
    for (const QString& field : fields) {
        if (field.isEmpty())
            return false;
        for (QChar c : field)
            if (c < u'0' || c > u'9')
                return false;
    }
    return true;
}

// The data modules and the windows of one run, freed in the reverse order of their making.
struct RunObjects {
    std::unique_ptr<TdmAllPages> pages;
    std::unique_ptr<TdmTAXCom> taxCom;
    std::unique_ptr<TdmUploadCtrls> uploadCtrls;
    std::unique_ptr<TQelVerifyForm> mainWindow;

    ~RunObjects()
    {
        if (mainWindow) {
            FreeVerifyDialogs();
            mainWindow.reset();
            QelVerifyForm = nullptr;
        }
        uploadCtrls.reset();
        dmUploadCtrls = nullptr;
        taxCom.reset();
        dmTAXCom = nullptr;
        QRVeriErrLst.reset();
        pages.reset();
    }
};

int mainBlock(const QStringList& arguments, const StartupHooks& hooks, RunObjects& run)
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

    ResetSharedTempFolder(paths.parentDir + QStringLiteral("Temp/"));
    TempDir = paths.parentDir + QStringLiteral("Temp/");
    SweepLeftWorkFolders();
    DebugMode = false;
    InitStartupGlobals();

    if (arguments.value(1) != QStringLiteral("LeadingSuccess")) {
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
    ForceDeleteFile(paths.programDir + QStringLiteral("LeadingXML.exe"));
    run.mainWindow->showMaximized();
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
    RunObjects run;
    try {
        return mainBlock(arguments, hooks, run);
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
    RemoveFolderTree(folder);
    CreateDirTree(folder);
    // It holds plain working copies of the data files: the owner's only.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

void ChooseServerAddresses(const QString& today)
{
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
    if (QFile::exists(table)) {
        const RemoveOnExit plain{TempDir + QStringLiteral("Tmp.dat")};
        CryptFileEnDe(table, plain.path, dataFilePassword(), TTaxType::Ruj, TCryptMode::Decrypt);
        catalogue.LoadFromCSVFile(plain.path, TextEncoding::Utf8);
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
        const RemoveOnExit plain{TempDir + QStringLiteral("a01.csv")};
        catalogue.SaveToCSVFile(plain.path, TextEncoding::Utf8, false);
        CryptFileEnDe(plain.path, table, dataFilePassword(), TTaxType::Ruj, TCryptMode::Encrypt);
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
