#pragma once

#include "records/record_stream.h"
#include "records/struct_record.h"

#include <gtest/gtest.h>

#include <memory>

namespace kalbrin::test {

// Every test starts from the engine settings the program starts with.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StructFileEncoding = 1;
        StructFileDetectDelimiter = true;
        StructFilePipeDelimited = false;
    }
    void TearDown() override { SetUp(); }
};

// Runs a test with the record tables in byte mode, then returns them to the program's mode.
class ParsingByteModeTest : public ::testing::Test {
protected:
    void SetUp() override { ParsingRecordMode = 0; }
    void TearDown() override { ParsingRecordMode = 2; }
};

inline std::unique_ptr<TStructRecord> makeLayout(const QStringList& lines)
{
    auto r = std::make_unique<TStructRecord>();
    r->SetFieldDefineText(lines);
    r->Loaded();
    return r;
}

// Stores one record as the first record of a load, so it decides the delimiter by itself.
inline void storeAlone(TStructRecord& r, const QByteArray& record, int lineNo = 1)
{
    StructFileDetectDelimiter = true;
    r.AddGarbageData(lineNo, record);
}

inline QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace kalbrin::test
