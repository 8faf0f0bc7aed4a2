// The upload's archive step (CreateArchive, AddFile, CloseArchive) over the 1,000,000-line
// declaration of gen_declaration.py, beside a bare zlib compress2 of the same bytes at the same
// level. Peak memory is the process's maximum resident size: run one case per process for that
// figure, e.g. --benchmark_filter=BM_AddFile.

#include "upload/zlb_archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/resource.h>

using namespace kalbrin;

namespace {

constexpr int kLines = 1000000;

// The directory is made on the first call and removed with its contents when the static is
// destroyed at exit, so both benchmarks work in the same one.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString declaration()
{
    // The generated path is kept because the benchmark library may call a case several times while
    // it looks for an iteration count; the script runs once per process, outside the timed loops.
    static QString made;
    if (!made.isEmpty())
        return made;
    const QString file = scratch().filePath(QStringLiteral("22099131.a01"));
    const int rc =
        QProcess::execute(QStringLiteral("python3"), {QStringLiteral(KALBRIN_SOURCE_DIR "/bench/gen_declaration.py"),
                                                      file, QStringLiteral("--lines"), QString::number(kLines)});
    if (rc != 0)
        qFatal("gen_declaration.py failed");
    made = file;
    return made;
}

void figures(benchmark::State& state, qint64 inputSize, qint64 outputSize)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_MiB"] = double(inputSize) / (1024.0 * 1024.0);
    state.counters["out_MiB"] = double(outputSize) / (1024.0 * 1024.0);
    // On Linux ru_maxrss is in KiB, so 2048 becomes 2 MiB. It is a peak for the whole process and
    // does not fall between cases.
    state.counters["peak_RSS_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * inputSize);
}

void BM_AddFile(benchmark::State& state)
{
    const QString file = declaration();
    const QString archive = scratch().filePath(QStringLiteral("22099131.arc"));
    TZLBArchive zlb;
    for (auto _ : state) {
        // Each pass starts without the previous archive. The one from the last pass stays, and its
        // size is read after the loop.
        QFile::remove(archive);
        zlb.CreateArchive(archive);
        zlb.AddFile(file);
        zlb.CloseArchive();
    }
    figures(state, QFileInfo(file).size(), QFileInfo(archive).size());
}

void BM_Compress2(benchmark::State& state)
{
    QFile in(declaration());
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read the declaration");
    const QByteArray bytes = in.readAll();
    // compressBound gives the largest size compress2 can need for this input, so the buffer does
    // not run short.
    QByteArray out(qsizetype(compressBound(uLong(bytes.size()))), Qt::Uninitialized);
    uLongf outSize = 0;
    for (auto _ : state) {
        // outSize goes in as the capacity and comes back as the compressed size, so it has to be
        // reset before each pass.
        outSize = uLongf(out.size());
        if (compress2(reinterpret_cast<Bytef*>(out.data()), &outSize, reinterpret_cast<const Bytef*>(bytes.constData()),
                      uLong(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    figures(state, bytes.size(), qint64(outSize));
}

} // namespace

BENCHMARK(BM_Compress2)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_AddFile)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark flags, such as the filter, out of argc and argv before the cases run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
