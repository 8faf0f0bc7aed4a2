#include "support/scripted_ui.h"

#include <atomic>
#include <exception>
#include <thread>

namespace kalbrin {

Ui::Button ScriptedUi::messageBox(Icon icon, const QString& title, const QString& text, int buttons)
{
    Box box{icon, title, text, buttons};
    boxes.append(box);
    if (onBox)
        onBox(box);
    if (!boxAnswers.empty()) {
        Button b = boxAnswers.front();
        boxAnswers.pop_front();
        return b;
    }
    if (buttons & Ok)
        return Ok;
    if (buttons & No)
        return No;
    return Cancel;
}

QString ScriptedUi::getOpenFileName(const FileDialog& dialog)
{
    openDialogs.append(dialog);
    if (openAnswers.empty())
        return {};
    QString s = openAnswers.front();
    openAnswers.pop_front();
    return s;
}

QString ScriptedUi::getSaveFileName(const FileDialog& dialog)
{
    saveDialogs.append(dialog);
    if (saveAnswers.empty())
        return {};
    QString s = saveAnswers.front();
    saveAnswers.pop_front();
    return s;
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
