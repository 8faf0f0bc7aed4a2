/*
 * Checks the record stream that cuts a byte stream into records and writes them back. Opened sets
 * up a stream over memory for most tests, which then move the cursor or go through Append or Edit,
 * a change and Post, and compare the record list with the bytes underneath. Settings such as the
 * record size come before the data stream, since attaching it opens the records. The last test
 * runs in byte mode, under a fixture that switches the global mode and sets it back.
 */
#include "records/record_stream.h"

#include "platform/exception.h"
#include "records/records_test_util.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kalbrin;
using kalbrin::test::u8;

namespace {

// A record stream opened over its own memory stream.
struct Opened {
    // Declared before rs so that it is destroyed after it: rs works on this stream through a
    // pointer.
    TMemoryStream data;
    TRecordStream rs;
    Opened(int recordSize, const QByteArray& bytes, bool lineMode = false)
    {
        data.Write(bytes);
        // Writing leaves the position at the end, so it is taken back to the start before the
        // records are read.
        data.SetPosition(0);
        rs.SetRecordSize(recordSize);
        rs.SetTextLineMode(lineMode);
        rs.SetDataStream(&data);
    }
    // Fits the text to the record size: with a size of 3, "ab" gains a blank and a longer text is
    // cut.
    void append(const QString& record)
    {
        rs.Append();
        rs.SetRecordText(record);
        rs.Post();
    }
};

using ByteMode = kalbrin::test::ParsingByteModeTest;

} // namespace

TEST(TPosList, KeepsPositionsSortedAndFindsTheNearest)
{
    TPosList list;
    for (int p : {5, 1, 3, 3})
        list.Add(p);
    // The second 3 is dropped, leaving 1, 3, 5.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0), 1);
    EXPECT_EQ(list.Items(1), 3);
    EXPECT_EQ(list.Items(2), 5);
    EXPECT_EQ(list.Items(3), -1);
    int at = 99;
    // Without an exact hit, the index is that of the nearest smaller entry: 4 lies after the 3 at
    // index 1. Nothing lies before 0, hence -1.
    EXPECT_FALSE(list.SearchNearPos(4, at));
    EXPECT_EQ(at, 1);
    EXPECT_FALSE(list.SearchNearPos(0, at));
    EXPECT_EQ(at, -1);
    EXPECT_TRUE(list.SearchNearPos(5, at));
    EXPECT_EQ(at, 2);
    EXPECT_EQ(list.IndexOf(3), 1);
    // An index outside the list is ignored, so only the next call removes something.
    list.Delete(7);
    list.Delete(0);
    EXPECT_EQ(list.IndexOf(1), -1);
}

