/*
 * Checks how a data file is cut into records and how each one is offered, with its line number
 * counted from 1, to the layouts linked to the file. Records come from lines, from blocks of fixed
 * length or from a callback that takes the place of the file. The file's own handler sees a record
 * first and may reject it or stop the load; the layouts' handlers then accept or refuse it. Most
 * tests write bytes to a temporary path, run Execute, and compare the offers, the stored rows and
 * the counts. The last test covers the links between files and layouts when either side is
 * destroyed.
 */
#include "records/struct_file.h"

#include "platform/exception.h"
#include "record_file_fixture.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;
using namespace kalbrin::test;

namespace {

// Tests that expect Execute to throw call writeFile and Execute themselves, because load expects a
// normal return of true.
class StructFileTest : public RecordFileTest {
protected:
    void load(const QByteArray& bytes)
    {
        writeFile(path, bytes);
        EXPECT_TRUE(file.Execute());
    }
};

} // namespace

// Records from a source are offered as a file's lines would be, with their line numbers; the data
// file is not read, and the source is not called again once it has ended.
TEST_F(StructFileTest, RecordsFromASource)
{
    // No record, one, and four that include an empty one, one with a CR inside and one that is not
    // valid UTF-8; all must arrive unchanged.
    for (const QList<QByteArray>& records : {QList<QByteArray>{}, {"a|b"}, {"a", "", "c\rd", "\xff"}}) {
        SCOPED_TRACE(records.size());
        // The offers and the sink outlive each pass, so they are emptied before the next.
        offers.clear();
        sink->Clear();
        // Were the file read after all, this line would turn up among the offers.
        writeFile(path, "not read\r\n");
        qsizetype next = 0;
        int calls = 0;
        file.SetRecordSource([&](QByteArray& record, RecordSplit&) {
            ++calls;
            if (next == records.size())
                return false;
            record = records[next++];
            return true;
        });
        EXPECT_TRUE(file.Execute());
        QList<Offer> expected;
        for (int i = 0; i < records.size(); ++i)
            expected.append({i + 1, records[i]});
        EXPECT_EQ(offers, expected);
        EXPECT_EQ(file.Count(), records.size());
        // One call for each record and one that answers false: four records make five calls. A
        // further call after the end would raise the count.
        EXPECT_EQ(calls, records.size() + 1);
        EXPECT_TRUE(file.Eof());
        file.Close();
        // The callback refers to next and calls, which end with this pass, while the file lives
        // on; it is taken away before they go.
        file.SetRecordSource({});
    }
}

// A split the source gives is stored for its own record only, while the load lasts: one that names
// other bytes, or other fields, leaves the record to be split where it is stored.
TEST_F(StructFileTest, ASourcesSplitIsTakenForItsOwnRecordOnly)
{
    // A split is only taken if its shape matches that of the layout that stores it, so the test
    // starts from the sink's own.
    const SplitShape shape = sink->CompactShape();
    ASSERT_GE(shape.fieldCount, 1);
    const QList<QByteArray> records{"a|one|1|", "b|two|2|", "c|three|3|", "d|four|4|"};
    const QByteArray elsewhere = "b|two|2|";
    // A split that says "X" for the first value, so that where it is taken shows.
    std::vector<quint16> ends(size_t(shape.fieldCount) + 1, 1);
    const char values[] = "X";
    qsizetype next = 0;
    file.SetRecordSource(
        [&](QByteArray& record, RecordSplit& split) {
            if (next == records.size())
                return false;
            record = records[next];
            // Names the bytes of the record just handed over by address and size, which is how the
            // split is tied to it.
            split = RecordSplit{record.constData(), record.size(), shape, ends.data(), values, 1, true};
            // The text is the same but lies in another buffer. The split is still refused, so
            // equal content is not enough.
            if (next == 1)
                split.record = elsewhere.constData();
            // One field more than the sink has, so this split does not fit the layout and the
            // third record is split where it is stored.
            if (next == 2)
                split.shape.fieldCount += 1;
            ++next;
            return true;
        },
        true);
    EXPECT_TRUE(file.Execute());
    // Once the load is over, the splits are gone with it: the last record stored again is split
    // where it is stored.
    sink->AddGarbageData(9, file.CurrentRecordBytes());
    ASSERT_EQ(sink->Count(), 5);
    QStringList firstValues;
    sink->First();
    while (!sink->Eof()) {
        firstValues << sink->FieldByName(u"ALL").AsString().trimmed();
        sink->Next();
    }
    // Rows 1 and 4 took the source's split and show "X". Rows 2 and 3 had theirs refused, and row
    // 5 is the fourth record stored again without one.
    EXPECT_EQ(firstValues, (QStringList{QStringLiteral("X"), QStringLiteral("b"), QStringLiteral("c"),
                                        QStringLiteral("X"), QStringLiteral("d")}));
    file.Close();
    file.SetRecordSource({});
}

