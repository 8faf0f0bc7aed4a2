#pragma once

#include "platform/ui.h"

#include <QList>

#include <deque>
#include <functional>
#include <mutex>

namespace kalbrin {

// A Ui that tests answer ahead of time and that records everything asked of it.
class ScriptedUi final : public Ui {
public:
    struct Box {
        Icon icon;
        QString title;
        QString text;
        int buttons;
    };
    struct Start {
        QString program;
        QStringList arguments;
        bool wait;
    };

    ScriptedUi() { setUi(this); }
    ~ScriptedUi() override { setUi(nullptr); }
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    // Answers, taken in order; when none is left a box gets Ok (or No, or Cancel) and a file
    // dialog is cancelled.
    std::deque<Button> boxAnswers;
    std::deque<QString> openAnswers;
    std::deque<QString> saveAnswers;
    std::deque<QString> folderAnswers;
    // A print dialog answered with a setup is confirmed with it; with none left it is cancelled.
    std::deque<PrintSetup> printAnswers;
    bool startResult = true;
    // The installed printers the script gives.
    QStringList printers;
    bool shellOpenResult = true;
    // Called for each box before it is answered (lets a test act while the box is "open").
    std::function<void(const Box&)> onBox;

    // Work runs in a thread of its own, as under the window layer. The script breaks it off once it
    // has told of cancelAtDone things done (never when negative). When workRunner is set, the work
    // goes to it instead (a test's real wait dialog).
    int cancelAtDone = -1;
    std::function<bool(const std::function<void(WorkProgress&)>&)> workRunner;
    struct Progress {
        int done;
        int total;
        QString text;
    };
    // What the work told, in order (filled from the work's thread: read it once the work ended).
    QList<Progress> progress;

    QList<Box> boxes;
    QList<FileDialog> openDialogs;
    QList<FileDialog> saveDialogs;
    QList<FileDialog> folderDialogs;
    QList<PrintSetup> printDialogs;
    QStringList opened;
    QList<Start> starts;

    Button messageBox(Icon icon, const QString& title, const QString& text, int buttons) override;
    QString getOpenFileName(const FileDialog& dialog) override;
    QString getSaveFileName(const FileDialog& dialog) override;
    QString getExistingDirectory(const FileDialog& dialog) override;
    bool printDialog(PrintSetup& setup) override;
    bool shellOpen(const QString& target) override;
    bool startProgram(const QString& program, const QStringList& arguments, bool wait) override;
    QStringList printerNames() override { return printers; }
    bool runWork(const std::function<void(WorkProgress&)>& work) override;
};

} // namespace kalbrin
