/*
 * Defines the program-wide settings and runs their steps at start and end. The two steps mirror
 * each other: exception tracking starts first and stops last, with the action log used in between.
 */
#include "services/startup_settings.h"

#include "kalbrin/build_settings.h"
#include "platform/app_paths.h"
#include "services/trace.h"

namespace kalbrin {

QString SysID;
QString SysTitle;
QString SysVersion;
QString SysVerDate;
bool DebugMode = false;
int DebugLevel = 0;
QString ProgramDir;
QString LogDir;
QString TempDir;
QString DebugViewerClass;
QString DebugViewerPath;
TMessagesManager* SysMsgManager = nullptr;
QString ServerBaseURL;
QString UpdateServiceURL;
QString HelpPageURL;
QString ProxyHost;
QString ProxyPort;

QString DataYear = QString::fromUtf8(settings::DataYearSetting);
QString FilingPeriodEnd;
QString VerifyType;
std::unique_ptr<QJsonObject> FormatDefinitionJson;
const QJsonObject* ActiveFormatDefinition = nullptr;
QString CardPIN;
QString AgentAccount;
QString AgentPassword;

void SetFolderSettings()
{
    const AppPaths& paths = appPaths();
    // The folder names are appended without a separator, so parentDir must already end in one.
    ProgramDir = paths.programDir;
    LogDir = paths.parentDir + QStringLiteral("Log/");
    TempDir = paths.parentDir + QStringLiteral("Temp/");
}

void ClearAgentPassword()
{
    WipeText(AgentPassword);
}

void InitializeStartupSettings(const std::function<void()>& trimActionLog, const ActionLogWriter& writeActionLog)
{
    StartExceptionTracking();
    if (trimActionLog)
        trimActionLog();
    // Written after the trim, so the trim cannot cut this line.
    if (writeActionLog)
        writeActionLog(QStringLiteral("系統啟動."));
    DataYear = QString::fromUtf8(settings::DataYearSetting);
}

void FinalizeStartupSettings(const ActionLogWriter& writeActionLog)
{
    // Secrets are wiped before the log is written, so a writer that raises cannot keep them from
    // being wiped.
    ClearAgentPassword();
    WipeText(CardPIN);
    if (writeActionLog)
        writeActionLog(QStringLiteral("系統結束."));
    StopExceptionTracking();
}

} // namespace kalbrin