TEST_F(StructFileTest, LineCutting)
{
    // The NUL row gives its lengths explicitly, since a plain literal would end at the NUL:
    // "a\0b\r\nc" is six bytes and its first record three.
    struct Row {
        const char* name;
        QByteArray bytes;
        QList<QByteArray> records;
    } rows[] = {
        {"ends with CR LF", "a\r\nbb\r\n", {"a", "bb"}},
        {"last line without CR LF keeps its last byte", "a\r\nbb", {"a", "bb"}},
        {"one-byte last value", "a|b|c|d\r\nx|y|z|1", {"a|b|c|d", "x|y|z|1"}},
        {"end-of-file mark after the last line", "a\r\n\x1a", {"a"}},
        {"end-of-file mark closing an open line", "a\r\nb\x1a", {"a", "b"}},
        {"empty line between records", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"empty file", "", {}},
        {"one byte", "x", {"x"}},
        {"lone CR stays in the record", "a\rb\r\nc\r", {"a\rb", "c\r"}},
        {"LF alone is no line end", "a\nb\r\n", {"a\nb"}},
        {"NUL byte", QByteArray("a\0b\r\nc", 6), {QByteArray("a\0b", 3), "c"}},
        {"invalid UTF-8 is handed on as it is", "\xff\xfe\r\n", {"\xff\xfe"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        offers.clear();
        sink->Clear();
        load(row.bytes);
        QList<Offer> expected;
        for (int i = 0; i < row.records.size(); ++i)
            expected.append({i + 1, row.records[i]});
        EXPECT_EQ(offers, expected);
        EXPECT_EQ(file.Count(), row.records.size());
        // A finished load leaves the file open at its end, so it is active and at Eof together.
        EXPECT_TRUE(file.Active());
        EXPECT_TRUE(file.Eof());
    }
}

TEST_F(StructFileTest, LongLinesAcrossReadBuffers)
{
    QByteArray big(100000, 'x');
    QByteArray huge(3 << 20, 'y'); // longer than one read buffer
    QByteArray bytes = big + "\r\n" + huge + "\r\nend";
    // A CR LF split across two reads is still a line end.
    QByteArray split(1 << 20, 'z');
    // The CR is the last byte of this block and its LF is added separately below, so the record
    // left is 1048575 bytes of "z".
    split[split.size() - 1] = '\r';
    bytes += "\r\n" + split + "\nlast\r\n";
    load(bytes);
    // Stops the test on a wrong count, as the lines below index the list up to 4.
    ASSERT_EQ(offers.size(), 5);
    EXPECT_EQ(offers[0].record, big);
    EXPECT_EQ(offers[1].record, huge);
    EXPECT_EQ(offers[2].record, QByteArray("end"));
    EXPECT_EQ(offers[3].record, split.left(split.size() - 1));
    EXPECT_EQ(offers[4].record, QByteArray("last"));
}

TEST_F(StructFileTest, LfMode)
{
    StructFileLineBreak = 1;
    load("a\r\nb\nc");
    // The setting is global, so it is put back before the comparison for the tests that follow.
    StructFileLineBreak = 2;
    // With LF as the line end, the CR before it is ordinary data and stays in the first record.
    EXPECT_EQ(offers, (QList<Offer>{{1, "a\r"}, {2, "b"}, {3, "c"}}));
}

TEST_F(StructFileTest, MissingFileLoadsNothing)
{
    file.SetDataFileName(dir.filePath(QStringLiteral("none.A01")));
    // A file that does not exist is no error: Execute still answers true, but nothing is opened.
    EXPECT_TRUE(file.Execute());
    EXPECT_FALSE(file.Active());
    EXPECT_TRUE(file.Eof()); // no file open: at its end
    file.Next();             // and nothing to read
    EXPECT_TRUE(offers.isEmpty());
}

TEST_F(StructFileTest, AFileThatCannotBeOpenedIsAnError)
{
    // A directory exists but cannot be opened as a file, which sets this case apart from a missing
    // one.
    file.SetDataFileName(dir.path());
    try {
        file.Execute();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The cause comes first, then after a CR the name of the file being loaded.
        EXPECT_EQ(e.message(), QStringLiteral("無法開啟資料檔:") + dir.path() + QStringLiteral("\r批次載入資料檔:") +
                                   dir.path() + QStringLiteral("有誤"));
    }
    EXPECT_FALSE(file.Active());
}

TEST_F(StructFileTest, RejectedRecordsGoToTheLoadingErrorCollector)
{
    auto errors = makeLayout({QStringLiteral("BAN,STRING,8,b"), QStringLiteral("GARBAGE,STRING,250,g")});
    auto leaked = makeLayout({QStringLiteral("BAN,STRING,8,b"), QStringLiteral("GARBAGE,STRING,250,g")});
    // The file outlives both local collectors; a layout that is destroyed clears itself from the
    // file, as the last test shows.
    file.SetLoadingErrorRecord(errors.get());
    file.SetLeakedRecord(leaked.get());
    sink->OnRecordFetchBytes = [this](TStructRecord*, int lineNo, const QByteArray& rec, bool& accept) {
        offers.append({lineNo, rec});
        accept = !rec.startsWith("LEAK");
    };
    QList<int> scrolls;
    file.OnDataBytesScroll = [&](TStructFile*, int lineNo, const QByteArray&) { scrolls.append(lineNo); };
    file.OnLoadingRecordWithBytes = [](TStructFile*, int, const QByteArray& rec, bool& accept, bool&) {
        accept = !rec.startsWith("BAD");
    };
    load("ok1|a|b|c\r\nBAD1|a|b|c\r\nLEAK|a|b|c\r\nok2|a|b|c\r\n");
    EXPECT_EQ(offers, (QList<Offer>{{1, "ok1|a|b|c"}, {3, "LEAK|a|b|c"}, {4, "ok2|a|b|c"}}));
    EXPECT_EQ(scrolls, (QList<int>{1, 2, 3, 4})); // rejected records are seen too
    EXPECT_EQ(file.Count(), 3);
    EXPECT_EQ(file.SkipCount(), 1);
    ASSERT_EQ(errors->Count(), 1);
    EXPECT_EQ(errors->FieldByName(u"BAN").AsString(), u"BAD1    ");
    // The collector keeps the line number in the data file, not its own row number, which would be
    // 1.
    EXPECT_EQ(errors->FieldByName(u"FromLineNo").AsNumber(), 2);
    ASSERT_EQ(leaked->Count(), 1);
    EXPECT_EQ(leaked->FieldByName(u"FromLineNo").AsNumber(), 3);
    EXPECT_EQ(sink->Count(), 2);
}

TEST_F(StructFileTest, ARecordTwoLayoutsAcceptIsStoredInBoth)
{
    auto second = makeLayout({QStringLiteral("ALL,STRING,300,all")});
    second->SetStructFile(&file);
    load("x|y|z|w\r\n");
    EXPECT_EQ(sink->Count(), 1);
    EXPECT_EQ(second->Count(), 1);
    // The sink is linked already, so the second layout makes two, and unlinking it leaves one.
    EXPECT_EQ(file.LinkRecord().size(), 2u);
    second->SetStructFile(nullptr);
    EXPECT_EQ(file.LinkRecord().size(), 1u);
}

// A layout that a handler unlinks while a record is being offered is offered nothing more.
TEST_F(StructFileTest, ALayoutUnlinkedByAHandlerIsOfferedNoMore)
{
    auto second = makeLayout({QStringLiteral("ALL,STRING,300,all")});
    second->SetStructFile(&file);
    sink->OnRecordFetchBytes = [&](TStructRecord*, int lineNo, const QByteArray& rec, bool& accept) {
        offers.append({lineNo, rec});
        accept = true;
        if (lineNo == 2)
            second->SetStructFile(nullptr);
    };
    load("a|b|c|d\r\ne|f|g|h\r\ni|j|k|l\r\n");
    EXPECT_EQ(sink->Count(), 3);
    EXPECT_EQ(second->Count(), 1);
}

TEST_F(StructFileTest, StopRequestClosesTheFile)
{
    file.OnLoadingRecordWithBytes = [](TStructFile*, int lineNo, const QByteArray&, bool&, bool& stop) {
        stop = lineNo == 71;
    };
    QByteArray bytes;
    for (int i = 1; i <= 80; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    // A stopped load still returns true from Execute; the closed file and the count of 0 are what
    // tell it from a finished one.
    load(bytes);
    ASSERT_EQ(offers.size(), 70);
    EXPECT_EQ(offers.last().lineNo, 70);
    EXPECT_FALSE(file.Active());
    EXPECT_EQ(file.Count(), 0);
    // The next load starts again from the top.
    file.OnLoadingRecordWithBytes = nullptr;
    offers.clear();
    EXPECT_TRUE(file.Execute());
    EXPECT_EQ(offers.size(), 80);
}

TEST_F(StructFileTest, FailuresCarryTheFileName)
{
    sink->OnRecordFetchBytes = [](TStructRecord*, int lineNo, const QByteArray&, bool&) {
        if (lineNo == 2)
            throw Exception(QStringLiteral("handler failed"));
    };
    writeFile(path, "a\r\nb\r\nc\r\n");
    try {
        file.Execute();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("handler failed\r批次載入資料檔:") + path + QStringLiteral("有誤"));
    }
    EXPECT_EQ(sink->Count(), 1); // what was stored before stays
    // Unlike a stop request, an exception leaves the file open where it was, short of its end.
    EXPECT_TRUE(file.Active());
    EXPECT_FALSE(file.Eof());
}

TEST_F(StructFileTest, FixedLengthRecords)
{
    file.SetFileReadMode(fmFixedLength);
    file.SetFileRecordLength(10);
    // 25 bytes at a length of 10 make two full records and a third with five bytes.
    load("0123456789abcdefghijKLMNO");
    ASSERT_EQ(offers.size(), 3);
    // Each record is handed on with one NUL after its ten bytes, hence 11. The short last one is
    // filled up with NULs first: 5 + 5 + 1.
    EXPECT_EQ(offers[0].record, QByteArray("0123456789", 11));
    EXPECT_EQ(offers[1].record, QByteArray("abcdefghij", 11));
    EXPECT_EQ(offers[2].record, QByteArray("KLMNO\0\0\0\0\0\0", 11));
    // At the end nothing more is read or counted.
    file.Next();
    EXPECT_EQ(offers.size(), 3);
    EXPECT_EQ(file.Count(), 3);

    // The setter takes 0 without complaint; the length is only checked when Execute runs.
    file.SetFileRecordLength(0);
    try {
        file.Execute();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("固定長度記錄之長度0必需為大於0之整數\r")));
    }
}

