// Fuzzes the record file reader: any file content is cut into records, offered and stored without a
// crash; only kalbrin::Exception may come out of a load.
#include "platform/exception.h"
#include "records/struct_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace kalbrin;

namespace {

// One reader wired to three records, built once and shared by all inputs. Members are initialised
// in declaration order, so dir must stay above path, which is made from it.
struct Setup {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("12345678.A01"));
    TStructFile file;
    TStructRecord detail, garbage, errors;

    Setup()
    {
        detail.SetFieldDefineText({QStringLiteral("R_01,STRING,8,a"), QStringLiteral("R_02,STRING,3,b"),
                                   QStringLiteral("R_03,STRING,4,c"), QStringLiteral("A_1,STRING,30,d")});
        detail.Loaded();
        detail.SetUnique(QStringLiteral("R_01;R_02;R_03"));
        // Refuses records whose length is a multiple of three, so both answers occur: 6 bytes are
        // turned down, 7 are kept.
        detail.OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
            accept = rec.size() % 3 != 0;
        };
        for (TStructRecord* r : {&garbage, &errors}) {
            r->SetFieldDefineText({QStringLiteral("BAN,STRING,8,a"), QStringLiteral("GARBAGE,STRING,250,b")});
            r->Loaded();
        }
        detail.SetStructFile(&file);
        file.SetLeakedRecord(&garbage);
        file.SetLoadingErrorRecord(&errors);
        file.SetDataFileName(path);
        // A leading '!' refuses the record. A leading '#' asks for a stop, but only once lineNo is
        // above 3.
        file.OnLoadingRecordWithBytes = [](TStructFile*, int lineNo, const QByteArray& rec, bool& accept, bool& stop) {
            accept = !rec.startsWith('!');
            stop = rec.startsWith('#') && lineNo > 3;
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never deleted, so its state outlives each call; whatever an input changes must be set again
    // or cleared below.
    static Setup* s = new Setup;
    if (size < 1)
        return 0;
    {
        QFile f(s->path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    // The bits do not overlap: 0 picks the read mode, 1 the line break, 2 the unique errors, and 3
    // to 7 a record length of 1 to 32. For example, 45 gives fixed length, 6 bytes, line break 2
    // and unique errors on.
    const unsigned char mode = data[0];
    s->file.SetFileReadMode((mode & 1) ? fmFixedLength : fmReadLine);
    s->file.SetFileRecordLength(1 + (mode >> 3));
    StructFileLineBreak = (mode & 2) ? 1 : 2;
    s->detail.SetFetchUniqueError(mode & 4);
    try {
        s->file.Execute();
    } catch (const Exception&) {
    }
    // Runs after a refused load too, so whatever was stored before the exception is also read,
    // then cleared for the next input.
    for (TStructRecord* r : {&s->detail, &s->garbage, &s->errors}) {
        for (r->First(); !r->Eof(); r->Next())
            (void)r->FieldByIndex(0).AsString();
        r->Clear();
    }
    StructFileLineBreak = 2;
    return 0;
}
