/*
 * Answers each Ui request from queues filled beforehand and logs it first, so a test can check
 * requests even when no answer was queued.
 */
#include "support/scripted_ui.h"

namespace kalbrin {

Ui::Button ScriptedUi::messageBox(Icon icon, const QString& title, const QString& text, int buttons)
{
    Box box{icon, title, text, buttons};
    boxes.append(box);
    // Runs after the box is logged and before the queue is read, so the callback can still queue
    // the answer for this very box.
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
    // Also the result when the box offers neither Ok nor No.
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

bool ScriptedUi::startProgram(const QString& program, const QStringList& arguments, bool wait)
{
    starts.append({program, arguments, wait});
    return startResult;
}

} // namespace kalbrin
