#pragma once

#include "platform/secure_wipe.h"
#include "services/action_log.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

// Values settled once at start-up and read everywhere. All of them live on the main thread; start-up
// writes them before any window exists. An unset text reads as empty.
namespace kalbrin {

class TMessagesManager;

// Identity, version, folders, trace viewer, message catalogue, addresses, proxy.
extern QString SysID;
extern QString SysTitle;
extern QString SysVersion;
extern QString SysVerDate;
// Guards every trace and debug branch. Start-up and the main window clear it; nothing sets it.
extern bool DebugMode;
extern int DebugLevel;
// The folders, set from the run's AppPaths by SetFolderSettings (start-up); empty until then.
extern QString ProgramDir; // P
extern QString LogDir;     // Q + "Log/"
extern QString TempDir;    // Q + "Temp/"
extern QString DebugViewerClass;
extern QString DebugViewerPath;
extern TMessagesManager* SysMsgManager; // not owned
extern QString ServerBaseURL;
extern QString UpdateServiceURL;
extern QString HelpPageURL;
extern QString ProxyHost;
extern QString ProxyPort;

// Data year, filing deadline, verification kind, login leftovers, the parsed format definitions.
extern QString DataYear; // the ROC year whose declarations the program checks, from the start
extern QString FilingPeriodEnd;
extern QString VerifyType;
extern std::unique_ptr<QJsonObject> FormatDefinitionJson; // made and freed by the main window
extern const QJsonObject* ActiveFormatDefinition;         // the same object, not owned
extern QString CardPIN;
extern QString AgentAccount;
extern QString AgentPassword;

// Sets ProgramDir, LogDir and TempDir from the AppPaths in force, the one source of folders.
void SetFolderSettings();

// Forgets the agent firm's password; the login keeps its own copy for the upload, so call this as
// soon as the login method has been chosen. Finalization calls it too.
void ClearAgentPassword();

using ActionLogWriter = std::function<void(const QString& line)>;

// The settings' part of the program's start, before the main block: the action log is cut to its
// first 1000 lines, gets the line "系統啟動.", and the data year is set. The program's own action
// log is the default; tests hand in their own (an unassigned one is skipped). When the log cannot
// be used, the action log ends the program (or a hook raises) before the start line is written.
void InitializeStartupSettings(const std::function<void()>& trimActionLog = TrimActionLog,
                               const ActionLogWriter& writeActionLog = WriteActionLog);

// The settings' part of the program's end, after the message loop: secrets are wiped and the
// action log gets the line "系統結束.".
void FinalizeStartupSettings(const ActionLogWriter& writeActionLog = WriteActionLog);

} // namespace kalbrin