TEST_F(StructFileTest, ProgressIsReportedPerRecord)
{
    // Writes each call into one list, so that the order is checked along with the values.
    struct Progress : TLoadProgress {
        QStringList calls;
        void SetMax(int m) override { calls.append(QStringLiteral("max %1").arg(m)); }
        void SetPosition(int p) override { calls.append(QStringLiteral("pos %1").arg(p)); }
        void StepIt() override { calls.append(QStringLiteral("step")); }
    } progress;
    writeFile(path, "a\r\nb\r\n");
    // The 2 is passed on as the maximum; after it the position is set to 0 and each record makes
    // one step.
    EXPECT_TRUE(file.Execute(&progress, 2));
    EXPECT_EQ(progress.calls, QStringList({QStringLiteral("max 2"), QStringLiteral("pos 0"), QStringLiteral("step"),
                                           QStringLiteral("step")}));
    EXPECT_EQ(offers.size(), 2);
}

TEST_F(StructFileTest, ChangingTheFileNameClosesTheFile)
{
    writeFile(path, "a\r\nb\r\n");
    file.Open();
    EXPECT_TRUE(file.Active());
    file.Next();
    // Open reads no record by itself; the single Next accounts for the count of 1.
    EXPECT_EQ(file.Count(), 1);
    file.SetDataFileName(dir.filePath(QStringLiteral("other.A01")));
    EXPECT_FALSE(file.Active());
    EXPECT_EQ(file.Count(), 0);
}

