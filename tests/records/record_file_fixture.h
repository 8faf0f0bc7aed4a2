/*
 * The sink's handler copies what it is offered into offers, with the line number, and accepts it,
 * so a test can compare offers after a load. SetUp only names the data file; a test has to write
 * it.
 */
#pragma once

// A record file over a temporary file, with one catch-all layout that notes what it is offered.

#include "records/struct_file.h"
#include "records_test_util.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <ostream>

namespace kalbrin::test {

struct Offer {
    int lineNo;
    QByteArray record;
    bool operator==(const Offer&) const = default;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in Offer's namespace for
// failed comparisons to show line and text.
inline void PrintTo(const Offer& o, std::ostream* os)
{
    *os << o.lineNo << ":" << o.record.toStdString();
}

class RecordFileTest : public RecordsTest {
protected:
    void SetUp() override
    {
        RecordsTest::SetUp();
        path = dir.filePath(QStringLiteral("12345678.A01"));
        sink = makeLayout({QStringLiteral("ALL,STRING,300,all")});
        sink->OnRecordFetchBytes = [this](TStructRecord*, int lineNo, const QByteArray& rec, bool& accept) {
            offers.append({lineNo, rec});
            accept = true;
        };
        sink->SetStructFile(&file);
        file.SetDataFileName(path);
    }

    QTemporaryDir dir;
    QString path;
    TStructFile file;
    std::unique_ptr<TStructRecord> sink;
    QList<Offer> offers;
};

} // namespace kalbrin::test
