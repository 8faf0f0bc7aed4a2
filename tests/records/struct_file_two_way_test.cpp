/*
 * Drives a record file that keeps its records, so that the cursor can move both ways and edits can
 * be logged and undone. A test writes bytes to disk, opens them, moves or edits, and compares the
 * cursor, the count, the logs and the records offered. Offers collect in one shared list, so it is
 * drained with take() after opening, or the first record's offer would mix into the next
 * comparison. Mode, record length and encoding are set before the file is opened.
 */
#include "records/struct_file.h"

#include "platform/exception.h"
#include "record_file_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kalbrin;
using namespace kalbrin::test;

namespace {

// The same over a record file in two-way mode.
class TwoWayTest : public RecordFileTest {
protected:
    void SetUp() override
    {
        RecordFileTest::SetUp();
        file.SetBiDirection(true);
    }
    // The bytes must be on disk first, since Open reads them at once. A failed load raises nothing
    // here and shows in Active and Count.
    void open(const QByteArray& bytes)
    {
        writeFile(path, bytes);
        file.Open();
    }
    // Empties the list as it hands it over, so a comparison sees just what was offered since the
    // last call.
    QList<Offer> take()
    {
        QList<Offer> out = offers;
        offers.clear();
        return out;
    }
};

} // namespace

TEST_F(TwoWayTest, OpeningReadsEveryRecordAndOffersTheFirst)
{
    open("r1\r\nr2\r\nr3\r\n");
    EXPECT_TRUE(file.Active());
    EXPECT_EQ(file.Count(), 3);
    EXPECT_EQ(file.Cursor(), 1);
    EXPECT_TRUE(file.Bof());
    // Eof is already true with the cursor on record 1 of 3, so in this mode it does not mean that
    // the cursor is on the last record.
    EXPECT_TRUE(file.Eof());
    EXPECT_EQ(take(), (QList<Offer>{{1, "r1"}}));

    // Execute closes, reopens and reads the same way.
    EXPECT_TRUE(file.Execute());
    EXPECT_EQ(file.Count(), 3);
    EXPECT_EQ(take(), (QList<Offer>{{1, "r1"}}));
}

TEST_F(TwoWayTest, CursorMovesOfferEachRecordOnce)
{
    open("r1\r\nr2\r\nr3\r\n");
    take();
    // The rows run in order on one open file, starting from the cursor the previous row left. Next
    // at 3 and Prior at 1 stay put and offer nothing, while Last at 3 and First at 1 offer the
    // same record again.
    const struct {
        const char* name;
        std::function<void(TStructFile&)> move;
        int cursor;
        QList<Offer> offered;
    } steps[] = {
        {"Next", &TStructFile::Next, 2, {{2, "r2"}}},
        {"Next from the next-to-last", &TStructFile::Next, 3, {{3, "r3"}}},
        {"Next at the last", &TStructFile::Next, 3, {}},
        {"Last", &TStructFile::Last, 3, {{3, "r3"}}},
        {"Prior", &TStructFile::Prior, 2, {{2, "r2"}}},
        {"Prior", &TStructFile::Prior, 1, {{1, "r1"}}},
        {"Prior at the first", &TStructFile::Prior, 1, {}},
        {"First", &TStructFile::First, 1, {{1, "r1"}}},
    };
    for (const auto& s : steps) {
        s.move(file);
        EXPECT_EQ(file.Cursor(), s.cursor) << s.name;
        EXPECT_EQ(take(), s.offered) << s.name;
    }
    EXPECT_TRUE(file.Bof());
    file.Next();
    EXPECT_FALSE(file.Bof());
}

TEST_F(TwoWayTest, ForwardModeKeepsNothingAndIgnoresTheTwoWayOperations)
{
    file.SetBiDirection(false);
    EXPECT_FALSE(file.CacheUpdate()); // turning two-way off also turns the log off
    // The log is a setting of its own and stays off when two-way mode comes back.
    file.SetBiDirection(true);
    EXPECT_FALSE(file.CacheUpdate());
    file.SetBiDirection(false);

    writeFile(path, "r1\r\nr2\r\n");
    EXPECT_TRUE(file.Execute());
    // Both records are offered during Execute itself, without a cursor move in between.
    EXPECT_EQ(take(), (QList<Offer>{{1, "r1"}, {2, "r2"}}));
    EXPECT_TRUE(file.Bof());
    file.First();
    file.Last();
    file.Prior();
    file.Append(u"x"_qs);
    file.Append(QByteArray("x"));
    file.Delete();
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(file.Count(), 2);
    EXPECT_EQ(file.DirtyCount(), 0);
    // The forward mode's text buffer holds what was written into it, while the file is open.
    file.SetCurrentRecord("buffer");
    EXPECT_EQ(file.CurrentRecord(), QByteArray("buffer"));
    file.Close();
    EXPECT_TRUE(file.CurrentRecord().isEmpty());
}

