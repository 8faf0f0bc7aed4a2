#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace kalbrin {

// The print progress form: a caption and nothing else.
class TfrmPrintProgress final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrintProgress(QWidget* parent = nullptr);
};

extern QPointer<TfrmPrintProgress> frmPrintProgress;

// What the main block hands back to its caller: the application's message loop (the exit code of
// the loop is the program's). Tests run the block in-process with their own.
struct StartupHooks {
    std::function<int()> runMessageLoop;
};

// The program's main block, after the settings' part of the start: the library check, the filing
// deadline, the proxy settings, the title, the data modules, the shared Temp folder, the table of
// messages and settings, and then the hand-off to the launcher or, with the first argument
// "LeadingSuccess", the main window and its message loop. arguments[0] is the program. Returns the
// exit code; every error that leaves a step is shown in the default error box and ends the block.
int RunStartupSequence(const QStringList& arguments, const StartupHooks& hooks);

// Probes the settings folder R, writes the proxy the registry names into [SSL] of "UpLoad.Ini"
// there and reads it back into ProxyHost and ProxyPort. False, after the folder-access box, when
// R is missing or no sub-folder can be made in it.
bool LoadProxySettings();

// Removes the shared Temp folder Q/"Temp/" with everything in it (links are removed, never
// followed) and makes it again, readable by the owner only. Any other folder is refused (false).
bool ResetSharedTempFolder(const QString& folder);

// Loads "a01.dat" into the catalogue (its plain copy lives only while it is read), keeps the table's
// version current with the program's, and sets the identity, version, address and folder settings.
// Raises the cipher's and the file system's errors; "a01.dat" is then left as it was.
void InitStartupGlobals();

// The server addresses for a day (ROC yyyMMdd): the filing-period server from the period's first
// day to FilingPeriodEnd, both included, else the off-season server.
void ChooseServerAddresses(const QString& today);

// The application's title, set as the start-up makes the application (the program's title). It is
// not Qt's application display name, which Qt would append to the title of every other window and
// box (" — " and the name): each title stays exactly its caption.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The default error box for an error that no handler caught, as the toolkit shows it; the
// application's title is its title.
void ShowDefaultErrorBox(const std::exception& error);

} // namespace kalbrin
