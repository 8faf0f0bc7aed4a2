#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kalbrin {

// What a piece of work run off the window thread tells the window layer, and asks it. Both calls
// come from the work's own thread.
class WorkProgress {
public:
    // How far the work is (done of total) and the text that says so.
    virtual void setProgress(int done, int total, const QString& text) = 0;
    // True once the user broke the work off; the work then ends as soon as it can.
    virtual bool cancelled() const = 0;

protected:
    ~WorkProgress() = default;
};

// The seam through which logic below the window layer reaches the user and the desktop:
// message boxes, file dialogs, opening a document or address, starting a program.
// The window layer installs a Qt implementation; tests install ScriptedUi.
class Ui {
public:
    enum class Icon { Information, Warning, Error, Question };
    enum Button { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };

    struct FileDialog {
        QString title;
        QString directory;
        QString fileName;             // proposed name (save) or empty
        QStringList filters;          // e.g. "A01 files (*.A01)"; matched without regard to case
        bool confirmOverwrite = true; // save: ask before an existing file is chosen
    };
    // What the print dialog starts from and, once confirmed, what the user chose.
    struct PrintSetup {
        QString printerName; // empty: the system's default printer
        int copies = 1;
        bool collate = false;
        bool pageRange = false; // print fromPage..toPage only
        int fromPage = 0;
        int toPage = 0;
        int minPage = 0; // 0 and 0: no page range can be chosen
        int maxPage = 0;
    };

    virtual ~Ui() = default;
    // Shows a modal box; returns the button pressed (Cancel or No when the box is closed otherwise).
    virtual Button messageBox(Icon icon, const QString& title, const QString& text, int buttons) = 0;
    // The chosen file path, or empty when cancelled.
    virtual QString getOpenFileName(const FileDialog& dialog) = 0;
    virtual QString getSaveFileName(const FileDialog& dialog) = 0;
    // The chosen folder, or empty when cancelled.
    virtual QString getExistingDirectory(const FileDialog&) { return {}; }
    // Shows the print dialog over setup; true when the user confirmed, setup then holding the choice.
    virtual bool printDialog(PrintSetup&) { return false; }
    // Opens a file or an address with the desktop's handler; false when it could not.
    virtual bool shellOpen(const QString& target) = 0;
    // Starts a program directly (never through a shell) with the arguments as they are.
    // With wait, returns once it ended. False when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments, bool wait) = 0;
    // Lets pending events be handled (the wait dialog's open and close points).
    virtual void processEvents() {}
    // The names of the printers the system knows; none unless a window layer says otherwise.
    virtual QStringList printerNames() { return {}; }
    // Runs work, which may take long, and returns once it has ended; what it raised is raised here.
    // The window layer runs it in a thread of its own and shows its progress with a way to break it
    // off, while its windows go on being drawn. False when the user broke it off: whatever the work
    // made is then to be thrown away, also when it had got to the end. Without a window layer the
    // work runs in the calling thread and is never broken off.
    virtual bool runWork(const std::function<void(WorkProgress&)>& work);
};

// The Ui in force. Never null: until one is installed, a ConsoleUi answers (boxes go to
// standard error and are answered with their default).
Ui& ui();
// Installs a Ui (not owned; pass nullptr to return to the default).
void setUi(Ui* ui);

// The Qt name filters of a filter in the "description|patterns|description|patterns" form, the
// patterns separated by ";" ("*.cer|*.cer" gives "*.cer (*.cer)").
QStringList FileDialogFilters(const QString& filter);

// Starts a program with QProcess, no shell in between. Used by the Qt and console implementations.
bool StartProgramDirect(const QString& program, const QStringList& arguments, bool wait);

// Runs the desktop's opener (xdg-open) on a file or an address and tells whether it opened it. The
// opener fails at once when no program takes the target; on a plain desktop it runs the viewer in
// its place until the viewer closes. So: false when it cannot start or ends with an error within
// patienceMs, true when it ends well or still runs then (it is left running, past our own end).
bool RunDesktopOpener(const QString& opener, const QString& target, int patienceMs);

} // namespace kalbrin