TEST_F(TwoWayTest, ByteRecordEdits)
{
    // Counts characters, not bytes: "新的" is two characters in six UTF-8 bytes and is stored whole,
    // while "abcdef" is cut to "abc".
    file.SetFileRecordLength(3);
    open("r1\r\nr2\r\nr3\r\n");
    take();

    // A QString edit is logged in ByteChangeLog with its 1-based record number. DirtyCount does
    // not include it and is still 0 at the end of the test.
    file.Append(u"新的"_qs);
    EXPECT_EQ(file.Count(), 4);
    EXPECT_EQ(file.Cursor(), 4);
    EXPECT_EQ(take(), (QList<Offer>{{4, "新的"}}));
    ASSERT_EQ(file.ByteChangeLog().size(), 1u);
    EXPECT_EQ(file.ByteChangeLog()[0].Position, 4);
    EXPECT_EQ(file.ByteChangeLog()[0].Operation, opAppendData);
    EXPECT_EQ(file.ByteChangeLog()[0].Data, QByteArray("新的"));

    file.First();
    file.Next();
    take();
    // With the cursor on 2, "abc" becomes record 2 and pushes r2 to 3; the cursor stays on the new
    // record.
    file.Insert(u"abcdef"_qs); // cut to FileRecordLength characters, before the record at the cursor
    EXPECT_EQ(file.Count(), 5);
    EXPECT_EQ(file.Cursor(), 2);
    EXPECT_EQ(take(), (QList<Offer>{{2, "abc"}}));
    file.Next();
    EXPECT_EQ(take(), (QList<Offer>{{3, "r2"}}));

    // Deleting the last record moves the cursor onto the new last one; byte deletes are not logged.
    file.Last();
    take();
    file.Delete();
    EXPECT_EQ(file.Count(), 4);
    EXPECT_EQ(file.Cursor(), 4);
    EXPECT_EQ(take(), (QList<Offer>{{4, "r3"}}));
    EXPECT_EQ(file.DirtyCount(), 0);
}

TEST_F(TwoWayTest, DeletingTheOnlyRecordLeavesNothing)
{
    open("only\r\n");
    take();
    // Cursor 0 stands for no record. Further deletes and moves then do nothing instead of raising.
    file.Delete();
    EXPECT_EQ(file.Count(), 0);
    EXPECT_EQ(file.Cursor(), 0);
    EXPECT_TRUE(take().isEmpty());
    file.Delete();
    file.Next();
    file.Prior();
    EXPECT_EQ(file.Count(), 0);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(TwoWayTest, AppendUpdateThenRollBackUndoesInReverseOrder)
{
    for (int encoding : {1, 2}) {
        SCOPED_TRACE(encoding);
        StructFileEncoding = encoding;
        open("");
        ASSERT_TRUE(file.Active());
        file.Append(QByteArray("first"));
        file.Update("changed");
        EXPECT_EQ(file.Items(0), QByteArray("changed"));
        EXPECT_EQ(file.CurrentRecord(), QByteArray("changed"));
        EXPECT_EQ(file.DirtyCount(), 2);
        // The newest change goes first: "changed" turns back into "first", then the append is
        // removed. The other way round, the update would have no record left to restore.
        file.RollBack();
        EXPECT_EQ(file.DirtyCount(), 0);
        EXPECT_EQ(file.Count(), 0);
        EXPECT_TRUE(file.Items(0).isEmpty());
        // Replaying is over: a new change is logged again.
        file.Append(QByteArray("again"));
        EXPECT_EQ(file.DirtyCount(), 1);
        file.RollBack();
        file.Close();
    }
}

TEST_F(TwoWayTest, AnsiDeleteIsLoggedAndRollBackPutsTheRecordBack)
{
    StructFileEncoding = 2;
    open("");
    const QByteArray longRecord(5000, 'x'); // longer than any fixed buffer the records once had
    file.Append(QByteArray("A"));
    file.Append(longRecord);
    // Commit empties the log, so the two appended records become the state RollBack returns to.
    file.Commit();
    EXPECT_EQ(file.DirtyCount(), 0);
    file.Update("short");
    file.Delete();
    EXPECT_EQ(file.Count(), 1);
    EXPECT_EQ(file.Cursor(), 1);
    EXPECT_EQ(file.DirtyCount(), 2);
    // Puts "short" back as record 2, then undoes the update on it, which restores the 5000 bytes.
    file.RollBack();
    EXPECT_EQ(file.Count(), 2);
    EXPECT_EQ(file.Items(0), QByteArray("A"));
    EXPECT_EQ(file.Items(1), longRecord);

    file.SetItems(0, "B"); // not logged
    EXPECT_EQ(file.Items(0), QByteArray("B"));
    EXPECT_EQ(file.DirtyCount(), 0);
    EXPECT_TRUE(file.Items(2).isEmpty());
}

TEST_F(TwoWayTest, WithoutTheLogNothingIsLogged)
{
    StructFileEncoding = 2;
    file.SetCacheUpdate(false);
    open("");
    file.Append(QByteArray("A"));
    file.Update("B");
    file.Delete();
    EXPECT_EQ(file.DirtyCount(), 0);
    EXPECT_TRUE(file.ByteChangeLog().empty());
}

TEST_F(TwoWayTest, TextOperationsOnACursorWithoutATextRecordRaise)
{
    open("r1\r\n");
    file.Delete();                                              // cursor 0, no records
    // The raise does not undo the insert, so a caller that catches it has one record more than
    // before.
    EXPECT_THROW(file.Insert(QByteArray("x")), ListIndexError); // the record lands; its copy for the log fails
    EXPECT_EQ(file.Count(), 1);
    // A negative index raises, while an index past the end reads as empty.
    EXPECT_THROW(file.Items(-1), ListIndexError);
}

TEST_F(TwoWayTest, AStoppedOrFailedLoadKeepsNothing)
{
    file.OnLoadingRecordWithBytes = [](TStructFile*, int lineNo, const QByteArray&, bool&, bool& stop) {
        stop = lineNo == 2;
    };
    open("r1\r\nr2\r\nr3\r\n");
    EXPECT_FALSE(file.Active());
    EXPECT_EQ(file.Count(), 0);
    EXPECT_TRUE(take().isEmpty());

    file.OnLoadingRecordWithBytes = nullptr;
    // An exception from this event ends inside Open, which leaves the file closed instead of
    // passing it on.
    sink->OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray&, bool&) {
        throw Exception(u"layout failed"_qs);
    };
    EXPECT_NO_THROW(file.Open());
    EXPECT_FALSE(file.Active());
    EXPECT_EQ(file.Count(), 0);
}
