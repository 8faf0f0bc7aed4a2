#include "records/record_store.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

RecordStore storeWithLengths(std::vector<int> lengths)
{
    RecordStore s;
    s.setFieldLengths(std::move(lengths));
    return s;
}

QByteArray bytes(const char* text)
{
    return QByteArray(text);
}

struct CompactCase {
    const char* name;
    const char* record;
    std::vector<const char*> values;
    std::vector<bool> ascii;
};

} // namespace

// Values are found eight bytes at a time: bars and non-ASCII bytes at every place of a word, and
// a non-ASCII value beside an ASCII one in the same word, must not leak into each other.
TEST(RecordStore, CompactValuesAndTheirAsciiFlags)
{
    const CompactCase cases[] = {
        {"all ascii", "ab|cdefghijkl|m", {"ab", "cdefghijkl", "m"}, {true, true, true}},
        {"empty values", "||", {"", "", ""}, {true, true, true}},
        {"fewer values than fields", "abc", {"abc", "", ""}, {true, true, true}},
        {"non-ASCII after a bar in one word", "ab|\xE8\x87\xBA|x", {"ab", "\xE8\x87\xBA", "x"}, {true, false, true}},
        {"non-ASCII before a bar in one word", "\xE8\x87\xBA|ab|x", {"\xE8\x87\xBA", "ab", "x"}, {false, true, true}},
        {"bar as the eighth byte", "abcdefg|\xE8\x87\xBA|", {"abcdefg", "\xE8\x87\xBA", ""}, {true, false, true}},
        {"bar as the ninth byte", "abcdefgh|\xE8\x87\xBA|", {"abcdefgh", "\xE8\x87\xBA", ""}, {true, false, true}},
        {"non-ASCII in the tail past whole words",
         "abcdefghijklmnop\xE8\x87\xBA|a|b",
         {"abcdefghijklmnop\xE8\x87\xBA", "a", "b"},
         {false, true, true}},
    };
    for (const CompactCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore s = storeWithLengths({4, 4, 4});
        ASSERT_EQ(s.appendCompact(bytes(c.record), -1, {}), RecordStore::CompactResult::stored);
        ASSERT_TRUE(s.isCompact(0));
        for (qsizetype i = 0; i < 3; ++i) {
            EXPECT_EQ(s.value(0, i), QByteArrayView(c.values[size_t(i)])) << i;
            EXPECT_EQ(s.isAscii(0, i), c.ascii[size_t(i)]) << i;
        }
        EXPECT_TRUE(s.value(0, 3).isEmpty());
        EXPECT_TRUE(s.isAscii(0, 3));
    }
}

TEST(RecordStore, LineTextTakesItsValueAndRecordsThatCannotBeCompact)
{
    RecordStore s = storeWithLengths({3, 3, 7});
    ASSERT_EQ(s.appendCompact(bytes("a|b|c|d"), 2, QByteArrayView("42")), RecordStore::CompactResult::stored);
    EXPECT_EQ(s.value(0, 0), QByteArrayView("a"));
    EXPECT_EQ(s.value(0, 1), QByteArrayView("b"));
    EXPECT_EQ(s.value(0, 2), QByteArrayView("42"));
    EXPECT_EQ(s.record(0), bytes("a  b  42     "));

    // Nothing is stored for a record that does not decode, wherever the bad byte is.
    EXPECT_EQ(s.appendCompact(bytes("a|\xFF|c"), 2, QByteArrayView("1")), RecordStore::CompactResult::notUtf8);
    EXPECT_EQ(s.appendCompact(bytes("a|b|c|\xFF"), 2, QByteArrayView("1")), RecordStore::CompactResult::notUtf8);
    EXPECT_EQ(s.appendCompact(QByteArray(0x8000, 'x'), -1, {}), RecordStore::CompactResult::tooLarge);
    EXPECT_EQ(s.size(), 1);
    EXPECT_EQ(storeWithLengths({}).appendCompact(bytes("a|b"), -1, {}), RecordStore::CompactResult::tooLarge);
}

TEST(RecordStore, PaddedRecordsKeepBoundsOnlyWhenAValueIsOverlong)
{
    RecordStore s = storeWithLengths({2, 3});
    std::vector<quint32> bounds;
    s.appendPadded(bytes("\xE8\x87\xBA|b"), -1, {}, bounds);
    EXPECT_EQ(s.view(0), QByteArrayView("\xE8\x87\xBA b  "));
    EXPECT_EQ(bounds, (std::vector<quint32>{0, 4, 7}));
    EXPECT_EQ(s.overlongBounds(0), nullptr);
    s.appendPadded(bytes("abc|d"), -1, {}, bounds);
    EXPECT_EQ(s.view(1), QByteArrayView("abcd  "));
    ASSERT_NE(s.overlongBounds(1), nullptr);
    EXPECT_EQ(*s.overlongBounds(1), (std::vector<quint32>{0, 3, 6}));
}

TEST(RecordStore, ExpandTurnsCompactRecordsIntoTheirTextAndClearKeepsTheLengths)
{
    RecordStore s = storeWithLengths({2, 3});
    std::vector<quint32> bounds;
    s.append(bytes("plain"));
    ASSERT_EQ(s.appendCompact(bytes("\xE8\x87\xBA|b"), -1, {}), RecordStore::CompactResult::stored);
    s.appendPadded(bytes("abc|d"), -1, {}, bounds);
    ASSERT_EQ(s.appendCompact(bytes("|"), -1, {}), RecordStore::CompactResult::stored);
    const std::vector<QByteArray> texts = {s.record(0), s.record(1), s.record(2), s.record(3)};
    EXPECT_EQ(texts[1], bytes("\xE8\x87\xBA b  "));
    EXPECT_EQ(texts[3], bytes("     "));

    s.expand();
    ASSERT_EQ(s.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_FALSE(s.isCompact(i)) << i;
        EXPECT_EQ(s.view(i), QByteArrayView(texts[size_t(i)])) << i;
    }
    ASSERT_NE(s.overlongBounds(2), nullptr);

    s.clear();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.overlongBounds(2), nullptr);
    ASSERT_EQ(s.appendCompact(bytes("x|y"), -1, {}), RecordStore::CompactResult::stored);
    EXPECT_EQ(s.record(0), bytes("x y  "));
}

// Records fill chunks that grow from small to large; one larger than a chunk gets its own.
TEST(RecordStore, ManyRecordsAcrossChunksReadBack)
{
    RecordStore s = storeWithLengths({8, 8});
    const QByteArray big(100000, 'z');
    for (int i = 0; i < 20000; ++i) {
        const QByteArray rec = QByteArray::number(i) + '|' + QByteArray(i % 50, 'a');
        if (i == 7000)
            s.append(big);
        else if (i % 2)
            ASSERT_EQ(s.appendCompact(rec, -1, {}), RecordStore::CompactResult::stored);
        else
            s.append(rec);
    }
    ASSERT_EQ(s.size(), 20000);
    for (int i = 0; i < 20000; ++i) {
        const QByteArray value = QByteArray::number(i);
        if (i == 7000)
            ASSERT_EQ(s.view(i), QByteArrayView(big));
        else if (i % 2)
            ASSERT_EQ(s.value(i, 0), QByteArrayView(value)) << i;
        else
            ASSERT_EQ(s.view(i), QByteArrayView(value + '|' + QByteArray(i % 50, 'a'))) << i;
    }
}
