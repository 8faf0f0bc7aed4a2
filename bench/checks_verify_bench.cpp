// The whole verify run (working copies, definition check, "|" insertion, load, fatal checks and
// page rules) over generated declarations of 100,000 and 1,000,000 detail lines, clean and with
// every tenth line breaking a rule. Peak memory is reported as the process's maximum resident
// size, so run one case per process for that figure (bench/checks_verify_figures.sh does).

#include "checks/definition_check.h"
#include "checks/error_list.h"
#include "checks/page_data_module.h"
#include "checks/page_rules.h"
#include "checks/verify_pipeline.h"
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <map>

using namespace kalbrin;

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A generated declaration, made once per (lines, bad-every) and kept for the run.
QString declaration(int lines, int badEvery)
{
    static std::map<std::pair<int, int>, QString> made;
    const auto key = std::make_pair(lines, badEvery);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    const QString folder = scratch().filePath(QStringLiteral("in-%1-%2").arg(lines).arg(badEvery));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/12345675.A01");
    const int rc =
        QProcess::execute(QStringLiteral("python3"), {QStringLiteral(KALBRIN_SOURCE_DIR "/bench/gen_declaration.py"),
                                                      file, QStringLiteral("--lines"), QString::number(lines),
                                                      QStringLiteral("--bad-every"), QString::number(badEvery)});
    if (rc != 0)
        qFatal("gen_declaration.py failed");
    made[key] = file;
    return file;
}

void BM_Verify(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int badEvery = int(state.range(1));
    const QString file = declaration(lines, badEvery);
    const QString program = scratch().filePath(QStringLiteral("R/Qel/A01"));
    QDir().mkpath(program);
    setAppPaths(AppPaths::fromProgramDir(program + QStringLiteral("/")));
    const auto definitions = LoadFormatDefinition(QStringLiteral("QEL_DEF_114"));

    TdmAllPages pages;
    TQEL_PAGE120 checker;
    TError errors;
    VerifyResult result = VerifyResult::Cancelled;
    for (auto _ : state) {
        VerifyPipeline pipeline(pages, checker, errors);
        result = pipeline.Run(file, definitions.get(), {}).result;
    }
    const VerifyResult wanted = badEvery ? VerifyResult::RuleErrors : VerifyResult::Clean;
    if (result != wanted)
        state.SkipWithError("unexpected outcome");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double fileSize = double(QFileInfo(file).size());
    state.counters["file_MB"] = fileSize / 1e6;
    state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1e3;
    state.counters["peak_per_file"] = double(usage.ru_maxrss) * 1024.0 / fileSize;
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_Verify)
    ->ArgNames({"lines", "bad_every"})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 10})
    ->Args({1000000, 10})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
