/*
 * Drives the record tables from field definitions to stored text and back. The tests mostly build
 * a TMemoryParsing table through define, open it, write fields between Append and Post, then move
 * the cursor so that the fields are loaded again from the stored record. Both the field objects
 * and the stream bytes are checked, because padding, hidden decimals and signs exist in the stored
 * form but not in the value read. ParsingRecordMode is a global that the tables depend on, so a
 * test that changes it must put it back. Later tests share a small fixture table and cover
 * searching, sums, copying and a search started during a load.
 */
#include "records/data_parsing.h"

#include "platform/exception.h"
#include "platform/text_files.h"
#include "records/records_test_util.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace kalbrin;
using kalbrin::test::readFile;
using kalbrin::test::u8;
using kalbrin::test::writeFile;

namespace {

// The defaults describe blank-filled, left-aligned text, so {"R_01", 3} is a whole layout. The
// members are filled by position in the braces, so their order is part of how the tests are
// written.
struct FieldLayout {
    const char* name;
    int size;
    TParsingAlignment alignment = paLeft;
    TFieldType type = ftString;
    QChar fill = u' ';
};

void define(TCustomInfoParsing& table, std::initializer_list<FieldLayout> layouts)
{
    // The order of the list is the order of the fields in the record, and so decides their start
    // positions.
    for (const FieldLayout& s : layouts)
        table.FieldDefs().Add(s.alignment, s.type, s.fill, true, QString::fromLatin1(s.name), s.size,
                              QString::fromLatin1(s.name));
}

// Appends one record with the values of its fields, in order.
void add(TMemoryParsing& table, const QStringList& values)
{
    // Field values can be set only into a record under edit, hence Append first and Post last.
    // values[i] goes to field i, so the list must not be longer than the table's field list; a
    // shorter one leaves the remaining fields as Append made them.
    table.Append();
    for (int i = 0; i < values.size(); ++i)
        table.Fields().Fields(i)->SetAsString(values[i]);
    table.Post();
}

} // namespace

TEST(TParsingFieldDefs, StartPositionsFollowTheSizes)
{
    TMemoryParsing table;
    define(table, {{"R_01", 3}, {"R_02", 24}, {"R_03", 44}, {"R_04", 20}, {"R_05", 5}, {"NL", 2}});
    auto starts = [&] {
        std::vector<int> s;
        for (int i = 0; i < table.FieldDefs().Count(); ++i)
            s.push_back(table.FieldDefs().Items(i)->StartPos());
        return s;
    };
    // A start is the sum of the sizes before it: 3, 3+24=27, 27+44=71, 71+20=91, 91+5=96, and the
    // last size of 2 ends the record at 98.
    EXPECT_EQ(starts(), (std::vector<int>{0, 3, 27, 71, 91, 96}));
    EXPECT_EQ(table.RecordSize(), 98);
    // Shrinking the second field from 24 to 10 must pull the later starts back by 14 (27 becomes
    // 13, 96 becomes 82) and the record size from 98 to 84, while the changed field itself still
    // starts at 3.
    table.FieldDefs().Items(1)->SetSize(10);
    EXPECT_EQ(starts(), (std::vector<int>{0, 3, 13, 57, 77, 82}));
    EXPECT_EQ(table.RecordSize(), 84);
    EXPECT_EQ(table.Fields().Count(), 6);
    // CellText takes the column first and the definition second. Definition 1 starts at 3 and has
    // size 10, so its zero-based range is 3 to 12, both ends included.
    EXPECT_EQ(table.FieldDefs().CellText(2, 1), QStringLiteral("3-12"));
    // The fill character is shown by its code: a blank is 32.
    EXPECT_EQ(table.FieldDefs().CellText(5, 0), QStringLiteral("#32"));
    EXPECT_EQ(table.FieldDefs().CellText(7, 0), u8("不限"));
}

