/*
 * Checks the forms in which RecordStore keeps a "|"-delimited record: as plain text, padded to the
 * field lengths, or compact, with the values beside a table of their ends. The tests append
 * records in these forms, read them back through value, view, record and isAscii, and compare them
 * with literals or with a simple split written here. A record split ahead with splitValues and
 * handed to appendSplit has to match one that appendCompact split itself. Field lengths are set
 * before compact or padded records are added, and a later change of their number alters how held
 * records are kept.
 */
#include "records/record_store.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kalbrin;

namespace {

// The lengths must come first: compact storage needs at least one field, and a store without
// lengths answers tooLarge.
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

// Bars and bytes above 127 are marked 64 bytes a word: bars and non-ASCII bytes at every place of
// a word and across its end, and a non-ASCII value beside an ASCII one in the same word, must not
// leak into each other.
TEST(RecordStore, CompactValuesAndTheirAsciiFlags)
{
    // The bytes E8 87 BA are one character. In the 64th-byte case 26 + 26 + 11 letters come before
    // the bar, which makes it the last byte of the first word; in the case after it 62 letters put
    // the character on bytes 63 to 65, across the word's end.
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
        {"bar as the 64th byte",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk|\xE8\x87\xBA|",
         {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk", "\xE8\x87\xBA", ""},
         {true, false, true}},
        {"bar as the 65th byte, a character across the word's end",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghij\xE8\x87\xBA|ab|x",
         {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghij\xE8\x87\xBA", "ab", "x"},
         {false, true, true}},
        {"non-ASCII only in the next word",
         "a|abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop\xE8\x87\xBA|x",
         {"a", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop\xE8\x87\xBA", "x"},
         {true, false, true}},
    };
    for (const CompactCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Several values are longer than 4 and still come back whole: compact storage does not cut
        // to the field length.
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
    // Field 2 takes the line text 42, so a and b fill the first two fields and c and d have none
    // left.
    ASSERT_EQ(s.appendCompact(bytes("a|b|c|d"), 2, QByteArrayView("42")), RecordStore::CompactResult::stored);
    EXPECT_EQ(s.value(0, 0), QByteArrayView("a"));
    EXPECT_EQ(s.value(0, 1), QByteArrayView("b"));
    EXPECT_EQ(s.value(0, 2), QByteArrayView("42"));
    EXPECT_EQ(s.record(0), bytes("a  b  42     "));

    // Nothing is stored for a record that does not decode, wherever the bad byte is.
    EXPECT_EQ(s.appendCompact(bytes("a|\xFF|c"), 2, QByteArrayView("1")), RecordStore::CompactResult::notUtf8);
    EXPECT_EQ(s.appendCompact(bytes("a|b|c|\xFF"), 2, QByteArrayView("1")), RecordStore::CompactResult::notUtf8);
    // One byte more than the 0x7FFF that the largest split case below reaches with its line text.
    EXPECT_EQ(s.appendCompact(QByteArray(0x8000, 'x'), -1, {}), RecordStore::CompactResult::tooLarge);
    EXPECT_EQ(s.size(), 1);
    EXPECT_EQ(storeWithLengths({}).appendCompact(bytes("a|b"), -1, {}), RecordStore::CompactResult::tooLarge);
}

TEST(RecordStore, PaddedRecordsKeepBoundsOnlyWhenAValueIsOverlong)
{
    RecordStore s = storeWithLengths({2, 3});
    std::vector<quint32> bounds;
    // Lengths count UTF-16 units: the character is one unit, so length 2 adds one blank and field
    // 0 ends at byte 3 + 1 = 4; b and two blanks end at 7.
    s.appendPadded(bytes("\xE8\x87\xBA|b"), -1, {}, bounds);
    EXPECT_EQ(s.view(0), QByteArrayView("\xE8\x87\xBA b  "));
    EXPECT_EQ(bounds, (std::vector<quint32>{0, 4, 7}));
    EXPECT_EQ(s.overlongBounds(0), nullptr);
    s.appendPadded(bytes("abc|d"), -1, {}, bounds);
    // abc exceeds its length of 2 and is kept whole without padding, so field 1 starts at 3 rather
    // than 2. Such bounds cannot be worked out from the lengths alone, so the store has to hold
    // them.
    EXPECT_EQ(s.view(1), QByteArrayView("abcd  "));
    ASSERT_NE(s.overlongBounds(1), nullptr);
    EXPECT_EQ(*s.overlongBounds(1), (std::vector<quint32>{0, 3, 6}));
}

TEST(RecordStore, ExpandTurnsCompactRecordsIntoTheirTextAndClearKeepsTheLengths)
{
    RecordStore s = storeWithLengths({2, 3});
    std::vector<quint32> bounds;
    // Text, compact and padded records share one store, with compact ones on both sides of the
    // padded one, so expand has to keep the order and the bounds of record 2.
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
    // Padding to 2 and 3 again, without a new setFieldLengths, shows that the lengths outlive
    // clear.
    ASSERT_EQ(s.appendCompact(bytes("x|y"), -1, {}), RecordStore::CompactResult::stored);
    EXPECT_EQ(s.record(0), bytes("x y  "));
}

// Records fill chunks that grow from small to large; one larger than a chunk gets its own.
TEST(RecordStore, ManyRecordsAcrossChunksReadBack)
{
    RecordStore s = storeWithLengths({8, 8});
    const QByteArray big(100000, 'z');
    for (int i = 0; i < 20000; ++i) {
        // Number, bar and 0 to 49 letters: the changing sizes move the place where a chunk fills
        // up. Odd numbers go in compact, even ones as text, and 7000 is the one large record.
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

namespace {

struct SplitCase {
    const char* name;
    QByteArray record;
    int fields;
    qsizetype lineValue;
    QByteArray lineText;
};

// The values a compact record holds, found apart from the store: the record split at every "|",
// one part a field in turn, the line text taking its field's turn instead.
std::vector<QByteArray> splitValues(const SplitCase& c)
{
    const QList<QByteArray> parts = c.record.split('|');
    std::vector<QByteArray> values;
    // Moves on only when a field takes a part. With two parts, three fields and the line text in
    // field 1, field 0 takes the first part, field 1 the line text and field 2 the second part.
    qsizetype next = 0;
    for (qsizetype i = 0; i < c.fields; ++i) {
        if (i == c.lineValue)
            values.push_back(c.lineText);
        else
            values.push_back(next < parts.size() ? parts[next++] : QByteArray());
    }
    return values;
}

// Pads by UTF-16 length, as the store does; a value longer than its field gets no blanks and is
// not cut.
QByteArray paddedText(const std::vector<QByteArray>& values, const std::vector<int>& lengths)
{
    QByteArray text;
    for (size_t i = 0; i < values.size(); ++i)
        text += values[i] + QByteArray(std::max<qsizetype>(0, lengths[i] - QString::fromUtf8(values[i]).size()), ' ');
    return text;
}

std::vector<SplitCase> splitCases()
{
    const QByteArray han = "\xE8\x87\xBA"; // three bytes, one UTF-16 unit
    // 21 values, which leaves the last of 22 fields, index 21, for the line number.
    const QByteArray detail = "12345675|000|0001|\xE9\x99\xB3\xE5\xBF\x97\xE6\x98\x8E|A123456789|0|TW||" + han + han +
                              han + "|B223456789|0|||1140101|10.07|100|1000|1||3|N";
    // Every third of 22 values non-ASCII, in records of each table's size.
    const auto mixed = [&han](int repeat) {
        // With one repeat the values hold 8 * 3 + 14 * 2 = 52 bytes; three repeats make 156 and
        // eight make 416, so each of the three table sizes is met.
        QByteArray record;
        for (int i = 0; i < 22; ++i)
            record += (i ? "|" : "") + (i % 3 ? QByteArray("ab") : han).repeated(repeat);
        return record;
    };
    QByteArray everyField;
    for (int i = 0; i < 22; ++i)
        everyField += (i ? "|" : "") + han;
    // The pairs 127 and 128, 255 and 256 stand on either side of a change in table size, and the
    // count includes the line text: 100 + 21 + 6 = 127, 12 * 20 + 15 = 255. In the largest case
    // 0x7FFB letters, a bar, z and two bytes of line text come to 0x7FFF.
    std::vector<SplitCase> cases = {
        {"a detail card with its line number", detail, 22, 21, "1000000"},
        {"only empty values", "||||", 5, -1, {}},
        {"an empty record", "", 3, 2, "7"},
        {"one value of 127 bytes", QByteArray(127, 'x'), 1, -1, {}},
        {"one value of 128 bytes", QByteArray(128, 'x'), 1, -1, {}},
        {"one value of 255 bytes", QByteArray(255, 'x'), 1, -1, {}},
        {"one value of 256 bytes", QByteArray(256, 'x'), 1, -1, {}},
        {"values and line text of 127 bytes", QByteArray(100, 'a') + '|' + han.repeated(7), 3, 1, "123456"},
        {"values and line text of 128 bytes", QByteArray(100, 'a') + '|' + han.repeated(7), 3, 1, "1234567"},
        {"values and line text of 255 bytes", QByteArray(100, 'a') + '|' + QByteArray(150, 'b'), 3, 1, "12345"},
        {"values and line text of 256 bytes", QByteArray(100, 'a') + '|' + QByteArray(150, 'b'), 3, 1, "123456"},
        {"255 bytes in many values", (QByteArray(20, 'v') + '|').repeated(12) + QByteArray(15, 'w'), 14, 13, ""},
        {"256 bytes in many values", (QByteArray(20, 'v') + '|').repeated(12) + QByteArray(16, 'w'), 14, 13, ""},
        {"a long non-ASCII value among short ones", "a|" + han.repeated(100) + "|b", 4, 3, "9"},
        {"non-ASCII in every field", everyField, 22, -1, {}},
        {"more values than fields", "a|b|c|d|" + han, 3, -1, {}},
        {"fewer values than fields", "a", 4, -1, {}},
        {"the line value first", "a|" + han, 3, 0, "1"},
        {"the line value between", "a|" + han, 3, 1, "\xC3\xA9"},
        {"the most a compact record holds", QByteArray(0x7FFF - 4, 'y') + "|z", 3, 2, "12"},
    };
    for (const int repeat : {1, 3, 8})
        cases.push_back({"every third value non-ASCII", mixed(repeat), 22, -1, {}});
    return cases;
}

} // namespace

// A table of records, kept among stored texts and padded records over many chunks, reads back
// value by value as the records split apart from the store; expanded, each is its padded text. A
// record split ahead (as a reading thread does) is kept byte for byte as the one split in place.
TEST(RecordStore, CompactValuesAgreeWithASplitOfTheRecord)
{
    const std::vector<SplitCase> cases = splitCases();
    std::vector<std::vector<int>> lengths;
    std::vector<RecordStore> stores;
    for (const SplitCase& c : cases) {
        lengths.emplace_back();
        // Lengths from 1 to 12 in mixed order, 1, 8, 3, 10 and so on, so that values both shorter
        // and longer than their field occur.
        for (int i = 0; i < c.fields; ++i)
            lengths.back().push_back(1 + (i * 7) % 12);
        stores.push_back(storeWithLengths(lengths.back()));
    }
    // Undecodable records of 20,000 bytes make the store start a chunk for nothing.
    const QByteArray broken = QByteArray(19999, 'q') + '\xFF';
    std::vector<quint32> bounds;
    // A round stores four records in fixed order, text, compact, split and padded, so record 4 *
    // round + 2 is the split one. The reading loops below step by 4 and depend on this.
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
            const SplitCase& c = cases[k];
            RecordStore& s = stores[k];
            s.append("text " + QByteArray::number(round));
            ASSERT_EQ(s.appendCompact(c.record, c.lineValue, c.lineText), RecordStore::CompactResult::stored) << c.name;
            if (round % 3 == 0) {
                ASSERT_EQ(s.appendCompact(broken, -1, {}), RecordStore::CompactResult::notUtf8);
            }
            const SplitShape shape{c.fields, c.lineValue};
            std::vector<quint16> ends(size_t(c.fields));
            // The split's room is exactly the record's size, so that writing past it shows.
            std::vector<char> values(size_t(c.record.size()));
            // Writes the values without their bars to values and one end a field to ends; the line
            // text is not part of it and is given to appendSplit later. A negative result means
            // the record was not split.
            const qsizetype size = RecordStore::splitValues(c.record, shape, false, ends.data(), values.data());
            ASSERT_GE(size, 0) << c.name;
            // Only points at the record and at the two local vectors. Those are gone after this
            // pass, so the store has to copy what it keeps.
            const RecordSplit split{
                c.record.constData(), c.record.size(), shape, ends.data(), values.data(), size, false};
            ASSERT_TRUE(s.appendSplit(split, c.lineText, false)) << c.name;
            s.appendPadded(c.record, c.lineValue, c.lineText, bounds);
        }
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const SplitCase& c = cases[k];
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.record.size()) + " bytes");
        RecordStore& s = stores[k];
        const std::vector<QByteArray> values = splitValues(c);
        const QByteArray text = paddedText(values, lengths[k]);
        qsizetype total = 0;
        for (const QByteArray& v : values)
            total += v.size();
        // A byte an end while the values fit in 255 bytes, the flags beside the ends from 128 on.
        const qsizetype table = total <= 127 ? c.fields : total <= 255 ? c.fields + (c.fields + 7) / 8 : 2 * c.fields;
        // With three fields, 255 bytes of values need 3 ends and 1 byte of flags, 259 in all; 256
        // bytes need two bytes an end, 6 + 256 = 262.
        const qsizetype kept = table + total;
        ASSERT_EQ(s.size(), 4 * kRounds);
        for (qsizetype r = 0; r < s.size(); r += 4) {
            ASSERT_EQ(s.view(r), QByteArrayView("text " + QByteArray::number(r / 4)));
            ASSERT_TRUE(s.isCompact(r + 1));
            ASSERT_TRUE(s.isCompact(r + 2));
            ASSERT_EQ(s.view(r + 2), s.view(r + 1));
            ASSERT_FALSE(s.isCompact(r + 3));
            EXPECT_EQ(s.view(r + 1).size(), kept);
            for (qsizetype i = 0; i < c.fields; ++i) {
                ASSERT_EQ(s.value(r + 1, i), QByteArrayView(values[size_t(i)])) << r << " " << i;
                const bool ascii =
                    std::all_of(values[size_t(i)].begin(), values[size_t(i)].end(), [](char b) { return b >= 0; });
                ASSERT_EQ(s.isAscii(r + 1, i), ascii) << r << " " << i;
            }
            // Below the range, just past it and well past it: the answer is an empty value that
            // counts as ASCII.
            for (const qsizetype beyond : {qsizetype(-1), qsizetype(c.fields), qsizetype(c.fields) + 5}) {
                EXPECT_TRUE(s.value(r + 1, beyond).isEmpty());
                EXPECT_TRUE(s.isAscii(r + 1, beyond));
                EXPECT_TRUE(s.value(r + 3, beyond).isEmpty());
            }
            ASSERT_EQ(s.record(r + 1), text);
            ASSERT_EQ(s.record(r + 3), text);
        }
        s.expand();
        ASSERT_EQ(s.size(), 4 * kRounds);
        for (qsizetype r = 0; r < s.size(); r += 4) {
            ASSERT_FALSE(s.isCompact(r + 1));
            ASSERT_EQ(s.view(r), QByteArrayView("text " + QByteArray::number(r / 4)));
            ASSERT_EQ(s.view(r + 1), QByteArrayView(text));
            ASSERT_EQ(s.view(r + 2), QByteArrayView(text));
            ASSERT_EQ(s.view(r + 3), QByteArrayView(text));
            // value() reads compact records only, so after expand even field 0 is empty.
            EXPECT_TRUE(s.value(r + 1, 0).isEmpty());
        }
    }
}

// A compact record holds a value per field; given fewer or more fields, it keeps the text it had.
// A split is kept only by a store of its fields, and one that did not look at the bytes only by a
// store that need not look either; a record that does not decode is not split.
TEST(RecordStore, LeadBarsAreTheFirstThreeBars)
{
    using Bars = std::array<qint32, RecordSplit::kLeadBars>;
    // Positions are byte offsets, and -1 stands for a bar that is not there. In the last case each
    // character takes three bytes, so the bars are at 3 and 3 + 1 + 3 = 7. Bars after the third
    // are ignored.
    const std::pair<QByteArray, Bars> cases[] = {
        {"", {-1, -1, -1}},  {"12345678", {-1, -1, -1}}, {"a|b", {1, -1, -1}},
        {"||||", {0, 1, 2}}, {"ab|c|d|e|f", {2, 4, 6}},  {"張|三|", {3, 7, -1}},
    };
    for (const auto& [record, bars] : cases)
        EXPECT_EQ(LeadBars(record), bars) << record.constData();
}

TEST(RecordStore, ASplitIsKeptOnlyWhereItFits)
{
    const QByteArray record = "ab|\xE8\x87\xBA|c";
    std::vector<quint16> ends(3);
    std::vector<char> values(size_t(record.size()));
    const qsizetype size = RecordStore::splitValues(record, SplitShape{3, -1}, true, ends.data(), values.data());
    ASSERT_EQ(size, 6);
    const RecordSplit looked{
        record.constData(), record.size(), SplitShape{3, -1}, ends.data(), values.data(), size, false};
    // Marks the split as made without looking at the bytes; the last argument of appendSplit says
    // whether the store may go without looking too.
    RecordSplit unlooked = looked;
    unlooked.knownUtf8 = true;
    RecordSplit notSplit = looked;
    notSplit.valuesSize = -1;

    // Three ends do not describe four fields, so the split is refused although its bytes decode.
    RecordStore four = storeWithLengths({1, 1, 1, 1});
    EXPECT_FALSE(four.appendSplit(looked, {}, true));
    RecordStore three = storeWithLengths({1, 1, 1});
    EXPECT_FALSE(three.appendSplit(unlooked, {}, false));
    EXPECT_FALSE(three.appendSplit(notSplit, {}, true));
    EXPECT_EQ(three.size(), 0);
    // The unlooked split is taken once the store need not look either, and the looked one is taken
    // even where the store does ask.
    EXPECT_TRUE(three.appendSplit(unlooked, {}, true));
    EXPECT_TRUE(three.appendSplit(looked, {}, false));
    ASSERT_EQ(three.size(), 2);
    EXPECT_EQ(three.value(1, 1), QByteArrayView("\xE8\x87\xBA"));
    EXPECT_FALSE(three.isAscii(1, 1));

    // The second record ends inside a three-byte character, in a value past the third field: the
    // whole record has to decode, not just the parts that are kept.
    for (const QByteArray& bad : {QByteArray("ab|\xFF|c"), QByteArray("ab|c|d|\xE8\x87")}) {
        std::vector<char> room(size_t(bad.size()));
        EXPECT_EQ(RecordStore::splitValues(bad, SplitShape{3, -1}, false, ends.data(), room.data()), -1);
    }
}

TEST(RecordStore, ChangingTheNumberOfFieldsKeepsCompactRecordsAsTheirText)
{
    RecordStore s = storeWithLengths({2, 3});
    ASSERT_EQ(s.appendCompact(bytes("ab|\xE8\x87\xBA"), -1, {}), RecordStore::CompactResult::stored);
    // Same number of fields: the record stays compact and is padded to the new lengths when read.
    s.setFieldLengths({4, 5});
    ASSERT_TRUE(s.isCompact(0));
    EXPECT_EQ(s.record(0), bytes("ab  \xE8\x87\xBA    "));
    // A table of two ends does not fit three fields. The record turns into text with the lengths
    // in force until now, 4 and 5, not the new ones.
    s.setFieldLengths({1, 1, 1});
    ASSERT_FALSE(s.isCompact(0));
    EXPECT_EQ(s.view(0), QByteArrayView("ab  \xE8\x87\xBA    "));
    ASSERT_EQ(s.appendCompact(bytes("x|y|z"), -1, {}), RecordStore::CompactResult::stored);
    EXPECT_EQ(s.value(1, 2), QByteArrayView("z"));
}
