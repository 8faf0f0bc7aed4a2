// Record tables over generated tax-office tables of 100,000 and 1,000,000 rows: loading with
// LoadFromNewCSV, locating a key, searching exactly and summing a field. Each benchmark also reports
// the process's peak resident memory; run one size per process to read it apart, for example
//   records_tables_bench --benchmark_filter='/1000000'

#include "records/data_parsing.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

using namespace kalbrin;

namespace {

double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The tax-office layout plus an amount to sum.
void define(TMemoryParsing& table)
{
    auto& defs = table.FieldDefs();
    for (auto [name, size] : {std::pair{"R_01", 3}, {"R_02", 24}, {"R_03", 44}, {"R_04", 20}})
        defs.Add(paLeft, ftString, u' ', true, QString::fromLatin1(name), size, QString());
    defs.Add(paRight, ftInteger, u'0', true, QStringLiteral("R_05"), 5, QString());
    defs.Add(paLeft, ftString, u' ', true, QStringLiteral("NL"), 2, QString());
}

// Row 0 alone has the code "000", so a Locate of it runs over the whole table.
QString code(int i)
{
    if (i == 0)
        return QStringLiteral("000");
    return QStringLiteral("%1%2").arg(QChar(u'A' + i % 26)).arg(i / 26 % 100, 2, 10, QChar(u'0'));
}

const QString& csvFile(int rows)
{
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    auto& path = files[rows];
    if (!path.isEmpty())
        return path;
    path = dir.filePath(QStringLiteral("tax%1.csv").arg(rows));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    QByteArray out;
    for (int i = 0; i < rows; ++i) {
        out +=
            (code(i) +
             QStringLiteral(",財政部第%1國稅局,某市某區範例路%1號,第%2分局,%3,\r\n").arg(i).arg(i % 97).arg(i % 99999))
                .toUtf8();
        if (out.size() > (8 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
    return path;
}

std::unique_ptr<TMemoryParsing> loaded(int rows)
{
    auto table = std::make_unique<TMemoryParsing>();
    define(*table);
    table->Open();
    table->LoadFromNewCSV(csvFile(rows), false, std::nullopt, false, QStringLiteral(","));
    return table;
}

void BM_LoadFromNewCSV(benchmark::State& state)
{
    const int rows = int(state.range(0));
    csvFile(rows);
    for (auto _ : state) {
        auto table = loaded(rows);
        benchmark::DoNotOptimize(table->RecordCount());
    }
    state.counters["peak_MiB"] = peakMiB();
}

void BM_Locate(benchmark::State& state)
{
    auto table = loaded(int(state.range(0)));
    // The first row's code: the scan from the last record runs over the whole table.
    const QStringList key{QStringLiteral("R_01")}, value{code(0)};
    for (auto _ : state)
        benchmark::DoNotOptimize(table->Locate(key, value));
    state.counters["peak_MiB"] = peakMiB();
}

void BM_SearchExactly(benchmark::State& state)
{
    const int rows = int(state.range(0));
    auto table = loaded(rows);
    const QStringList key{QStringLiteral("R_02")}, value{QStringLiteral("財政部第%1國稅局").arg(rows - 1)};
    for (auto _ : state)
        benchmark::DoNotOptimize(table->SearchExactly(key, value));
    state.counters["peak_MiB"] = peakMiB();
}

void BM_Sum(benchmark::State& state)
{
    auto table = loaded(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(table->Sum(QStringLiteral("R_05")));
    state.counters["peak_MiB"] = peakMiB();
}

} // namespace

BENCHMARK(BM_LoadFromNewCSV)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Locate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchExactly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sum)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