TEST(TParsingFieldDefs, NamesFollowTheRecordFormatName)
{
    TMemoryParsing table;
    table.FieldDefs().AddItem();
    table.FieldDefs().AddItem()->FieldName = QStringLiteral("X");
    table.FieldDefs().AddItem();
    // A definition without a name of its own gets the format name, or Untitled when there is none,
    // and its index. The index counts named definitions too, so the one after X is number 2 and
    // not 1.
    EXPECT_EQ(table.FieldDefs().Items(0)->FieldName, QStringLiteral("Untitled_0"));
    EXPECT_EQ(table.FieldDefs().Items(2)->FieldName, QStringLiteral("Untitled_2"));
    // A new format name has to reach the generated names while leaving an explicitly given one
    // such as X alone.
    table.SetRecordFormatName(QStringLiteral("TAB"));
    EXPECT_EQ(table.FieldDefs().Items(0)->FieldName, QStringLiteral("TAB_0"));
    EXPECT_EQ(table.FieldDefs().Items(1)->FieldName, QStringLiteral("X"));
    // The lookup ignores case: tab_2 finds the field named TAB_2.
    EXPECT_EQ(table.FindField(QStringLiteral("tab_2")), table.Fields().Fields(2));
    EXPECT_EQ(table.FieldByNumber(3), nullptr);
}

TEST(TParsingFieldDefs, UnacceptedTypeShowsItsBoxAndKeepsTheType)
{
    ScriptedUi ui;
    TMemoryParsing table;
    TParsingFieldDef* def = table.FieldDefs().AddItem();
    def->SetFieldType(ftCurrency);
    def->SetFieldType(ftBCD);
    // The refusal is reported through the user interface and not by an exception, so the caller
    // carries on with the last accepted type. The single box also shows that setting ftCurrency
    // raised no objection.
    EXPECT_EQ(def->FieldType(), ftCurrency);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(u8("您僅可於TParsingFieldDef中定義欄位型態為ftString")));
}

