// The error list as a PDF file, as the error-list dialog's print button makes it: the time from
// the laid-out report to the finished file, pages per second, the file's size per page and the
// process's peak memory (MiB); beside them the time the report took to lay the text out and the
// resident memory once it had. One case per process gives each case its own peak, e.g.
//   build/release/bench/reports_pdf_export_bench --benchmark_filter='findings:10000/'
// Only the report's and the export's public calls are used, so the same file builds against the
// program as it was before, for figures side by side (bench/reports_pdf_figures.sh).

#include "reports/error_list_report.h"
#include "reports/pdf_export.h"
#include "services/startup_settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "resident_memory.h"

#include <sys/resource.h>

using namespace kalbrin;

namespace {

// An error list as the dialog composes it: the heading block, one line per finding, the closing
// block.
QString errorList(int findings)
{
    const QString separator = QStringLiteral("  ") + QString(92, u'=') + QStringLiteral("\u3000");
    QString s = QStringLiteral("\r\n\u3000") + QString(42, u' ') +
                QStringLiteral("１１４年度公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報媒體申報審核異常"
                               "清單\r\n");
    s += QStringLiteral("\u3000") + QString(36, u' ') + QStringLiteral("【﹝一﹞資料格式錯誤】\r\n");
    s += QStringLiteral("　媒申檔案：12345678.A01") + QString(89, u' ') + QStringLiteral("版本：1.00 1141221\r\n");
    s += QString(6, u'\u3000') + QString(63, u' ') + QStringLiteral("列印日期：114/12/26\r\n");
    s += QStringLiteral("  統一編號： 12345678\r\n") + separator + QStringLiteral("\r\n");
    s += QStringLiteral("　錯誤代號　　錯誤原因\r\n") + QString(7, u'\u3000') + QStringLiteral("檔案資料內容\r\n");
    s += separator + QStringLiteral("\r\n");
    for (int i = 1; i <= findings; ++i)
        s += QStringLiteral("第") + QString::number(i + 2) + QStringLiteral("行, 表號: A01, 流水號: ") +
             QString::number(i).rightJustified(7, u'0') + QStringLiteral(" 欄位長度不符\r\n");
    s += separator + QStringLiteral("\r\n              合計錯誤項目： ") + QString::number(findings) +
         QStringLiteral("\r\n") + separator + QStringLiteral("\r\n");
    return s;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_ErrorListPdf(benchmark::State& state)
{
    QTemporaryDir root;
    TempDir = root.filePath(QStringLiteral("Temp/"));
    SysID = QStringLiteral("a01");
    QDir().mkpath(TempDir);
    const QString pdf = root.filePath(QStringLiteral("12345678-錯誤清單.pdf"));
    const QString text = errorList(int(state.range(0)));
    QElapsedTimer laying;
    laying.start();
    TQRVeriErrLst report;
    report.Prepare(text);
    const double prepareSeconds = double(laying.nsecsElapsed()) / 1e9;
    const double preparedMiB = residentMiB();
    const int pages = report.QRPrinter().PageCount();
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!QRPrinterToPdf(report.QRPrinter(), pdf, QString(), 0))
            state.SkipWithError("no file made");
        seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
    }
    const double bytes = double(QFileInfo(pdf).size());
    state.counters["pages"] = pages;
    state.counters["seconds"] = seconds;
    state.counters["pages_per_s"] = pages / seconds;
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["KB_per_page"] = bytes / pages / 1e3;
    state.counters["peak_RSS_MiB"] = peakMiB();
    state.counters["prepare_s"] = prepareSeconds;
    state.counters["RSS_prepared_MiB"] = preparedMiB;
    TempDir.clear();
    SysID.clear();
}

} // namespace

BENCHMARK(BM_ErrorListPdf)
    ->ArgName("findings")
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
