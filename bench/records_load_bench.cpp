// Loading a declaration into the share-transfer page's layouts, the unique-key check on.
//
//   records_load_bench                      Google Benchmark over generated files of 100,000 and 1,000,000 details
//   records_load_bench --generate N FILE    writes a declaration with N detail lines, serials in order
//   records_load_bench --shuffled N FILE    the same with the detail lines in a scrambled order
//   records_load_bench --working-copy IN OUT  inserts a "|" after the twelfth character of every line of IN
//                                           (as the verify command does), for files of bench/gen_declaration.py
//   records_load_bench --load FILE          loads FILE once and prints the time (run it under /usr/bin/time -v)

#include "records/struct_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace kalbrin;

namespace {

// Returns the non-empty lines of a layout text from the test data. A missing text ends the process
// with code 2, since no Page can be set up without it.
QStringList layoutText(const char* name)
{
    QFile f(QStringLiteral(KALBRIN_SOURCE_DIR "/tests/data/records/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing layout text %s\n", name);
        std::exit(2);
    }
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Writes one A00 line, one 000 line and then the details, as UTF-8 with CRLF. The first two are
// the same whatever the number of details, so their figures do not follow from the lines below
// them.
bool writeDeclaration(const QString& path, int details, bool shuffled = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const char* names[] = {"陳一", "林小華", "Smith John", "王大明", "李四", "張美玲"};
    QByteArray out;
    out += "12345678|A00|0000|大同股份有限公司|A|01|1|1|會計室|王小明|李大華|02-12345678|"
           "臺北市中山區民生東路一段1號|02-87654321\r\n";
    out += "12345678|000|0000|1|10|1500000|90000000|30000000|150000|114\r\n";
    char line[512];
    for (int row = 0; row < details; ++row) {
        // 7919 is prime and divides no count used here, so this visits every detail once.
        const int i = shuffled ? int((qint64(row) * 7919) % details) : row;
        // Each card takes 10,000 serials: detail 123456 becomes card 12, serial 3456, written
        // C12|3456. After a hundred cards the letter moves on, so detail 1,000,000 is D00|0000.
        // This keeps the card and serial pair different for each detail.
        const int card = i / 10000, serial = i % 10000;
        const int n = std::snprintf(
            line, sizeof line, "12345678|%c%02d|%04d|%s|A1%08d|0|||%s|B2%08d|0|||1140%d%02d|%d.5|%d|%d|%d||%d|\r\n",
            'C' + card / 100, card % 100, serial, names[i % 6], i, names[(i + 1) % 6], i, 1 + i % 9, 1 + i % 28,
            10 + i % 90, 100 + i % 900, 1000 + i % 90000, 1 + i % 6, i % 1000);
        out.append(line, n);
        // Written out in batches of about 8 MiB, so that memory stays small however many details
        // are asked for.
        if (out.size() > (8 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    return f.write(out) == out.size();
}

// The page's layouts and record file, routed by card and serial.
struct Page {
    // Declared before the records, so it is destroyed after them, while they are linked to it by
    // pointer. The loading handler also captures this, so a Page must not be copied or moved.
    TStructFile file;
    TStructRecord header, summary, detail, garbage, errors;
    QByteArray ban; // the first record's business number and its "|"
    int foreign = 0;

    Page()
    {
        declare(header, "page12_c0.txt", true);
        declare(summary, "page12_c1.txt", true);
        declare(detail, "page12_c2.txt", true);
        declare(garbage, "garbage.txt", false);
        declare(errors, "garbage.txt", false);
        // The three handlers divide the records between them: for any record exactly one accepts.
        // The detail handler takes whatever is neither A00|0000| nor 000|0000|, including a line
        // too short to hold a key.
        header.OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
            accept = keyIs(rec, "A00|0000|");
        };
        summary.OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
            accept = keyIs(rec, "000|0000|");
        };
        detail.OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
            accept = !keyIs(rec, "A00|0000|") && !keyIs(rec, "000|0000|");
        };
        file.SetFileRecordLength(310);
        file.SetLeakedRecord(&garbage);
        file.SetLoadingErrorRecord(&errors);
        // Takes the first record's number, bar included, as the reference and counts the records
        // that start differently. The bar makes 12345678| differ from 123456789|. Neither ban nor
        // foreign is reset by load, so use a new Page for each file.
        file.OnLoadingRecordWithBytes = [this](TStructFile*, int, const QByteArray& rec, bool&, bool&) {
            if (ban.isEmpty())
                ban = rec.left(rec.indexOf('|') + 1);
            if (!rec.startsWith(ban))
                ++foreign;
        };
    }

    // Compares the nine bytes after the first bar, so cardSerial must be exactly nine characters
    // long. With the bar at index 8 the record needs at least 18 bytes, which is just the length
    // of 12345678|A00|0000|; a shorter record does not match.
    static bool keyIs(const QByteArray& rec, const char* cardSerial)
    {
        const qsizetype bar = rec.indexOf('|');
        return bar >= 0 && rec.size() >= bar + 10 && std::memcmp(rec.constData() + bar + 1, cardSerial, 9) == 0;
    }

    // Sets up a record between Loading() and Loaded(). Only the three page layouts are linked to
    // the file and given the unique key; garbage and errors are handed to the file separately in
    // the constructor.
    void declare(TStructRecord& r, const char* text, bool linked)
    {
        r.Loading();
        r.SetFieldDefineText(layoutText(text));
        if (linked) {
            r.SetUnique(QStringLiteral("R_01;R_02;R_03"));
            r.SetFetchUniqueError(true);
            r.SetStructFile(&file);
        }
        r.Loaded();
    }

    void load(const QString& path)
    {
        file.SetDataFileName(path);
        file.Execute();
    }
};

// The file is written once, outside the timing. A new Page is made and destroyed in each
// iteration, so reading the layout texts and freeing the records count towards the time.
void BM_LoadDeclaration(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("12345678.A01"));
    if (!writeDeclaration(path, int(state.range(0)), state.range(1) != 0)) {
        state.SkipWithError("cannot write the declaration");
        return;
    }
    for (auto _ : state) {
        Page page;
        page.load(path);
        // A load that lost or misrouted details would look fast, so its figure counts only when
        // the number matches.
        if (page.detail.Count() != state.range(0))
            state.SkipWithError("not every detail line was loaded");
        benchmark::DoNotOptimize(page.detail.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
// Arguments: detail lines, scrambled order.
BENCHMARK(BM_LoadDeclaration)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Rewrites a file with the extra bar and CRLF line ends, leaving out empty lines such as the one
// after the last line break. A line starting 12345678|A000000| becomes 12345678|A00|0000|, the
// form that keyIs expects.
bool writeWorkingCopy(const QString& from, const QString& to)
{
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray all = in.readAll();
    QByteArray copy;
    copy.reserve(all.size() + all.size() / 50);
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        // Decoded first so that the position counts characters: a Chinese character takes three
        // bytes in UTF-8, and a byte offset could split one.
        QString text = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
        // A line shorter than twelve characters gets its bar at the end; without the limit QString
        // would fill the gap with spaces.
        text.insert(std::min<qsizetype>(12, text.size()), u'|');
        copy += text.toUtf8() + "\r\n";
    }
    return out.write(copy) == copy.size();
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--working-copy") == 0)
        return writeWorkingCopy(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    // The character after the two dashes tells the modes apart: 's' for --shuffled, 'g' for
    // --generate.
    if (argc == 4 && (std::strcmp(argv[1], "--generate") == 0 || std::strcmp(argv[1], "--shuffled") == 0))
        return writeDeclaration(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2]), argv[1][2] == 's') ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        Page page;
        QElapsedTimer t;
        // The clock starts once the Page is built, so unlike BM_LoadDeclaration this time leaves
        // out reading the layout texts.
        t.start();
        page.load(QString::fromLocal8Bit(argv[2]));
        const qint64 ms = t.elapsed();
        std::printf("loaded %d records (%d details, %d leaked, %d foreign) in %lld ms\n", page.file.Count(),
                    page.detail.Count(), page.garbage.Count(), page.foreign, static_cast<long long>(ms));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