TEST(StructFileLinks, LayoutsAndFilesForgetEachOtherWhenDestroyed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.A01"));
    writeFile(path, "a|b|c|d\r\n");
    TStructFile file;
    file.SetDataFileName(path);
    {
        auto collector = makeLayout({QStringLiteral("A,STRING,1,a")});
        auto linked = makeLayout({QStringLiteral("A,STRING,1,a")});
        file.SetLeakedRecord(collector.get());
        // One layout fills both roles, so its destructor has to clear both pointers.
        file.SetLoadingErrorRecord(collector.get());
        linked->SetStructFile(&file);
    }
    EXPECT_EQ(file.LeakedRecord(), nullptr);
    EXPECT_EQ(file.LoadingErrorRecord(), nullptr);
    EXPECT_TRUE(file.LinkRecord().empty());
    // The file still has a line to read. A pointer left to a destroyed layout would be used here.
    EXPECT_TRUE(file.Execute()); // nothing left to store into

    auto layout = makeLayout({QStringLiteral("A,STRING,1,a")});
    {
        // The other way round: the file is destroyed first, and the layout must not keep pointing
        // to it.
        TStructFile other;
        layout->SetStructFile(&other);
        other.SetLeakedRecord(layout.get());
    }
    EXPECT_EQ(layout->StructFile(), nullptr);
}
