#pragma once

#include "platform/ui.h"

namespace kalbrin {

// The Ui of the running program: Qt message boxes, file, folder and print dialogs owned by the
// active window.
class QtUi final : public Ui {
public:
    Button messageBox(Icon icon, const QString& title, const QString& text, int buttons) override;
    QString getOpenFileName(const FileDialog& dialog) override;
    QString getSaveFileName(const FileDialog& dialog) override;
    QString getExistingDirectory(const FileDialog& dialog) override;
    // The toolkit's print dialog over a printer of the choice's settings.
    bool printDialog(PrintSetup& setup) override;
    bool shellOpen(const QString& target) override;
    bool startProgram(const QString& program, const QStringList& arguments, bool wait) override;
    void processEvents() override;
    // The print queues Qt finds (none on a desktop without one).
    QStringList printerNames() override;
    // Behind the program's wait dialog, with its progress bar and cancel button.
    bool runWork(const std::function<void(WorkProgress&)>& work) override;
};

} // namespace kalbrin
