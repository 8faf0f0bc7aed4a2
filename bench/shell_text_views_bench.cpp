// The message board and the error-list dialog with 1,000,000 findings: the time from the call to
// the first drawing of the shown dialog, the resident memory while it is shown and after it
// closed (all in MiB), beside a QTextEdit given the same text as the reference. Runs on Qt's
// offscreen platform; one case per process gives each case's own memory figures, e.g.
//   build/release/bench/shell_text_views_bench --benchmark_filter=BM_MessageBoard

#include "platform/free_memory.h"
#include "shell/error_list_dialog.h"
#include "shell/verify_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "resident_memory.h"

#include <unistd.h>

using namespace kalbrin;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Findings as the definition check writes them, one per line.
QString findings(int count)
{
    QString text;
    text.reserve(qsizetype(count) * 40);
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("第") + QString::number(i) + QStringLiteral("行, 表號: A01, 流水號: 00000") +
                QString::number(i % 10) + QStringLiteral(" 無此表定義\r\n");
    return text;
}

struct Shown {
    double ms = 0, shownMiB = 0;
};

// Runs show (which opens a modal dialog) and, once the dialog is up, draws it and closes it.
Shown timeShown(const std::function<void()>& show)
{
    Shown shown;
    QElapsedTimer clock;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog) {
            dialog->repaint();
            shown.ms = double(clock.nsecsElapsed()) / 1e6;
            shown.shownMiB = residentMiB();
            dialog->close();
        }
    });
    clock.start();
    show();
    return shown;
}

void report(benchmark::State& state, const QString& text, const Shown& shown, double before)
{
    ReturnFreeMemory();
    state.counters["text_MiB"] = double(text.size()) * 2 / kMiB;
    state.counters["shown_ms"] = shown.ms;
    state.counters["shown_over_text"] = (shown.shownMiB - before) / (double(text.size()) * 2 / kMiB);
    state.counters["RSS_shown_MiB"] = shown.shownMiB;
    state.counters["RSS_after_close_MiB"] = residentMiB();
    state.counters["RSS_before_MiB"] = before;
}

void BM_MessageBoard(benchmark::State& state)
{
    const QString text = findings(int(state.range(0)));
    const double before = residentMiB();
    Shown shown;
    for (auto _ : state)
        shown = timeShown([&] { ShowMsgBoard(text); });
    report(state, text, shown, before);
}

void BM_ErrorList(benchmark::State& state)
{
    const QString text = findings(int(state.range(0)));
    const double before = residentMiB();
    Shown shown;
    for (auto _ : state) {
        TfrmErrorDialog dialog;
        shown = timeShown([&] { dialog.ShowErrorList(text, QStringLiteral("1"), int(state.range(0))); });
    }
    report(state, text, shown, before);
}

// The reference: the text widget the dialogs used before, given the same lines.
void BM_TextEditReference(benchmark::State& state)
{
    const QString text = findings(int(state.range(0)));
    const double before = residentMiB();
    Shown shown;
    for (auto _ : state) {
        QDialog dialog;
        QTextEdit edit(&dialog);
        edit.setReadOnly(true);
        edit.setLineWrapMode(QTextEdit::NoWrap);
        edit.resize(497, 425);
        shown = timeShown([&] {
            edit.setPlainText(text);
            dialog.exec();
        });
    }
    report(state, text, shown, before);
}

} // namespace

BENCHMARK(BM_MessageBoard)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorList)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextEditReference)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
