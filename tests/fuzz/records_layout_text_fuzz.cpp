// Fuzzes the layout-text reader and the stores and reads that follow: any text gives a layout or a
// kalbrin::Exception, and whatever was stored can be walked and read.
#include "platform/exception.h"
#include "records/struct_record.h"

#include <cstddef>
#include <cstdint>

using namespace kalbrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the engine settings; the rest is the layout text.
    StructFileEncoding = (data[0] & 1) ? 2 : 1;
    StructFileDetectDelimiter = true;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QStringList lines = text.split(u'\n');
    try {
        TStructRecord r;
        r.SetFieldDefineText(lines);
        // Field lengths are the layout author's; keep the padding of stored values small here.
        r.SetLoadDataFromDFS(false);
        r.LoadFieldDefineText();
        qint64 total = 0;
        for (const TRecordDef& d : r.FieldDefine())
            total += d.DefLength;
        if (total > 20000)
            return 0;
        r.SetLoadDataFromDFS(true);
        r.SetAddReferenceLineNo(data[0] & 2);
        r.SetCheckFieldValue(data[0] & 4);
        r.LoadFieldDefineText();
        if (r.FieldCount() > 0 && (data[0] & 8))
            r.SetUnique(r.FieldByIndex(0).FieldName());
        (void)r.CheckUnique();
        (void)r.ExistErrorDataType();
        for (r.First(); !r.Eof(); r.Next())
            for (const auto& f : r.Fields()) {
                (void)f->AsString();
                (void)f->Text();
                (void)f->AsNumber();
                (void)f->AsFloat();
                (void)f->BeautifyStr();
                (void)f->ValueMatchDataType();
            }
        r.Last();
        r.Prior();
        (void)r.CurrentRecordBytes();
        (void)r.ListAllField();
        (void)r.FieldNameAndData();
        r.Clear();
        r.Next();
    } catch (const Exception&) {
    }
    StructFileEncoding = 1;
    return 0;
}