TEST(TRecordStream, ReadsFixedWidthAndLineRecords)
{
    struct Case {
        const char* name;
        int size;
        QByteArray bytes;
        bool lineMode;
        QStringList records;
    };
    // The size counts characters: four Chinese characters, twelve bytes in UTF-8, give two records
    // of two. In line mode the line ends decide instead, and a short line is not padded to the
    // size.
    const std::vector<Case> cases = {
        {"ten characters by three: the single last one is no record",
         3,
         "abcdefghij",
         false,
         {u"abc"_qs, u"def"_qs, u"ghi"_qs}},
        {"record size plus two: the last two dropped", 4, "abcd\r\n", false, {u"abcd"_qs}},
        {"characters, not bytes", 2, u8("稽徵所代").toUtf8(), false, {u8("稽徵"), u8("所代")}},
        {"lines at CR LF, CR and LF, mark skipped",
         5,
         "\xEF\xBB\xBF"
         "a\r\nb\rc\nd",
         true,
         {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.size, c.bytes, c.lineMode);
        EXPECT_EQ(o.rs.State(), dsBrowse);
        EXPECT_EQ(o.rs.Records(), c.records);
        EXPECT_EQ(o.rs.RecNo(), 0);
        EXPECT_EQ(o.rs.CurrentRecordStr(), c.records.first());
    }
}

TEST(TRecordStream, NavigationSetsBofAndEof)
{
    struct Case {
        const char* name;
        int from;
        std::function<void(TRecordStream&)> move;
        int recNo;
        bool bof;
        bool eof;
    };
    // The flags report an attempt to move and not the place alone. First and Last set neither,
    // whereas Prior sets Bof already on arriving at the first record. Positions out of range are
    // brought back to 0 or 2.
    const std::vector<Case> cases = {
        {"first", 2, [](TRecordStream& rs) { rs.First(); }, 0, false, false},
        {"next", 0, [](TRecordStream& rs) { rs.Next(); }, 1, false, false},
        {"next past the last", 2, [](TRecordStream& rs) { rs.Next(); }, 2, false, true},
        {"prior", 2, [](TRecordStream& rs) { rs.Prior(); }, 1, false, false},
        {"prior onto the first", 1, [](TRecordStream& rs) { rs.Prior(); }, 0, true, false},
        {"prior before the first", 0, [](TRecordStream& rs) { rs.Prior(); }, 0, true, false},
        {"last", 0, [](TRecordStream& rs) { rs.Last(); }, 2, false, false},
        {"below the first", 1, [](TRecordStream& rs) { rs.SetRecNo(-1); }, 0, true, false},
        {"past the last", 1, [](TRecordStream& rs) { rs.SetRecNo(3); }, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(3, "aaabbbccc");
        o.rs.SetRecNo(c.from);
        c.move(o.rs);
        EXPECT_EQ(o.rs.RecNo(), c.recNo);
        EXPECT_EQ(o.rs.Bof(), c.bof);
        EXPECT_EQ(o.rs.Eof(), c.eof);
        EXPECT_EQ(o.rs.CurrentRecordStr(), o.rs.Records().at(c.recNo));
    }
}

TEST(TRecordStream, EmptyStreamOpensInBrowseAndNextSetsEof)
{
    Opened o(3, {});
    EXPECT_EQ(o.rs.State(), dsBrowse);
    EXPECT_EQ(o.rs.RecordCount(), 0);
    // With no records, neither flag is set by opening; it takes a move to raise one.
    EXPECT_FALSE(o.rs.Bof());
    EXPECT_FALSE(o.rs.Eof());
    o.rs.Next();
    EXPECT_TRUE(o.rs.Eof());
}

TEST(TRecordStream, EditCycleWritesTheListBackAsUtf8)
{
    Opened o(3, {});
    o.append(QStringLiteral("ab"));
    o.append(u8("稽徵所x"));
    // Sizes are kept in characters and not bytes, so the stream holds 3 bytes for the first record
    // and 9 for the second, without a separator.
    EXPECT_EQ(o.data.Bytes(), u8("ab 稽徵所").toUtf8());
    o.rs.SetRecNo(0);
    o.rs.Edit();
    EXPECT_EQ(o.rs.State(), dsEdit);
    o.rs.SetRecordText(QStringLiteral("xyz"));
    o.rs.Post();
    EXPECT_EQ(o.rs.State(), dsBrowse);
    EXPECT_EQ(o.rs.Records(), (QStringList{QStringLiteral("xyz"), u8("稽徵所")}));
    // Delete of the last record leaves the cursor on the new last one.
    o.rs.Last();
    o.rs.Delete();
    EXPECT_EQ(o.rs.RecordCount(), 1);
    EXPECT_EQ(o.rs.RecNo(), 0);
    EXPECT_EQ(o.data.Bytes(), QByteArray("xyz"));
    o.rs.Delete();
    EXPECT_EQ(o.rs.RecordCount(), 0);
    EXPECT_TRUE(o.data.Bytes().isEmpty());
}

TEST(TRecordStream, FixedRecordsOfAnotherLengthAreBroughtToTheFirst)
{
    Opened o(12, {});
    o.rs.SetRecordSize(12);
    o.append(QStringLiteral("0123456789\r\n"));
    // The record-bytes rule pads every record, so set an odd length directly.
    o.rs.Append();
    o.rs.SetCurrentRecordStr(QStringLiteral("ab\r\ncd"));
    o.rs.Post();
    o.append(QStringLiteral("abcdefghij\r\n"));
    // The first record sets the form: 12 characters ending in CR LF. The break inside "ab\r\ncd"
    // is taken out, the remaining 4 characters are padded to 10, and the line end is added again.
    EXPECT_EQ(o.rs.Records()[1], QStringLiteral("abcd      \r\n"));
    EXPECT_EQ(o.data.Bytes(), QByteArray("0123456789\r\nabcd      \r\nabcdefghij\r\n"));
}

TEST(TRecordStream, RefusalsCarryTheirMessages)
{
    Opened o(3, "abc");
    using kalbrin::test::raisedText;
    o.rs.Append();
    // The pending Append has taken the stream out of browsing, and Delete works only there.
    // Changing ReadOnly needs a closed stream, so that is refused too.
    EXPECT_EQ(kalbrin::test::raisedText([&] { o.rs.Delete(); }), u8("RecordStream錯誤: State不是在dsBrowse中."));
    EXPECT_EQ(kalbrin::test::raisedText([&] { o.rs.SetReadOnly(true); }),
              u8("RecordStream錯誤: State不是在dsInactive中."));
    o.rs.Cancel();
    EXPECT_EQ(kalbrin::test::raisedText([&] { o.rs.SetDataStream(nullptr); }), QString());

    TMemoryStream data;
    TRecordStream ro;
    ro.SetRecordSize(3);
    ro.SetReadOnly(true);
    ro.SetDataStream(&data);
    EXPECT_EQ(kalbrin::test::raisedText([&] { ro.Append(); }),
              u8("RecordStream錯誤: ReadOnly屬性被設定, 不允許刪除、修改或新增."));
    // The refusal comes before the state changes, so the stream can still be browsed.
    EXPECT_EQ(ro.State(), dsBrowse);
}

TEST(TRecordStream, BatchPostingWritesThroughAtTheIntervalAndLosesNothingAtTheEnd)
{
    Opened o(5, {});
    o.rs.SetbatchPost(true);
    o.rs.SetboundCountForceWrite(40000);
    o.append(QStringLiteral("r0001"));
    // The first post is written through at once.
    EXPECT_EQ(o.data.Bytes(), QByteArray("r0001"));
    o.append(QStringLiteral("r0002"));
    // From the second post on, records are held back and the stream stands empty until the
    // interval is complete, so its bytes are not usable in between.
    EXPECT_TRUE(o.data.Bytes().isEmpty());
    // Two records are in already, so this brings the count to 40001: the first post and one full
    // interval of 40000. The remainder keeps the number at four digits and each record at five
    // characters.
    for (int i = 3; i <= 40001; ++i)
        o.append(QStringLiteral("r%1").arg(i % 10000, 4, 10, QChar(u'0')));
    EXPECT_EQ(o.data.Size(), 40001 * 5);
    // A final flush right after a write-through keeps every record.
    o.rs.FlushBatchPost();
    EXPECT_EQ(o.data.Size(), 40001 * 5);
    // A record deleted during batch posting stays deleted.
    o.rs.First();
    o.rs.Delete();
    o.rs.FlushBatchPost();
    EXPECT_EQ(o.data.Size(), 40000 * 5);
    EXPECT_TRUE(o.data.Bytes().startsWith("r0002"));
}

TEST(TRecordStream, IntervalBelowOneMeansOnlyTheFlushWrites)
{
    Opened o(2, {});
    o.rs.SetbatchPost(true);
    o.rs.SetboundCountForceWrite(0);
    // Zero is raised to 1, yet this does not mean writing at each post: the stream stays empty
    // until the flush.
    EXPECT_EQ(o.rs.boundCountForceWrite(), 1);
    o.append(QStringLiteral("aa"));
    o.append(QStringLiteral("bb"));
    EXPECT_TRUE(o.data.Bytes().isEmpty());
    o.rs.FlushBatchPost();
    EXPECT_EQ(o.data.Bytes(), QByteArray("aabb"));
}

TEST(TRecordStream, RecordSizeAboveSixteenBitsIsKept)
{
    TRecordStream rs;
    rs.SetRecordSize(70000);
    EXPECT_EQ(rs.RecordSize(), 70000);
    // The current record has its full length even without a data stream; a size held in 16 bits
    // would have wrapped 70000 to 4464.
    EXPECT_EQ(rs.CurrentRecordStr().size(), 70000);
}

TEST_F(ByteMode, WideRecordsStartAfterTheMarkAndOtherBytesFailToOpen)
{
    TMemoryStream data;
    TRecordStream rs;
    rs.SetWideCharFormat(true);
    rs.SetRecordSize(4);
    // Records begin after the two bytes of the mark, which is written even though the stream
    // started empty.
    EXPECT_EQ(rs.BeginPos(), 2);
    rs.SetDataStream(&data);
    for (const char* r : {"aaaa", "bbbb", "cccc"}) {
        rs.Append();
        rs.SetRecordData(QByteArray(r));
        rs.Post();
    }
    EXPECT_EQ(data.Bytes(), QByteArray("\xFF\xFE"
                                       "aaaabbbbcccc"));
    EXPECT_EQ(rs.RecordCount(), 3);
    rs.SetRecNo(1);
    rs.Delete();
    EXPECT_EQ(rs.RecordCount(), 2);
    // The record behind the deleted one moves up under the cursor.
    EXPECT_EQ(rs.RecordData().left(4), QByteArray("cccc"));
    // Packing leaves the remaining records directly behind one another, with the mark still in
    // front.
    rs.Pack();
    EXPECT_EQ(data.Bytes(), QByteArray("\xFF\xFE"
                                       "aaaacccc"));

    TMemoryStream other;
    // The length would suit a two-byte mark and one record, so it is the content of the first two
    // bytes that makes opening fail.
    other.Write(QByteArray("xxaaaa"));
    TRecordStream rs2;
    rs2.SetWideCharFormat(true);
    rs2.SetRecordSize(4);
    try {
        rs2.SetDataStream(&other);
        FAIL() << "opened";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), u8("RecordStream錯誤: 檔案格式錯誤."));
    }
    // A failed opening must leave the stream closed and not half attached.
    EXPECT_FALSE(rs2.Active());
}
