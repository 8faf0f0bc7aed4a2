/*
 * Sends message boxes, file choices and program starts through one pointer, and answers on the
 * console while that pointer is null. ui() reads the pointer at each call, so what setUi stored
 * last serves the next caller. The free functions at the end need no Ui: they hand QProcess a
 * program and an argument list, so no shell splits or expands the arguments.
 */
#include "platform/ui.h"

#include <QProcess>

#include <cstdio>

namespace kalbrin {

namespace {

class ConsoleUi final : public Ui {
public:
    Button messageBox(Icon, const QString& title, const QString& text, int buttons) override
    {
        std::fprintf(stderr, "[%s] %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        // Ok goes before No, and No before Cancel, so a question is never answered Yes here: Yes |
        // No (0x4 | 0x8) returns No.
        if (buttons & Ok)
            return Ok;
        if (buttons & No)
            return No;
        return Cancel;
    }
    QString getOpenFileName(const FileDialog&) override { return {}; }
    QString getSaveFileName(const FileDialog&) override { return {}; }
    bool shellOpen(const QString&) override { return false; }
    bool startProgram(const QString& program, const QStringList& arguments, bool wait) override
    {
        return StartProgramDirect(program, arguments, wait);
    }
};

Ui* installed = nullptr;

class UnwatchedWork final : public WorkProgress {
public:
    void setProgress(int, int, const QString&) override {}
    bool cancelled() const override { return false; }
};

} // namespace

bool Ui::runWork(const std::function<void(WorkProgress&)>& work)
{
    UnwatchedWork progress;
    // An exception from work passes straight to the caller, so true is reached only when work
    // returned.
    work(progress);
    return true;
}

Ui& ui()
{
    static ConsoleUi console;
    return installed ? *installed : console;
}

void setUi(Ui* u)
{
    installed = u;
}

QStringList FileDialogFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs and an unpaired last one is dropped: "A (*.a)|*.a|B|*.b;*.c" gives
    // "A (*.a)" and "B (*.b *.c)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        out << (parts[i].contains(QLatin1Char('(')) ? parts[i]
                                                    : parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return out;
}

bool StartProgramDirect(const QString& program, const QStringList& arguments, bool wait)
{
    if (program.isEmpty())
        return false;
    if (!wait)
        return QProcess::startDetached(program, arguments);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted())
        return false;
    // -1 waits without a time limit. The exit code is not looked at: true means only that the
    // program started.
    process.waitForFinished(-1);
    return true;
}

bool RunDesktopOpener(const QString& opener, const QString& target, int patienceMs)
{
    if (opener.isEmpty())
        return false;
    // Not owned by anything that ends with a window: destroying a running QProcess kills it, and
    // the viewer it stands for must stay open.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({target});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    if (!process->waitForFinished(patienceMs)) {
        // From here the process object frees itself, through the event loop, once the opener ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
}

} // namespace kalbrin
