/*
 * Answers user interface requests from queues a test fills beforehand, and records each request so
 * the test can check it afterwards. File, folder and print dialogs count as cancelled once their
 * queue is empty, while message boxes fall back to a default button. Work runs on a real second
 * thread, but the caller waits for it to end.
 */
#include "support/scripted_ui.h"

#include <atomic>
#include <exception>
#include <thread>

namespace kalbrin {

namespace {

// Records the dialog and gives the next answer; with none left, it was cancelled.
QString answer(const Ui::FileDialog& dialog, QList<Ui::FileDialog>& shown, std::deque<QString>& answers)
{
    shown.append(dialog);
    if (answers.empty())
        return {};
    QString s = answers.front();
    answers.pop_front();
    return s;
}

} // namespace

Ui::Button ScriptedUi::messageBox(Icon icon, const QString& title, const QString& text, int buttons)
{
    Box box{icon, title, text, buttons};
    boxes.append(box);
    // Runs before the answer is picked, so the handler can still queue one for this very box.
    if (onBox)
        onBox(box);
    if (!boxAnswers.empty()) {
        Button b = boxAnswers.front();
        boxAnswers.pop_front();
        return b;
    }
    // With no answer queued, Ok wins over No: Ok with Cancel gives Ok, a box with No but no Ok
    // gives No.
    if (buttons & Ok)
        return Ok;
    if (buttons & No)
        return No;
    return Cancel;
}

QString ScriptedUi::getOpenFileName(const FileDialog& dialog)
{
    return answer(dialog, openDialogs, openAnswers);
}

QString ScriptedUi::getSaveFileName(const FileDialog& dialog)
{
    return answer(dialog, saveDialogs, saveAnswers);
}

QString ScriptedUi::getExistingDirectory(const FileDialog& dialog)
{
    return answer(dialog, folderDialogs, folderAnswers);
}

bool ScriptedUi::printDialog(PrintSetup& setup)
{
    // Recorded before an answer overwrites it, so the list holds what the caller proposed.
    printDialogs.append(setup);
    if (printAnswers.empty())
        return false;
    setup = printAnswers.front();
    printAnswers.pop_front();
    return true;
}

bool ScriptedUi::shellOpen(const QString& target)
{
    opened.append(target);
    return shellOpenResult;
}

namespace {

class ScriptedProgress final : public WorkProgress {
public:
    explicit ScriptedProgress(ScriptedUi& ui) : ui_(ui) {}
    void setProgress(int done, int total, const QString& text) override
    {
        ui_.progress.append({done, total, text});
        // A negative cancelAtDone never cancels; with 3, the report of 3 done is still recorded
        // and then raises the flag. The work stops only if it asks cancelled().
        if (ui_.cancelAtDone >= 0 && done >= ui_.cancelAtDone)
            stop = true;
    }
    bool cancelled() const override { return stop.load(); }
    std::atomic<bool> stop{false};

private:
    ScriptedUi& ui_;
};

} // namespace

bool ScriptedUi::runWork(const std::function<void(WorkProgress&)>& work)
{
    if (workRunner)
        return workRunner(work);
    ScriptedProgress told(*this);
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            work(told);
        } catch (...) {
            // An exception leaving a thread function would end the program, so it is carried over
            // and thrown again in the caller after the join.
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
    return !told.stop;
}

bool ScriptedUi::startProgram(const QString& program, const QStringList& arguments, bool wait)
{
    starts.append({program, arguments, wait});
    return startResult;
}

} // namespace kalbrin
