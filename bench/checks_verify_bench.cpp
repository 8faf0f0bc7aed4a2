// The whole verify run (working copies, definition check, "|" insertion, load, fatal checks and
// page rules) over generated declarations, beside the definition check alone on the same file:
//   BM_DefinitionCheck/lines         the reference the plain road is compared with
//   BM_Verify/lines/bad_every        the plain road, clean or with every tenth line breaking a rule
//   BM_VerifyEncrypted/lines/kind    the same declaration as an AES container (kind 1) or in the
//                                    CBC-style format (kind 2)
//   BM_RepeatedVerify/lines          six verifies in one process; the resident memory after them
//                                    beside the memory before the first, each taken once the
//                                    memory a run frees in the background is back
// Peak memory is the process's maximum resident size, so it is a case's own figure only when the
// case runs in a process of its own: bench/checks_verify_figures.sh does so and works out the
// ratios. Sizes are in MiB.

#include "checks/definition_check.h"
#include "checks/error_list.h"
#include "checks/page_data_module.h"
#include "checks/page_rules.h"
#include "checks/verify_pipeline.h"
#include "crypto/aes_encrypt.h"
#include "platform/app_paths.h"
#include "platform/free_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "resident_memory.h"

#include <sys/resource.h>

#include <map>
#include <memory>

using namespace kalbrin;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
const QString kTaxNumber = QStringLiteral("512345678");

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

// The clean declaration of that many lines encrypted with the tax registration number: kind 1 an
// AES container, kind 2 the CBC-style format.
QString encryptedDeclaration(int lines, int kind)
{
    static std::map<std::pair<int, int>, QString> made;
    const auto key = std::make_pair(lines, kind);
    if (auto it = made.find(key); it != made.end())
        return it->second;
    const QString folder = scratch().filePath(QStringLiteral("enc-%1-%2").arg(lines).arg(kind));
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/12345675.A01");
    // In a process of its own, so that encrypting leaves no trace in this one's peak memory.
    const int rc = QProcess::execute(QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--encrypt"), declaration(lines, 0), file, QString::number(kind)});
    if (rc != 0)
        qFatal("encrypting the declaration failed");
    made[key] = file;
    return file;
}

void useProgramFolder()
{
    const QString program = scratch().filePath(QStringLiteral("R/Qel/A01"));
    QDir().mkpath(program);
    setAppPaths(AppPaths::fromProgramDir(program + QStringLiteral("/")));
}

void reportSizes(benchmark::State& state, const QString& file, int lines)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double fileSize = double(QFileInfo(file).size());
    state.counters["file_MiB"] = fileSize / kMiB;
    state.counters["peak_RSS_MiB"] = double(usage.ru_maxrss) * 1024.0 / kMiB;
    state.counters["peak_per_file"] = double(usage.ru_maxrss) * 1024.0 / fileSize;
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}

VerifyOutcome verifyOnce(const QString& file, const QJsonObject* definitions)
{
    TdmAllPages pages;
    TQEL_PAGE120 checker;
    TError errors;
    VerifyPipeline pipeline(pages, checker, errors);
    VerifyHooks hooks;
    hooks.askTaxRegistrationNumber = [] { return std::optional<QString>(kTaxNumber); };
    return pipeline.Run(file, definitions, hooks);
}

void BM_DefinitionCheck(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const QString file = declaration(lines, 0);
    const auto definitions = LoadFormatDefinition(QStringLiteral("QEL_DEF_114"));
    int result = -1;
    for (auto _ : state)
        result = CheckMediaFileFormat(file, definitions.get(), true, QStringLiteral("A01"), {});
    if (result != 0)
        state.SkipWithError("the generated declaration did not pass the definition check");
    reportSizes(state, file, lines);
}

// What the window holds across verifies: the data module, the checker, the error list and the
// road itself.
struct Window {
    TdmAllPages pages;
    TQEL_PAGE120 checker;
    TError errors;
    VerifyPipeline pipeline{pages, checker, errors};
};

void runVerify(benchmark::State& state, const QString& file, int lines, VerifyResult wanted)
{
    useProgramFolder();
    const auto definitions = LoadFormatDefinition(QStringLiteral("QEL_DEF_114"));
    VerifyHooks hooks;
    hooks.askTaxRegistrationNumber = [] { return std::optional<QString>(kTaxNumber); };
    VerifyResult result = VerifyResult::Cancelled;
    for (auto _ : state) {
        // A run is timed from the file picked to its outcome, as the window runs it: the data
        // module and the road are made before, as at start-up; the copies that a clean run keeps
        // for the upload go when the window is done with it (Finish), and the memory the run frees
        // in the background is back, before the next one starts, so that no case pays for another.
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        state.ResumeTiming();
        result = window->pipeline.Run(file, definitions.get(), hooks).result;
        state.PauseTiming();
        window.reset();
        WaitForFreedMemory();
        state.ResumeTiming();
    }
    if (result != wanted)
        state.SkipWithError("unexpected outcome");
    reportSizes(state, file, lines);
}

void BM_Verify(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int badEvery = int(state.range(1));
    runVerify(state, declaration(lines, badEvery), lines, badEvery ? VerifyResult::RuleErrors : VerifyResult::Clean);
}

void BM_VerifyEncrypted(benchmark::State& state)
{
    const int lines = int(state.range(0));
    runVerify(state, encryptedDeclaration(lines, int(state.range(1))), lines, VerifyResult::Clean);
}

void BM_RepeatedVerify(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const QString file = declaration(lines, 0);
    useProgramFolder();
    const auto definitions = LoadFormatDefinition(QStringLiteral("QEL_DEF_114"));
    const double before = residentMiB();
    double afterFirst = before, after = before;
    bool clean = true;
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) {
            clean = verifyOnce(file, definitions.get()).result == VerifyResult::Clean && clean;
            if (i == 0) {
                WaitForFreedMemory();
                afterFirst = residentMiB();
            }
        }
        WaitForFreedMemory();
        after = residentMiB();
    }
    if (!clean)
        state.SkipWithError("unexpected outcome");
    state.counters["RSS_before_MiB"] = before;
    state.counters["RSS_after_first_MiB"] = afterFirst;
    state.counters["RSS_after_MiB"] = after;
    state.counters["RSS_growth_MiB"] = after - before;
}

} // namespace

BENCHMARK(BM_DefinitionCheck)
    ->ArgNames({"lines"})
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Verify)
    ->ArgNames({"lines", "bad_every"})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({3000000, 0})
    ->Args({100000, 10})
    ->Args({1000000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VerifyEncrypted)
    ->ArgNames({"lines", "kind"})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RepeatedVerify)->ArgNames({"lines"})->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// --encrypt PLAIN OUT KIND: writes the encrypted form of a declaration (see encryptedDeclaration).
int encryptFile(const QStringList& args)
{
    TAESEncrypt cipher;
    cipher.PW = kTaxNumber.toLatin1();
    cipher.FixedCBC = args.value(4) == QStringLiteral("2");
    cipher.EncryptByFile(args.value(2));
    cipher.SaveToFile(args.value(3));
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QStringLiteral("--encrypt"))
        return encryptFile(app.arguments());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
