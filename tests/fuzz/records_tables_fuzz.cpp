// Fuzzes the record tables' file readers. The first byte chooses the reader: a definition file
// (never raises; start positions follow the sizes) or a CSV load into a small table (a clear error
// or records of the table's width, all of them written to its stream).
#include "platform/exception.h"
#include "records/data_parsing.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kalbrin;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void definitionFile(const QString& path)
{
    TMemoryParsing table;
    table.LoadDefineFromFile(path);
    qint64 start = 0;
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        const TParsingFieldDef* d = table.FieldDefs().Items(i);
        check(d->Size() >= 0);
        check(d->StartPos() == std::min<qint64>(start, 2147483647));
        start += d->Size();
        for (int column = 0; column < TParsingFieldDefs::ColumnCount(); ++column)
            (void)table.FieldDefs().CellText(column, i);
    }
    check(table.Fields().Count() == table.FieldDefs().Count());
}

void csvFile(const QString& path, uint8_t mode)
{
    TMemoryParsing table;
    auto& defs = table.FieldDefs();
    defs.Add(paLeft, ftString, u' ', true, QStringLiteral("A"), 3, QStringLiteral("A"));
    defs.Add(paRight, ftString, u'*', true, QStringLiteral("B"), 5, QStringLiteral("B"));
    TParsingFieldDef* amount = defs.Add(paRight, ftCurrency, u'0', true, QStringLiteral("C"), 6, QStringLiteral("C"));
    amount->Percision = 2;
    amount->SignBit = true;
    table.Open();
    try {
        if (mode & 2)
            table.LoadFromCSV(path, mode & 4, mode & 8);
        else
            table.LoadFromNewCSV(path, mode & 4, std::nullopt, mode & 8, QStringLiteral(","));
    } catch (const Exception&) {
    }
    for (const QString& record : table.RecordStream().Records())
        check(record.size() == table.RecordSize());
    check(table.Stream()->Bytes() == table.RecordStream().Records().join(QString()).toUtf8());
    (void)table.Sum(QStringLiteral("C"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    if (data[0] & 1)
        definitionFile(path);
    else
        csvFile(path, data[0]);
    return 0;
}
