#include "services/startup_settings.h"

#include "kalbrin/build_settings.h"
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

void ClearAgentPassword()
{
    WipeText(AgentPassword);
}

void InitializeStartupSettings(const std::function<void()>& trimActionLog, const ActionLogWriter& writeActionLog)
{
    StartExceptionTracking();
    if (trimActionLog)
        trimActionLog();
    if (writeActionLog)
        writeActionLog(QStringLiteral("系統啟動."));
    DataYear = QString::fromUtf8(settings::DataYearSetting);
}

void FinalizeStartupSettings(const ActionLogWriter& writeActionLog)
{
    ClearAgentPassword();
    WipeText(CardPIN);
    if (writeActionLog)
        writeActionLog(QStringLiteral("系統結束."));
    StopExceptionTracking();
}

} // namespace kalbrin