TEST(TParsingField, StoredAndReadValuesFollowTheDefinition)
{
    struct Case {
        const char* name;
        FieldLayout layout;
        // Number of decimals kept, with the point left out of the stored text; -1 keeps the point
        // and as many decimals as the value needs.
        int percision;
        // When set, a minus is folded into the last digit instead of taking a place of its own:
        // -13 is stored as "1L", and -12.50 as "125!", where the "!" stands for a negative 0.
        bool signBit;
        QString written; // through AsString; empty: none
        QString stored;  // the field's plain text
        QString read;    // AsString of the stored text
    };
    // Rounding goes away from zero on both sides: 2.25 with one decimal becomes 2.3 and is stored
    // as "23", and -2.5 with none becomes -3. An unreadable amount with two decimals is stored as
    // "000" but reads back as "0", not "0.00".
    const std::vector<Case> cases = {
        {"hidden point and sign", {"F", 6, paRight, ftCurrency, u'0'}, 2, true, u"-12.5"_qs, u"125!"_qs, u"-12.50"_qs},
        {"stored padding read back", {"F", 6, paRight, ftCurrency, u'0'}, 2, true, {}, u"00125!"_qs, u"-12.50"_qs},
        {"halves away from zero", {"F", 6, paRight, ftFloat, u'0'}, 1, false, u"2.25"_qs, u"23"_qs, u"2.3"_qs},
        {"negative half", {"F", 6, paRight, ftCurrency, u'0'}, 0, false, u"-2.5"_qs, u"-3"_qs, u"-3"_qs},
        {"free decimals", {"F", 8, paRight, ftCurrency, u'0'}, -1, false, u"12.50"_qs, u"12.5"_qs, u"12.5"_qs},
        {"unreadable amount is zero", {"F", 6, paRight, ftCurrency, u'0'}, 2, false, u"abc"_qs, u"000"_qs, u"0"_qs},
        {"integer zero when the record holds anything",
         {"F", 3, paRight, ftInteger, u'0'},
         -1,
         false,
         {},
         u"000"_qs,
         u"0"_qs},
        {"integer padding", {"F", 4, paRight, ftInteger, u'0'}, -1, false, {}, u"0012"_qs, u"12"_qs},
        {"integer sign", {"F", 4, paRight, ftInteger, u'0'}, -1, true, u"-13"_qs, u"1L"_qs, u"-13"_qs},
        {"left text keeps its inner blank", {"F", 7}, -1, false, {}, u"AB C   "_qs, u"AB C"_qs},
        {"text cut to the size", {"F", 3}, -1, false, u"ABCDE"_qs, u"ABC"_qs, u"ABC"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryParsing table;
        define(table, {c.layout});
        TParsingFieldDef* def = table.FieldDefs().Items(0);
        def->Percision = c.percision;
        def->SignBit = c.signBit;
        table.Open();
        TParsingField* f = table.Fields().Fields(0);
        table.Append();
        // PlainText after a write carries no padding yet ("125!" in a field of 6), so padded forms
        // such as "00125!" are put in directly to test reading alone.
        if (!c.written.isEmpty()) {
            f->SetAsString(c.written);
            EXPECT_EQ(f->PlainText(), c.stored);
        } else {
            f->SetPlainText(c.stored);
        }
        EXPECT_EQ(f->AsString(), c.read);
        // The value survives the record: posted, then loaded again by moving to it.
        table.Post();
        // Moving to the record replaces the field's text with the stored slice, now padded to the
        // field size. The same reading as before shows that the padding is taken off again.
        table.First();
        EXPECT_EQ(f->AsString(), c.read);
    }
}

TEST(TParsingField, TypedReadings)
{
    TMemoryParsing table;
    define(table, {{"T", 10}});
    table.Open();
    table.Append();
    TParsingField* f = table.Fields().Fields(0);
    struct Case {
        QString text;
        double asFloat;
        bool asBoolean;
        qint64 asInteger;
    };
    // With several points only the last is the decimal one, so "1.234.5" reads as 1234.5. The
    // integer reading does not truncate: "12.5" gives 0. The boolean reading takes "true", "y" and
    // its Chinese counterpart, but neither "yes" nor a nonzero number.
    for (const Case& c : std::vector<Case>{{u"1.234.5"_qs, 1234.5, false, 0},
                                           {u"12.5"_qs, 12.5, false, 0},
                                           {u"yes"_qs, 0, false, 0},
                                           {u"true"_qs, 0, true, 0},
                                           {u"y"_qs, 0, true, 0},
                                           {u8("是"), 0, true, 0},
                                           {u"-42"_qs, -42, false, -42}}) {
        SCOPED_TRACE(c.text.toStdString());
        f->SetPlainText(c.text);
        EXPECT_DOUBLE_EQ(f->AsFloat(), c.asFloat);
        EXPECT_EQ(f->AsBoolean(), c.asBoolean);
        EXPECT_EQ(f->AsInteger(), c.asInteger);
    }
}

TEST(TParsingField, ValueReadsAndWritesByType)
{
    struct Case {
        const char* name;
        TFieldType type;
        QVariant written;
        QString stored;    // AsString after the write
        QString valueText; // Value() as text
    };
    // The 18-digit amount needs more digits than a double can hold, so it passes only if the value
    // travels as exact decimal text in both directions. A boolean has two spellings: "Y" in the
    // field and "true" in the variant.
    const std::vector<Case> cases = {
        {"currency from a number", ftCurrency, QVariant(12.5), u"12.5"_qs, u"12.5"_qs},
        {"currency from a text", ftCurrency, QVariant(u"12.5"_qs), u"12.5"_qs, u"12.5"_qs},
        {"currency of four decimals", ftCurrency, QVariant(u"12.34"_qs), u"12.34"_qs, u"12.34"_qs},
        {"currency from a whole number", ftCurrency, QVariant(qint64(-3)), u"-3"_qs, u"-3"_qs},
        {"currency beyond a double's digits", ftCurrency, QVariant(u"12345678901234.5678"_qs),
         u"12345678901234.5678"_qs, u"12345678901234.5678"_qs},
        {"unreadable currency text is zero", ftCurrency, QVariant(u"abc"_qs), u"0"_qs, u"0"_qs},
        {"integer", ftInteger, QVariant(42), u"42"_qs, u"42"_qs},
        {"float", ftFloat, QVariant(2.5), u"2.5"_qs, u"2.5"_qs},
        {"boolean", ftBoolean, QVariant(true), u"Y"_qs, u"true"_qs},
        {"text", ftString, QVariant(u8("稽徵")), u8("稽徵"), u8("稽徵")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryParsing table;
        // A width of 24 leaves room for the longest case, the 19 characters of the large amount,
        // so no result is cut to the field size.
        define(table, {{"F", 24, paLeft, c.type}});
        table.Open();
        table.Append();
        TParsingField* f = table.Fields().Fields(0);
        table.SetValue(u"F"_qs, c.written);
        EXPECT_EQ(f->AsString(), c.stored);
        const QVariant read = table.GetValue(u"F"_qs);
        EXPECT_EQ(read.toString(), c.valueText);
        // Though it keeps its exact digits as text, a currency value must still convert to a
        // number for callers that calculate with it.
        if (c.type == ftCurrency) {
            EXPECT_DOUBLE_EQ(read.toDouble(), c.valueText.toDouble());
        }
        // What Value gives, Value takes back unchanged.
        f->SetAsString(QString());
        // The field was emptied just before, so the expected text can come only from this write
        // and not from the first one.
        table.SetValue(u"F"_qs, read);
        EXPECT_EQ(f->AsString(), c.stored);
    }
}

// Fields K(3), V and W(2) hold "A1", "稽徵" and "ZZ": the stored record and the values read back,
// in each record mode. Positions and padding count the same units: characters in text-list and
// wide byte mode, code-page bytes (a character above U+00FF counting two) in narrow byte mode.
TEST(TParsingField, ChineseTextKeepsItsPlaceInEveryRecordMode)
{
    struct Case {
        const char* name;
        int mode; // ParsingRecordMode
        bool wide;
        TParsingAlignment alignment; // of V; a right-aligned V is filled with "*"
        int vSize;
        QByteArray stored;
    };
    // A stream of wide records begins with the byte-order mark FF FE, which is written once ahead
    // of the first record and is not part of any field.
    const auto utf16 = [](const char* text) { return "\xFF\xFE" + EncodeText(u8(text), TextEncoding::Utf16LE); };
    const auto ansi = [](const char* text) { return EncodeText(u8(text), TextEncoding::Ansi); };
    // The two characters of V take four bytes in the narrow mode. A size of 4 is therefore full
    // without padding, and a size of 6 leaves room for two "*". In the other modes they count as
    // two, so a size of 4 already leaves two places to fill.
    const std::vector<Case> cases = {
        {"text list, left", 2, true, paLeft, 4, u8("A1 稽徵  ZZ").toUtf8()},
        {"text list, right", 2, true, paRight, 4, u8("A1 **稽徵ZZ").toUtf8()},
        {"narrow bytes, left", 0, false, paLeft, 4, ansi("A1 稽徵ZZ")},
        {"narrow bytes, right: two bytes a character", 0, false, paRight, 6, ansi("A1 **稽徵ZZ")},
        {"wide bytes, left", 0, true, paLeft, 4, utf16("A1 稽徵  ZZ")},
        {"wide bytes, right", 0, true, paRight, 4, utf16("A1 **稽徵ZZ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsingRecordMode = c.mode;
        // The guard puts the mode back even if an exception leaves the loop. Being declared before
        // the table, it runs after the table is destroyed, so the table lives under one mode
        // throughout.
        auto restore = qScopeGuard([] { ParsingRecordMode = 2; });
        TMemoryParsing table;
        table.SetWideCharFormat(c.wide);
        table.FieldDefs().Add(paLeft, ftString, u' ', true, u"K"_qs, 3, u"K"_qs);
        table.FieldDefs().Add(c.alignment, ftString, c.alignment == paRight ? u'*' : u' ', true, u"V"_qs, c.vSize,
                              u"V"_qs);
        table.FieldDefs().Add(paLeft, ftString, u' ', true, u"W"_qs, 2, u"W"_qs);
        table.Open();
        add(table, {u"A1"_qs, u8("稽徵"), u"ZZ"_qs});
        // A second record with a shorter V shows that the positions hold beyond the first one: W
        // must still be found at its place after "x" and its padding.
        add(table, {u"B2"_qs, u"x"_qs, u"Y"_qs});
        // Only the start is compared because the second record follows in the same stream.
        EXPECT_TRUE(table.Stream()->Bytes().startsWith(c.stored)) << table.Stream()->Bytes().toHex().toStdString();
        table.First();
        EXPECT_EQ(table.GetText(u"K"_qs), u"A1"_qs);
        EXPECT_EQ(table.GetText(u"V"_qs), u8("稽徵"));
        EXPECT_EQ(table.GetText(u"W"_qs), u"ZZ"_qs);
        // The key lies behind the Chinese text, so a wrong position in V would make this miss. The
        // match is the first record, which is why Next below arrives at the second.
        EXPECT_TRUE(table.Locate({u"W"_qs}, {u"ZZ"_qs}));
        EXPECT_EQ(table.GetText(u"K"_qs), u"A1"_qs);
        table.Next();
        EXPECT_EQ(table.GetText(u"W"_qs), u"Y"_qs);
    }
}

TEST(TParsingField, MatchPatternsIgnoreEmptyMatchesAndKeepTheOldPatternOnAFault)
{
    TMemoryParsing table;
    define(table, {{"P", 5}});
    TParsingFieldDef* def = table.FieldDefs().Items(0);
    TParsingField* f = table.Fields().Fields(0);
    // Without a pattern a field accepts any text.
    EXPECT_TRUE(f->IsRegExMatch(QStringLiteral("anything")));
    def->SetMatchPattern(QStringLiteral("a*"));
    // "a*" matches the empty text at the start of any string, and such a match does not count. In
    // "bab" the search therefore has to go on past the empty match at 0 to the "a" at 1.
    EXPECT_FALSE(f->IsRegExMatch(QStringLiteral("bbb")));
    EXPECT_TRUE(f->IsRegExMatch(QStringLiteral("bab")));
    EXPECT_TRUE(f->IsRegExMatch(u8("稽a")));
    // A pattern that does not compile raises, and both the pattern text and the matching in effect
    // stay as they were, as the two checks below show.
    EXPECT_FALSE(kalbrin::test::raisedText([&] { def->SetMatchPattern(QStringLiteral("(a")); }).isEmpty());
    EXPECT_EQ(def->MatchPattern(), QStringLiteral("a*"));
    EXPECT_TRUE(f->IsRegExMatch(QStringLiteral("bab")));
}

class TaxLikeTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        define(table, {{"R_01", 3}, {"NAME", 6}, {"N", 4, paRight, ftInteger, u'0'}});
        table.Open();
    }
    void fill(const QStringList& codes)
    {
        // The values in the braces are evaluated from left to right, so NAME takes n before the
        // increment and N takes it after. The first record gets row0 and 1, the second row1 and 2;
        // the sums expected below depend on this.
        int n = 0;
        for (const QString& code : codes)
            add(table, {code, QStringLiteral("row%1").arg(n++), QString::number(n)});
    }
    // Reads the loaded field and not the cursor, so together with RecNo it shows whether a move
    // really loaded its record.
    QString at() const { return table.GetText(QStringLiteral("NAME")); }
    TMemoryParsing table;
};

TEST_F(TaxLikeTable, LocateFindsTheFirstOfTheLastRunAndLoadsIt)
{
    fill({u"5"_qs, u"3"_qs, u"3"_qs, u"7"_qs});
    const QStringList key{QStringLiteral("R_01")};
    // Records 1 and 2 both hold 3, and the search stops at the first of them.
    EXPECT_TRUE(table.Locate(key, {QStringLiteral("3")}));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(at(), QStringLiteral("row1"));
    EXPECT_EQ(table.GetText(QStringLiteral("R_01")), QStringLiteral("3"));
    // Blanks around the searched value do not matter, nor does the padding of the stored field.
    EXPECT_TRUE(table.Locate(key, {QStringLiteral(" 7 ")}));
    EXPECT_EQ(at(), QStringLiteral("row3"));
    EXPECT_TRUE(table.Locate(key, {QStringLiteral("5")}));
    EXPECT_EQ(table.RecNo(), 0);
    // A miss leaves the cursor where the last hit put it, here on record 0.
    EXPECT_FALSE(table.Locate(key, {QStringLiteral("9")}));
    EXPECT_EQ(table.RecNo(), 0);
    // Two field names with a single value cannot match, and the comparison of values respects
    // case, so ROW1 does not find row1.
    EXPECT_FALSE(table.Locate({QStringLiteral("R_01"), QStringLiteral("NAME")}, {QStringLiteral("3")}));
    EXPECT_FALSE(table.Locate({QStringLiteral("NAME")}, {QStringLiteral("ROW1")}));
}

TEST_F(TaxLikeTable, SearchesSumsAndCursor)
{
    fill({u"1"_qs, u"2"_qs, u"1"_qs});
    // N holds 1, 2 and 3.
    EXPECT_EQ(table.Sum(QStringLiteral("N")), 6);
    EXPECT_TRUE(table.SearchExactly({QStringLiteral("N")}, {QStringLiteral("2")}));
    EXPECT_EQ(table.RecNo(), 1);
    // Unlike Locate, this search runs the table to its end when nothing matches.
    EXPECT_FALSE(table.SearchExactly({QStringLiteral("N")}, {QStringLiteral("9")}));
    EXPECT_TRUE(table.Eof());
    EXPECT_TRUE(table.SearchUseRegEx({QStringLiteral("NAME")}, {QStringLiteral("w2$")}, true));
    EXPECT_EQ(table.RecNo(), 2);
    // "x*" could match only the empty text here, which is no hit. A pattern that cannot be
    // compiled, as below, raises instead of reporting a miss.
    EXPECT_FALSE(table.SearchUseRegEx({QStringLiteral("NAME")}, {QStringLiteral("x*")}, true));
    EXPECT_FALSE(kalbrin::test::raisedText([&] {
                     table.SearchUseRegEx({QStringLiteral("NAME")}, {QStringLiteral("[")});
                 }).isEmpty());

    // Moving past the end keeps the cursor but loads the fields again.
    table.SetRecNo(1);
    // This text is never posted, so it serves as a marker: it would still show if the move did not
    // load the record again.
    table.Fields().Fields(1)->SetPlainText(QStringLiteral("dirty"));
    table.SetRecNo(table.RecordCount());
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(at(), QStringLiteral("row1"));

    // Sort builds its keys but keeps the order.
    table.SetSortFields(QStringLiteral("NAME;\"R_01\""));
    table.Sort();
    table.First();
    EXPECT_EQ(at(), QStringLiteral("row0"));
    // An unknown field is refused by name. The quoted R_01 above was accepted, so quotes around a
    // name are not part of it.
    EXPECT_EQ(kalbrin::test::raisedText([&] { table.SetSortFields(QStringLiteral("NOPE")); }), u8("欄位[NOPE]不存在."));

    // Search is a filter on the raw slice.
    EXPECT_TRUE(table.Search({QStringLiteral("R_01")}, {QStringLiteral("1  ")}));
    // The raw slice includes the padding, which is why the key was given at its full width of 3.
    // Records 0 and 2 remain, and the sum covers just these: 1 + 3 = 4.
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.Sum(QStringLiteral("N")), 4);
}

TEST_F(TaxLikeTable, CloseEmptiesTheTableAndAnEmptyTableSumsToZero)
{
    EXPECT_EQ(table.Sum(QStringLiteral("N")), 0);
    fill({u"1"_qs});
    table.Append();
    table.Close(); // an unposted edit does not keep the table open
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(table.Opened());
    table.Open();
    // The posted record is gone as well, so opening again starts from an empty table.
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_FALSE(table.Locate({QStringLiteral("R_01")}, {QStringLiteral("1")}));
}

TEST_F(TaxLikeTable, CopiesIntoAnotherTable)
{
    fill({u"1"_qs, u"2"_qs});
    TMemoryParsing target;
    define(target, {{"A", 3}, {"B", 6}, {"C", 4}});
    // The target is not open yet, and the copy is refused before anything is written.
    EXPECT_EQ(kalbrin::test::raisedText([&] { TStreamParsing::ConvertTDB(table, target); }),
              u8("FromParsing 與 ToParsing 均必須 Active."));
    target.Open();
    TStreamParsing::ConvertTDB(table, target);
    ASSERT_EQ(target.RecordCount(), 2);
    target.Last();
    // The field names of the two tables differ, so values are carried over by position: NAME, the
    // second field, arrives in B.
    EXPECT_EQ(target.GetText(QStringLiteral("B")), QStringLiteral("row1"));
    // The target now holds two records, and copying refuses to add to them.
    EXPECT_EQ(kalbrin::test::raisedText([&] { TStreamParsing::ConvertTDB(table, target); }),
              u8("ToParsing 筆數必須為零."));
}

namespace {

// Handles pending events by running what a click would start.
class ReentrantUi final : public Ui {
public:
    std::function<void()> onEvents;
    QStringList errors;
    Button messageBox(Icon, const QString&, const QString&, int) override { return Ok; }
    QString getOpenFileName(const FileDialog&) override { return {}; }
    QString getSaveFileName(const FileDialog&) override { return {}; }
    bool shellOpen(const QString&) override { return false; }
    bool startProgram(const QString&, const QStringList&, bool) override { return false; }
    void processEvents() override
    {
        if (!onEvents)
            return;
        // Taking the callback out before calling it keeps later rounds of event handling during
        // the same load from starting it again; the test counts on a single run.
        auto run = std::move(onEvents);
        // A run that raises nothing adds an empty text, so the number of entries tells how often
        // the callback ran and their content whether it was refused.
        errors.append(kalbrin::test::raisedText(run));
    }
};

} // namespace

TEST_F(TaxLikeTable, ASearchStartedWhileALoadRunsIsRefused)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    writeFile(csv, "1,a,1\r\n2,b,2\r\n");
    ReentrantUi ui;
    setUi(&ui);
    // The load handles pending events while it works, which lets this search begin in the middle
    // of it.
    ui.onEvents = [&] { table.Locate({QStringLiteral("R_01")}, {QStringLiteral("1")}); };
    table.LoadFromNewCSV(csv, false, std::nullopt, false, QStringLiteral(","));
    // The interface is a local object, so it is withdrawn before the first ASSERT, which would
    // leave the function on a failure.
    setUi(nullptr);
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_FALSE(ui.errors[0].isEmpty());
    // The refused search must not disturb the load: both lines still arrive.
    EXPECT_EQ(table.RecordCount(), 2);
}
