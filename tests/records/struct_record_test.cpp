/*
 * Builds record layouts from text lines and checks how data lines are stored, split into fields,
 * walked and tested for repeated keys. A layout yields its declared fields plus a line-number
 * field at the end; a data line is cut at its "|" signs or by position, and the fields show the
 * record loaded last. The way of cutting is a global choice: with StructFileDetectDelimiter set,
 * the next stored record decides it for the layouts that follow, while StructFileEncoding decides
 * whether positions count characters or bytes. Tests therefore set these globals right before the
 * step that depends on them.
 */
#include "records/struct_record.h"

#include "platform/ansi_codec.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "records_test_util.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;
using namespace kalbrin::test;

namespace {

// The first three commas split a line and the rest belongs to the remark. Blanks around names,
// types and lengths are dropped, and names and types are turned to upper case, so a_1 becomes A_1
// and Number becomes NUMBER.
const QStringList kSmallLayout = {
    QStringLiteral("[SMALL]"),
    QStringLiteral("R_01 ,STRING ,8  ,資料共通性區域 BAN"),
    QStringLiteral("a_1,string,3,名稱, 含逗點"),
    QStringLiteral("A_2,Number,5,金額"),
};

} // namespace

using LayoutText = RecordsTest;

TEST_F(LayoutText, FieldLinesAreParsedWithBlanksCaseAndCommasInRemarks)
{
    auto r = makeLayout(kSmallLayout);
    EXPECT_TRUE(r->ActiveRecord());
    EXPECT_EQ(r->RecordName(), u"SMALL");
    ASSERT_EQ(r->FieldCount(), 4); // three declared plus the line-number field
    // 8 + 3 + 5. The 7 characters of FromLineNo are not counted, although it is a field like the
    // others in FieldCount.
    EXPECT_EQ(r->RecordLength(), 16);
    const TRecordDef d0 = r->GetFieldDefine(0);
    EXPECT_EQ(d0.DefName, u"R_01");
    EXPECT_EQ(d0.DefType, u"STRING");
    EXPECT_EQ(d0.DefLength, 8);
    EXPECT_EQ(d0.DefRemark, u8("資料共通性區域 BAN"));
    EXPECT_EQ(r->GetFieldDefine(1).DefName, u"A_1");
    EXPECT_EQ(r->GetFieldDefine(1).DefRemark, u8("名稱, 含逗點")); // not trimmed, commas kept
    EXPECT_EQ(r->FieldByIndex(2).FieldDataType(), dtNumber);
    const TXField& line = r->FieldByIndex(3);
    EXPECT_EQ(line.FieldName(), u"FromLineNo");
    EXPECT_EQ(line.FieldDataType(), dtNumber);
    EXPECT_EQ(line.DataLen(), 7);
    EXPECT_EQ(line.DataRemark(), u8("原始行數"));
    EXPECT_EQ(r->ListAllField(), u8("R_01:STRING:8:資料共通性區域 BAN\rA_1:STRING:3:名稱, 含逗點\rA_2:NUMBER:5:金額\r"
                                    "FromLineNo:NUMBER:7:原始行數\r"));
}

TEST_F(LayoutText, CommentsNamesBlankAndEmptyLines)
{
    // The "#" line is a comment, the bracketed name may have blanks around it, and the line of
    // three blanks is passed over. The truly empty line after U ends the definitions, so LOST does
    // not become a field.
    auto r =
        makeLayout({QStringLiteral("#Garbage Collector"), QStringLiteral("  [GARBAGE]  "),
                    QStringLiteral("BAN,STRING,8,x"), QStringLiteral("   "), QStringLiteral("T,DATE,7,y"),
                    QStringLiteral("U,CHAR,2,z"), QString(), QStringLiteral("LOST,STRING,9,after the empty line")});
    EXPECT_EQ(r->RecordName(), u"GARBAGE");
    EXPECT_EQ(r->FieldCount(), 4);
    // 8 + 7 + 2 for BAN, T and U.
    EXPECT_EQ(r->RecordLength(), 17);
    EXPECT_EQ(r->FieldByName(u"t").FieldDataType(), dtDate);
    EXPECT_EQ(r->FieldByName(u"U").FieldDataType(), dtString); // unknown types are text
    EXPECT_EQ(raisedText([&] { r->FieldByName(u"LOST"); }), u8("找不到欄位名稱:LOST"));
}

TEST_F(LayoutText, EveryDefinitionErrorHasItsText)
{
    // The commas are looked for in order and the length is checked once all three are found, so a
    // line reports the first thing it lacks. A "#" after a blank does not start a comment, and
    // that line fails as a field without commas. Text that is no integer, or one too large such as
    // 99999999999, counts as length 0 and is reported as 0, while -3 is reported as it stands.
    struct Row {
        const char* line;
        const char* error;
    } rows[] = {
        {"NAME ONLY", "找不到欄位名稱定義Field Name第1個逗點"},
        {" #indented comment", "找不到欄位名稱定義Field Name第1個逗點"},
        {"A,STRING", "找不到欄位型態定義Field Data Type第2個逗點"},
        {"A,STRING,8", "找不到欄位長度Field Data Length第3個逗點"},
        {"A,STRING,0,x", "欄位長度0必需為大於0之整數"},
        {"A,STRING,-3,x", "欄位長度-3必需為大於0之整數"},
        {"A,STRING,abc,x", "欄位長度0必需為大於0之整數"},
        {"A,STRING,99999999999,x", "欄位長度0必需為大於0之整數"},
    };
    for (const Row& row : rows) {
        auto r = std::make_unique<TStructRecord>();
        // The valid line comes first to show that one bad line leaves the whole layout inactive.
        // The error surfaces in Loaded, not when the text is set.
        r->SetFieldDefineText({QStringLiteral("OK,STRING,1,x"), u8(row.line)});
        EXPECT_EQ(raisedText([&] { r->Loaded(); }), u8(row.error)) << row.line;
        EXPECT_FALSE(r->ActiveRecord()) << row.line;
    }
}

TEST_F(LayoutText, LookupErrors)
{
    auto r = makeLayout(kSmallLayout);
    // Compares addresses: both lookups must return the same field object, so a value set through
    // one is seen through the other.
    EXPECT_EQ(&r->FieldByName(u"r_01"), &r->FieldByIndex(0));
    EXPECT_EQ(raisedText([&] { r->FieldByName(u"R_99"); }), u8("找不到欄位名稱:R_99"));
    // The layout has four fields, 0 to 3, which makes 4 the first index outside.
    EXPECT_EQ(raisedText([&] { r->FieldByIndex(4); }), u8("欄位索引值4不符合"));
    EXPECT_EQ(raisedText([&] { r->FieldByIndex(-1); }), u8("欄位索引值-1不符合"));
    EXPECT_EQ(raisedText([&] { r->GetFieldDefine(7); }), u8("輸入索引值: 7 不在資料長度內"));
    EXPECT_EQ(raisedText([&] { r->GetFieldNameByIndex(-2); }), u8("輸入索引值: -2 不在資料長度內"));
    // Without a layout First and Last raise. With a layout but no records, First is allowed and
    // just sets both end flags.
    TStructRecord empty;
    EXPECT_EQ(raisedText([&] { empty.First(); }), u8("尚未開啟記錄資料"));
    EXPECT_EQ(raisedText([&] { empty.Last(); }), u8("尚未開啟記錄資料"));
}

TEST_F(LayoutText, DataLinesOfTheErrorTableSplitByPosition)
{
    // The line starting with "*" ends the definitions and what follows is data, so the later "#"
    // line is stored as a row. The text after the star does not matter: other layouts here use a
    // bare one.
    auto r = makeLayout({QStringLiteral("[TQEL_ERROR]"), QStringLiteral("FATAL_ERROR ,String,1 ,不可上傳之錯誤"),
                         QStringLiteral("R_01 ,String,4 ,錯誤代碼"), QStringLiteral("R_02 ,String,900,錯誤資料內容"),
                         u8("*下一行開始載入資料*"), u8("Y 001:營利事業基本資料"), u8("N0122:第二列"),
                         u8("# not a comment here, a row")});
    ASSERT_EQ(r->Count(), 3);
    // The first data line has no "|", so it settled the choice on cutting by position.
    EXPECT_FALSE(StructFilePipeDelimited);
    r->First();
    EXPECT_EQ(r->FieldByName(u"FATAL_ERROR").AsString(), u"Y");
    // "Y 001:..." gives one character to FATAL_ERROR and the next four to R_01. The leading blank
    // belongs to the value and is kept.
    EXPECT_EQ(r->FieldByName(u"R_01").AsString(), u" 001");
    EXPECT_EQ(r->FieldByName(u"R_02").BeautifyStr(), u8(":營利事業基本資料"));
    // AsString fills the value with blanks up to the declared 900, which BeautifyStr takes off
    // again.
    EXPECT_EQ(r->FieldByName(u"R_02").AsString().size(), 900);
    // Fixed-width rows do not carry their line number.
    EXPECT_EQ(r->FieldByName(u"FromLineNo").AsString(), QString(7, u' '));
    EXPECT_EQ(r->FieldByName(u"FromLineNo").AsNumber(), 0);
    r->Next();
    EXPECT_EQ(r->FieldByName(u"R_01").AsString(), u"0122");
    r->Next();
    EXPECT_EQ(r->FieldByName(u"FATAL_ERROR").AsString(), u"#");
}

TEST_F(LayoutText, PipeDataLinesGiveTheLineNumberToItsOwnField)
{
    // The line number lands in FromLineNo, never in the last declared field.
    auto r = makeLayout({QStringLiteral("A,STRING,2,a"), QStringLiteral("B,STRING,3,b"), QStringLiteral("*"),
                         QStringLiteral("x|y|z|w")});
    // Three "|" make the line delimited. Two fields are declared, so z and w have no place and are
    // dropped. The line number is 4 because it counts the layout's own lines: A, B, the star, then
    // the data.
    ASSERT_EQ(r->Count(), 1);
    EXPECT_EQ(r->FieldByName(u"B").AsString(), u"y  ");
    EXPECT_EQ(r->FieldByName(u"FromLineNo").AsString(), u"4      ");
    r->First();
    EXPECT_EQ(r->FieldByName(u"B").AsString(), u"y  ");
    EXPECT_EQ(r->FieldByName(u"FromLineNo").AsNumber(), 4);
}

TEST_F(LayoutText, ABuildAfterALoadStillLetsItsFirstDataLineDecide)
{
    StructFileDetectDelimiter = false;
    StructFilePipeDelimited = true; // as a "|"-delimited load would leave it
    auto r = makeLayout(
        {QStringLiteral("A,STRING,2,a"), QStringLiteral("B,STRING,3,b"), QStringLiteral("*"), QStringLiteral("xxyyy")});
    // Building the layout switched detection on again for its data. Had the old value held,
    // "xxyyy" would have gone whole into A and left B blank; cut by position, A takes "xx" and B
    // takes "yyy".
    EXPECT_FALSE(StructFilePipeDelimited);
    r->First();
    EXPECT_EQ(r->FieldByName(u"B").AsString(), u"yyy");
}

TEST_F(LayoutText, LayoutFileIsReadInTheAnsiCodePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("garbage.dfs"));
    writeFile(path,
              AnsiCodec::encode(u8("#c\r\n[GARBAGE]\r\n\r\nBAN,STRING,8,公司統一編號\r\nGARBAGE,STRING,20,無資料\r\n"
                                   "*\r\n\r\n12345678甲乙\r\n")));
    // The empty line between the name and BAN does not end the definitions here, unlike one after
    // the fields. The empty line after the star is not stored, so one record remains, though
    // FieldDefineText still counts all 8 lines.
    TStructRecord r;
    r.SetFieldFileName(path);
    EXPECT_TRUE(r.ActiveRecord());
    EXPECT_EQ(r.RecordName(), u"GARBAGE");
    EXPECT_EQ(r.FieldCount(), 3);
    EXPECT_EQ(r.GetFieldDefine(0).DefRemark, u8("公司統一編號"));
    // Its data lines are kept as text records.
    EXPECT_EQ(r.Count(), 1);
    EXPECT_EQ(r.CurrentRecord(), u8("12345678甲乙"));
    EXPECT_EQ(r.FieldDefineText().size(), 8);

    // A layout file that does not exist raises nothing; the record just stays inactive.
    TStructRecord missing;
    missing.SetFieldFileName(dir.filePath(QStringLiteral("none.dfs")));
    EXPECT_FALSE(missing.ActiveRecord());
}

// ---------------------------------------------------------------------------------------------

using Store = RecordsTest;

// Cut by position, R_01 takes characters 0 to 7, R_02 8 to 10, R_03 11 to 14, A_1 15 to 19 and A_2
// 20 to 25, 26 in all. Many expected values below rest on these offsets.
const QStringList kCardLayout = {
    QStringLiteral("R_01,STRING,8,統一編號"), QStringLiteral("R_02,STRING,3,卡別"),
    QStringLiteral("R_03,STRING,4,序號"),     QStringLiteral("A_1,STRING,5,姓名"),
    QStringLiteral("A_2,NUMBER,6,金額"),
};

TEST_F(Store, DelimitedAndFixedWidthRecords)
{
    // Three "|" are enough to be delimited, even with nothing after the last one: missing values
    // read as blanks and values beyond the fifth are dropped. In the row with two "|" the signs
    // are ordinary characters, so "1234567|" fills R_01, "A0|" fills R_02 and "XYZ" lies past
    // character 26.
    struct Row {
        const char* record;
        const char* a1;   // AsString of A_1
        const char* a2;   // AsString of A_2
        const char* line; // AsString of FromLineNo
    } rows[] = {
        // "|"-delimited: values padded, line number in its own field.
        {"12345678|A00|0000|ab|42", "ab   ", "42    ", "9      "},
        {"12345678|A00|0000|王小明|", "王小明  ", "      ", "9      "},
        {"12345678|A00|0000|五個中文字|1|extra|values", "五個中文字", "1     ", "9      "},
        {"12345678|A00|0000|", "     ", "      ", "9      "},
        {"12345678|A00|0000|x|1|2|3|4|5|6|7|8", "x    ", "1     ", "9      "},
        // Two "|" only: fixed-width text, cut by characters.
        {"1234567|A0|0000甲乙丙丁戊000042XYZ", "甲乙丙丁戊", "000042", "       "},
        {"12345678A000000ab", "ab   ", "      ", "       "},
    };
    for (const Row& row : rows) {
        auto r = makeLayout(kCardLayout);
        // Line number 9 shows up in FromLineNo for delimited rows, while rows cut by position
        // leave that field blank.
        storeAlone(*r, QByteArray(row.record), 9);
        SCOPED_TRACE(row.record);
        EXPECT_EQ(r->Count(), 1);
        EXPECT_EQ(r->FieldByName(u"A_1").AsString(), u8(row.a1));
        EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u8(row.a2));
        EXPECT_EQ(r->FieldByName(u"FromLineNo").AsString(), u8(row.line));
        // Moving away and back reads the same values.
        r->First();
        EXPECT_EQ(r->FieldByName(u"A_1").AsString(), u8(row.a1));
        EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u8(row.a2));
        EXPECT_EQ(r->FieldByName(u"FromLineNo").AsString(), u8(row.line));
    }
}

TEST_F(Store, HeldValuesAreTheFieldsUnpaddedUntilAFieldIsSet)
{
    auto r = makeLayout(kCardLayout);
    StructFileDetectDelimiter = true;
    r->AddGarbageData(1, "12345678|C01|0001|王|7");
    r->AddGarbageData(2, QByteArray("12345678|C01|0002|") + QByteArray(70000, 'n') + "|8"); // kept padded
    r->AddGarbageData(3, "12345678|C01|0003|ab|");
    // Records whose values take more than 127 and more than 255 bytes, the line number among them.
    const QByteArray han = "\xE8\x87\xBA";
    // Each of these characters takes three bytes. With 40 of them the values and the line number
    // add up to 8 + 3 + 4 + 120 + 1 + 1 = 137 bytes; with 90 and a seven-digit line number the
    // next record reaches 293.
    r->AddGarbageData(4, "12345678|C01|0004|" + han.repeated(40) + "|5");
    r->AddGarbageData(1234567, "12345678|C01|0005|" + han.repeated(90) + "|6");
    r->First();
    for (int line = 1; line <= 5; ++line, r->Next()) {
        SCOPED_TRACE(line);
        const std::optional<HeldValues> held = r->CurrentHeldValues();
        // The optional is empty when a record offers no held values, so callers must be ready to
        // fall back on the fields.
        ASSERT_EQ(held.has_value(), line != 2);
        EXPECT_EQ(r->FieldByName(u"FromLineNo").AsNumber(), line == 5 ? 1234567 : line);
        if (!held)
            continue;
        for (const auto& f : r->Fields()) {
            // The field's value is the held one padded on the right with blanks.
            const QByteArray value = held->value(f->FieldIndex()).toByteArray();
            EXPECT_EQ(DelphiTrimRight(f->AsString()), DelphiTrimRight(QString::fromUtf8(value)));
            EXPECT_TRUE(f->AsBytes().startsWith(value));
            EXPECT_EQ(held->isAscii(f->FieldIndex()), f->IsAscii());
        }
    }
    // A field set over the record's value withdraws the held values until the cursor moves again.
    r->First();
    ASSERT_TRUE(r->CurrentHeldValues().has_value());
    // The held values describe the record as stored. Once A_2 differs from it, handing them out
    // would give the old 7 instead of 9.
    r->FieldByName(u"A_2").SetAsString(QStringLiteral("9"));
    EXPECT_FALSE(r->CurrentHeldValues().has_value());
    r->First();
    EXPECT_TRUE(r->CurrentHeldValues().has_value());
    // Clear withdraws them as well, since there is no record left that they could describe.
    r->Clear();
    EXPECT_FALSE(r->CurrentHeldValues().has_value());
}

TEST_F(Store, StoredTextIsThePaddedValues)
{
    auto r = makeLayout(kCardLayout);
    storeAlone(*r, "12345678|C01|0001|王|7", 3);
    r->First();
    // A delimited record is stored as its padded fields joined without "|": 8 + 3 + 4 + 5 + 6
    // characters and then 7 for the line number, 33 in all. One cut by position is stored without
    // the line number.
    EXPECT_EQ(r->CurrentRecordBytes(), QByteArray("12345678C010001") + u8("王    ").toUtf8() + "7     3      ");
    // A fixed-width record keeps its first RecordLength characters.
    auto f = makeLayout(kCardLayout);
    storeAlone(*f, u8("12345678C010001王小明大同000001TOOLONG").toUtf8());
    f->First();
    EXPECT_EQ(f->CurrentRecordBytes(), u8("12345678C010001王小明大同000001").toUtf8());
}

TEST_F(Store, OverlongValuesDoNotShiftLaterFields)
{
    auto r = makeLayout(kCardLayout);
    StructFileDetectDelimiter = true;
    // The quotes are part of the value, which makes 13 characters for a field of 5. It is kept
    // whole, and A_2 is still found because the field boundaries follow the real lengths, not the
    // declared ones.
    r->AddGarbageData(1, "12345678|C01|0001|\"quoted name\"|12|");
    r->AddGarbageData(2, "12345678|C01|0002|ok|1234567");
    ASSERT_EQ(r->Count(), 2);
    r->First();
    EXPECT_EQ(r->FieldByName(u"A_1").AsString(), u"\"quoted name\"");
    EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u"12    ");
    EXPECT_EQ(r->FieldByName(u"FromLineNo").AsNumber(), 1);
    r->Next();
    EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u"1234567");
    EXPECT_EQ(r->FieldByName(u"FromLineNo").AsNumber(), 2);
    // Going back checks that the boundaries belong to the record: those of record 2 would cut
    // record 1 in the wrong places.
    r->First();
    EXPECT_EQ(r->FieldByName(u"R_03").AsString(), u"0001");
    EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u"12    ");
}

TEST_F(Store, VeryLongDelimitedRecordsReadBackTheSame)
{
    // Records beyond 64 KiB are kept as their padded text with the field boundaries beside them.
    auto r = makeLayout(kCardLayout);
    const QByteArray longName(70000, 'n');
    StructFileDetectDelimiter = true;
    r->AddGarbageData(1, "12345678|C01|0001|" + longName + "|77");
    r->AddGarbageData(2, "12345678|C01|0002|short|88");
    r->First();
    EXPECT_EQ(r->FieldByName(u"A_1").AsBytes(), longName);
    EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u"77    ");
    // The long name stands in full between its neighbours, which are padded as usual. Cutting at
    // the declared lengths would look for A_2 inside the name.
    EXPECT_EQ(r->CurrentRecordBytes(), "12345678C010001" + longName + "77    1      ");
    r->Next();
    EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u"88    ");
    r->First();
    EXPECT_EQ(r->FieldByName(u"FromLineNo").AsNumber(), 1);
}

TEST_F(Store, RecordsOutliveARebuildOfTheFieldList)
{
    auto r = makeLayout(kCardLayout);
    storeAlone(*r, "12345678|C01|0001|ab|5");
    // The comma operator runs First before the bytes are read, so the text is that of the stored
    // record at the cursor.
    const QByteArray stored = (r->First(), r->CurrentRecordBytes());
    // A rebuild with other lengths reads the stored text as it was stored.
    r->SetFieldDefineText({QStringLiteral("WHOLE,STRING,40,w")});
    // Rebuilds the field list and leaves the records alone. WHOLE asks for 40 characters but the
    // stored text has 33, so AsBytes gives what is there without padding.
    r->LoadFieldDefineText();
    EXPECT_EQ(r->Count(), 1);
    r->First();
    EXPECT_EQ(r->CurrentRecordBytes(), stored);
    EXPECT_EQ(r->FieldByName(u"WHOLE").AsBytes(), stored.left(40));
    // And in the ANSI mode the same text is cut by bytes.
    StructFileEncoding = 2;
    auto a = makeLayout(kCardLayout);
    StructFileEncoding = 1;
    storeAlone(*a, "12345678|C01|0001|ab|5");
    StructFileEncoding = 2;
    a->First();
    EXPECT_EQ(a->FieldByName(u"A_1").AsString(), u"ab   ");
    EXPECT_EQ(a->FieldByName(u"A_2").AsString(), u"5     ");
}

TEST_F(Store, TheFirstRecordOfALoadDecidesForAllLayouts)
{
    auto a = makeLayout(kCardLayout);
    auto b = makeLayout(kCardLayout);
    // Set once for both layouts. The first store uses it up, so b follows the decision made by a's
    // record even though its own text has no "|" and fills R_01 with 19 characters, past the
    // declared 8.
    StructFileDetectDelimiter = true;
    a->AddGarbageData(1, "12345678|A00|0000|x|1"); // decides: delimited
    b->AddGarbageData(2, "no bars here at all");   // read as delimited too: one value
    EXPECT_EQ(b->FieldByName(u"R_01").AsString(), u"no bars here at all");
    EXPECT_EQ(b->FieldByName(u"R_02").AsString(), u"   ");
    EXPECT_TRUE(IsPipeDelimitedRecord("a|b|c|d", true));
    // Two "|" are one too few; three are the least that count as delimited.
    EXPECT_FALSE(IsPipeDelimitedRecord("a|b|c", true));
    EXPECT_FALSE(IsPipeDelimitedRecord("a|b|c|\xff", true)); // does not decode
}

TEST_F(Store, DelimitedRecordThatDoesNotDecodeIsAnError)
{
    auto r = makeLayout(kCardLayout);
    // Detection is off and the choice is forced, because text that does not decode would not be
    // recognised as delimited and would take the fixed-width path instead.
    StructFileDetectDelimiter = false;
    StructFilePipeDelimited = true;
    // The whole line must decode, including values past the last field, as the cut-off character
    // after "ignored" shows. In the third line a character is split by a "|", and its halves would
    // form valid text if joined. The last one is an encoded surrogate, which UTF-8 forbids.
    for (const char* bad : {"1234|A00|0000|\xff\xfe|1", "1234|A00|0000|a|1|ignored|\xe4\xb8",
                            "1234|A00|0000|\xe4|\xb8\xad|1", "1234|A00|\xed\xa0\x80|a|1"})
        EXPECT_EQ(raisedText([&] { r->AddGarbageData(5, bad); }), u8("第5行資料不是有效的UTF-8文字")) << bad;
    // The raise comes before anything is stored, so the bad lines leave no partial record.
    EXPECT_EQ(r->Count(), 0);
    r->AddGarbageData(6, "1234|A00|0000|\xe4\xb8\xad|1");
    EXPECT_EQ(r->FieldByName(u"A_1").AsString(), u8("中    "));
    // Fixed-width text that does not decode is dropped.
    StructFilePipeDelimited = false;
    // Count stays 1 and no error is raised, unlike in the delimited case.
    r->AddGarbageData(7, "12345678A000000\xff");
    EXPECT_EQ(r->Count(), 1);
}

TEST_F(Store, BeforeAddEventMayReplaceTheRecord)
{
    auto r = makeLayout(kCardLayout);
    // The event runs before the line is split and gets the bytes by reference, so the fields and
    // the stored record are made from the changed text.
    r->OnRecordBeforeAddRecord = [](TStructRecord*, QByteArray& rec) { rec.replace("OLD", "NEW"); };
    storeAlone(*r, "12345678|A00|0000|OLD|1");
    EXPECT_EQ(r->FieldByName(u"A_1").AsString(), u"NEW  ");
}

TEST_F(Store, AnsiModeCutsByBytes)
{
    auto r = makeLayout(kCardLayout);
    StructFileEncoding = 2;
    // After 15 ASCII bytes, 王 and 小 take two bytes each and X one, which fills the five of A_1.
    // A_2 gets 明 and four zeros as its six. The final "42" lies past byte 26 and is dropped.
    r->AddGarbageData(1, AnsiCodec::encode(u8("12345678C010001王小X明000042")));
    ASSERT_EQ(r->Count(), 1);
    EXPECT_EQ(r->FieldByName(u"A_1").AsString(), u8("王小X  ")); // five bytes, padded to five characters
    EXPECT_EQ(r->FieldByName(u"A_2").AsString(), u8("明0000 "));
    EXPECT_EQ(r->CurrentRecordBytes().size(), 26);
}

// ---------------------------------------------------------------------------------------------

using Field = RecordsTest;

TEST_F(Field, ReadsPadParseAndFormat)
{
    auto r = makeLayout({QStringLiteral("S,STRING,5,s"), QStringLiteral("N,NUMBER,6,n"), QStringLiteral("D,DATE,7,d")});
    TXField& s = r->FieldByName(u"S");
    TXField& n = r->FieldByName(u"N");
    s.SetAsString(QStringLiteral("ab"));
    EXPECT_EQ(s.AsString(), u"ab   ");
    EXPECT_EQ(s.BeautifyStr(), u"ab");
    // AsBytes gives the value as it was set, while AsString pads it to the declared length.
    EXPECT_EQ(s.AsBytes(), QByteArray("ab"));
    s.SetAsString(u8("甲乙丙丁戊"));
    EXPECT_EQ(s.AsString(), u8("甲乙丙丁戊")); // characters are counted, not bytes
    s.SetAsString(QStringLiteral("toolongvalue"));
    EXPECT_EQ(s.AsString(), u"toolongvalue"); // never cut
    // BeautifyStr strips tabs and carriage returns at the end as well as blanks.
    s.SetAsBytes("a\t \r");
    EXPECT_EQ(s.BeautifyStr(), u"a");
    s.ResetField();
    EXPECT_EQ(s.BeautifyStr(), QString());
    EXPECT_EQ(s.AsString(), u"     ");

    // Text fills up with zeros on the left when the value reads as a whole number above zero and
    // is shorter than 6; leading blanks and a plus sign are accepted and stay in place. Zero,
    // negative values, trailing blanks and letters leave the text as it is. AsNumber is more
    // lenient and takes the digits at the start, so "12ab" gives 12 and "ab" gives 0.
    struct NumberRow {
        const char* value;
        const char* text;
        qint64 number;
    } rows[] = {
        {"42", "000042", 42},
        {"42  ", "42  ", 42},
        {"0", "0", 0},
        {"-5", "-5", -5},
        {" 123 ", " 123 ", 123},
        {"12ab", "12ab", 12},
        {"", "", 0},
        {"  7", "000  7", 7},
        {"ab", "ab", 0},
        {"+3", "0000+3", 3},
        {"1234567", "1234567", 1234567},
    };
    for (const NumberRow& row : rows) {
        n.SetAsBytes(row.value);
        EXPECT_EQ(n.Text(), u8(row.text)) << row.value;
        EXPECT_EQ(n.AsNumber(), row.number) << row.value;
    }
    n.SetAsNumber(-120);
    EXPECT_EQ(n.AsBytes(), QByteArray("-120"));
    // Ten characters in a field of 6: setting a value does not cut it, or the number would lose
    // its last digits.
    n.SetAsString(QStringLiteral("12345678.9"));
    EXPECT_DOUBLE_EQ(n.AsFloat(), 12345678.9); // double precision
    n.SetAsFloat(0.5);
    EXPECT_EQ(n.AsBytes(), QByteArray("0.5"));
    // Text that is no number reads as 0.0 instead of raising.
    n.SetAsString(QStringLiteral("x"));
    EXPECT_EQ(n.AsFloat(), 0.0);
}

TEST_F(Field, TypeCheck)
{
    auto r = makeLayout(
        {QStringLiteral("S,STRING,3,s"), QStringLiteral("N,NUMBER,4,數量"), QStringLiteral("D,DATE,7,日期")});
    TXField& n = r->FieldByName(u"N");
    TXField& d = r->FieldByName(u"D");
    // A number must be digits throughout, so a sign or a trailing blank fails, while an empty or
    // blank value passes. Seven-digit dates carry a year of the Republic of China calendar, which
    // is the common year minus 1911: 1140229 falls in 2025, which has no 29 February, while
    // 1130229 falls in the leap year 2024.
    struct Row {
        TXField* field;
        const char* value;
        bool ok;
    } rows[] = {
        {&n, "0012", true},      {&n, "", true},       {&n, "   ", true},      {&n, "12 ", false},
        {&n, "-1", false},       {&n, "1a", false},    {&d, "1140229", false}, {&d, "1130229", true},
        {&d, "20240230", false}, {&d, "990101", true}, {&d, "12345", true},    {&d, "11301x1", false},
        {&d, "1131301", false},
    };
    for (const Row& row : rows) {
        row.field->SetAsBytes(row.value);
        EXPECT_EQ(row.field->ValueMatchDataType(), row.ok) << row.value;
    }

    // Switched on before storing, so the values are checked as the records come in.
    r->SetCheckFieldValue(true);
    StructFileDetectDelimiter = true;
    r->AddGarbageData(1, "abc12x41130231");
    r->AddGarbageData(2, "abc00121130228");
    EXPECT_TRUE(r->MismatchValueExists());
    EXPECT_EQ(r->GetErrorDataList(), QStringList({u8("0行數量之欄位資料不符合所定義之型態:12x4"),
                                                  u8("0行日期之欄位資料不符合所定義之型態:1130231")}));
    EXPECT_TRUE(r->ExistErrorDataType());
    // Asking again does not add the same two errors a second time.
    EXPECT_EQ(r->GetErrorDataList().size(), 2);
}

// ---------------------------------------------------------------------------------------------

using Navigation = RecordsTest;

TEST_F(Navigation, FirstNextEofBof)
{
    auto r = makeLayout(kCardLayout);
    // Both flags are false until the cursor is first moved, even with no records. First then sets
    // both, which is what lets a loop over an empty record end at once.
    EXPECT_FALSE(r->Eof());
    EXPECT_FALSE(r->Bof());
    r->First();
    EXPECT_TRUE(r->Eof());
    EXPECT_TRUE(r->Bof());

    auto s = makeLayout(kCardLayout);
    StructFileDetectDelimiter = true;
    for (int i = 1; i <= 3; ++i)
        s->AddGarbageData(i, QByteArray("12345678|C01|000") + QByteArray::number(i) + "|n" + QByteArray::number(i));
    // Right after the stores the fields hold the last record, the cursor is on record 1 and Eof is untouched.
    EXPECT_EQ(s->RecNo(), 1);
    EXPECT_EQ(s->FieldByName(u"A_1").BeautifyStr(), u"n3");
    EXPECT_FALSE(s->Eof());

    QList<QByteArray> scrolled;
    s->OnRecordScrollBytes = [&](TStructRecord*, const QByteArray& rec) { scrolled.append(rec.left(15)); };
    QStringList seen;
    // Next on record 3 sets Eof and stays there without loading it again, so the scroll event
    // fires three times: once for First and twice for Next.
    for (s->First(); !s->Eof(); s->Next())
        seen.append(s->FieldByName(u"A_1").BeautifyStr());
    EXPECT_EQ(seen, QStringList({QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3")}));
    EXPECT_EQ(scrolled.size(), 3);
    EXPECT_EQ(s->RecNo(), 3); // Next on the last record stays there
    EXPECT_FALSE(s->Bof());
    s->Prior();
    EXPECT_EQ(s->RecNo(), 2);
    EXPECT_EQ(s->FieldByName(u"A_1").BeautifyStr(), u"n2");
    EXPECT_FALSE(s->Eof()); // Prior sets it to whether there is exactly one record
    s->Last();
    EXPECT_EQ(s->FieldByName(u"A_1").BeautifyStr(), u"n3");
    EXPECT_TRUE(s->Eof());
    EXPECT_FALSE(s->Bof());
    s->First();
    s->Prior();
    EXPECT_TRUE(s->Bof());
    EXPECT_EQ(s->RecNo(), 1);
    EXPECT_EQ(s->FieldNameAndData().left(12), u"Record No:1\r");

    // MoveTo loads the record and leaves the flags as a walk with Next does; beyond the records it
    // does nothing.
    s->MoveTo(3);
    EXPECT_EQ(s->FieldByName(u"A_1").BeautifyStr(), u"n3");
    EXPECT_FALSE(s->Eof());
    EXPECT_FALSE(s->Bof());
    s->MoveTo(1);
    EXPECT_TRUE(s->Bof());
    EXPECT_EQ(s->FieldByName(u"A_1").BeautifyStr(), u"n1");
    // One past the end and zero are both ignored, and the cursor and the fields stay on record 1.
    s->MoveTo(4);
    s->MoveTo(0);
    EXPECT_EQ(s->RecNo(), 1);
    EXPECT_EQ(s->FieldByName(u"A_1").BeautifyStr(), u"n1");
}

TEST_F(Navigation, ClearKeepsCursorAndEndFlags)
{
    auto r = makeLayout(kCardLayout);
    StructFileDetectDelimiter = true;
    r->AddGarbageData(1, "12345678|A00|0000|x|1");
    r->AddGarbageData(2, "12345678|A00|0001|y|2");
    r->First();
    // This reaches record 2 of 2 without setting Eof, which would take one more Next.
    r->Next();
    ASSERT_FALSE(r->Eof());
    r->Clear();
    EXPECT_EQ(r->Count(), 0);
    // The cursor number outlives the records it pointed at, so after a Clear Count is the value
    // that tells whether there is anything to read.
    EXPECT_EQ(r->RecNo(), 2);
    EXPECT_FALSE(r->Eof()); // a header card never walked still reads "not at its end"
    EXPECT_EQ(r->FieldByName(u"A_1").AsString(), u"     ");
    EXPECT_TRUE(r->CurrentRecordBytes().isEmpty());
    EXPECT_EQ(r->FieldCount(), 6);
    // Stores after a Clear start again from record 1.
    StructFileDetectDelimiter = true;
    r->AddGarbageData(3, "12345678|A00|0000|z|3");
    EXPECT_EQ(r->Count(), 1);
    EXPECT_EQ(r->RecNo(), 1);
    r->First();
    EXPECT_EQ(r->FieldByName(u"A_1").BeautifyStr(), u"z");
}

TEST_F(Navigation, FixedWidthStoreMovesToTheNewRecordUnlessMaintainDataIsOff)
{
    auto r = makeLayout({QStringLiteral("A,STRING,2,a")});
    StructFileDetectDelimiter = true;
    // Without "|" the lines are cut by position, and such a store moves the cursor along, where a
    // delimited one leaves it on record 1.
    r->AddGarbageData(1, "aa");
    r->AddGarbageData(2, "bb");
    EXPECT_EQ(r->RecNo(), 2);
    EXPECT_EQ(r->FieldByName(u"A").AsString(), u"bb");
    r->SetMaintainData(false);
    // With the setting off, the store puts the cursor and the fields on record 1, while the new
    // record is still kept.
    r->AddGarbageData(3, "cc");
    EXPECT_EQ(r->RecNo(), 1);
    EXPECT_EQ(r->FieldByName(u"A").AsString(), u"aa");
    EXPECT_EQ(r->Count(), 3);
}

// ---------------------------------------------------------------------------------------------

using UniqueKey = RecordsTest;

TEST_F(UniqueKey, FetchedDuplicatesAreFoundForOneAndThreeFieldKeys)
{
    // Key names are separated by semicolons; case, blanks around them and a trailing semicolon do
    // not matter. A key of several fields repeats when all its parts match, so C01 with 0001 and
    // C01 with 0002 are different keys. An empty key finds no duplicates, even in identical
    // records.
    struct Row {
        const char* unique;
        QList<QByteArray> records;
        int duplicateAt; // 0-based index of the record that raises, -1 for none
        const char* error;
    } rows[] = {
        {"R_01;R_02;R_03", {"12345678|C01|0001|a", "12345678|C01|0002|a", "12345678|C02|0001|a"}, -1, ""},
        {"R_01;R_02;R_03",
         {"12345678|C01|0001|a", "12345678|C01|0002|b", "12345678|C01|0001|c"},
         2,
         "第3行資料:[統一編號,卡別,序號]鍵值資料重覆"},
        {" r_03 ", {"1|C01|0001|a", "2|C02|0001|b"}, 1, "第2行資料:[序號]鍵值資料重覆"},
        {"A_1", {"1|C01|0001|a", "2|C02|0002|b"}, -1, ""},
        {"R_02;", {"1|C01|0001|a", "2|C01|0002|b"}, 1, "第2行資料:[卡別]鍵值資料重覆"},
        {"", {"1|C01|0001|a", "1|C01|0001|a"}, -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unique);
        auto r = makeLayout(kCardLayout);
        r->SetUnique(u8(row.unique));
        // Makes FetchData raise on a repeated key.
        r->SetFetchUniqueError(true);
        StructFileDetectDelimiter = true;
        for (int i = 0; i < row.records.size(); ++i) {
            // Goes in as true so that the check below can tell whether FetchData cleared it. It is
            // still true when the call raises.
            bool leaked = true;
            const QString err = raisedText([&] { r->FetchData(i + 1, row.records[i], leaked); });
            EXPECT_EQ(err, i == row.duplicateAt ? u8(row.error) : QString()) << i;
            EXPECT_EQ(leaked, i == row.duplicateAt); // a claimed record is no longer leaked
        }
        EXPECT_EQ(r->Count(), row.records.size()); // a repeated key stays stored
        EXPECT_EQ(r->CheckUnique(), row.duplicateAt < 0);
        EXPECT_EQ(r->DuplicateLines(),
                  row.duplicateAt < 0 ? QStringList() : QStringList({QString::number(row.duplicateAt + 1)}));
    }
}

TEST_F(UniqueKey, EveryKeyNameMustNameAField)
{
    auto r = makeLayout(kCardLayout);
    // The names are checked as the key is set, wherever the unknown one stands.
    EXPECT_EQ(raisedText([&] { r->SetUnique(QStringLiteral("R_01;NOPE")); }), u8("找不到欄位名稱:NOPE"));
    EXPECT_EQ(raisedText([&] { r->SetUnique(QStringLiteral("NOPE;R_01")); }), u8("找不到欄位名稱:NOPE"));
    // Set while the layout is being set up, the key waits for the fields.
    TStructRecord s;
    // Between Loading and Loaded the names are not checked yet, so the key may be set before the
    // fields it refers to exist.
    s.Loading();
    s.SetUnique(QStringLiteral("R_01;R_02;R_03"));
    s.SetFieldDefineText(kCardLayout);
    s.Loaded();
    EXPECT_EQ(s.Unique(), u"R_01;R_02;R_03");
}

TEST_F(UniqueKey, TheKeyOutlivesARebuildOfTheFields)
{
    auto r = makeLayout(kCardLayout);
    r->SetUnique(QStringLiteral("R_01;R_02;R_03"));
    r->SetFetchUniqueError(true);
    // The new fields take the place of the old ones, so the key must find its fields by name
    // again.
    r->LoadFieldDefineText();
    bool leaked = true;
    StructFileDetectDelimiter = true;
    r->FetchData(1, "12345678|C01|0001|a", leaked);
    EXPECT_EQ(raisedText([&] { r->FetchData(2, "12345678|C01|0001|b", leaked); }),
              u8("第2行資料:[統一編號,卡別,序號]鍵值資料重覆"));
    // A rebuild without one of the key fields fails at the next key, naming the field.
    r->Clear();
    r->SetFieldDefineText({QStringLiteral("R_01,STRING,8,a"), QStringLiteral("R_02,STRING,3,b")});
    // Dropping R_03 raises nothing during the rebuild; the missing field comes to light when the
    // next fetched record needs its key.
    r->LoadFieldDefineText();
    EXPECT_EQ(raisedText([&] { r->FetchData(3, "12345678|C01|0001|c", leaked); }), u8("找不到欄位名稱:R_03"));
}

TEST_F(UniqueKey, CheckAllRecordUniqueCollectsLineNumbers)
{
    auto r = makeLayout(kCardLayout);
    r->SetUnique(QStringLiteral("R_02"));
    StructFileDetectDelimiter = true;
    r->AddGarbageData(4, "1|C01|1|x");
    r->AddGarbageData(5, "1|   |2|x");
    r->AddGarbageData(6, "2|C01|3|x");
    // Both lists live across the calls: the first gathers the keys met so far and the second the
    // line numbers of repeats. Starting with fresh lists at each record would hide the duplicates.
    QStringList ids, dups;
    QList<bool> results;
    for (r->First(); !r->Eof(); r->Next())
        results.append(r->CheckAllRecordUnique(ids, dups));
    EXPECT_EQ(results, QList<bool>({true, true, false}));
    EXPECT_EQ(dups, QStringList({QStringLiteral("6")}));
}

TEST_F(UniqueKey, TextsByPosition)
{
    QStringList lines;
    for (int i = 0; i < 21; ++i)
        lines.append(QStringLiteral("F%1,STRING,2,f").arg(i));
    auto r = makeLayout(lines);
    QByteArray rec;
    // Field number i gets the value 10 + i, so a value in the expected text tells which field it
    // came from. The "|" after each value also makes the record delimited.
    for (int i = 0; i < 21; ++i)
        rec += QByteArray::number(10 + i) + "|";
    storeAlone(*r, rec);
    // 13 blanks, F3 and 174 blanks make a text of 189 characters.
    EXPECT_EQ(r->FieldData130_1(), QString(13, u' ') + QStringLiteral("13") + QString(174, u' '));
    // F4, F5 and F6 side by side, then blanks up to 43 characters.
    EXPECT_EQ(r->FieldData050(), QStringLiteral("141516") + QString(37, u' '));
    // F3, F4 and F5, a fixed "0", F6, a fixed "0000", then F7 and F8: 17 characters, filled up
    // with blanks to 121.
    EXPECT_EQ(r->FieldData130_2(), QStringLiteral("13141501600001718") + QString(104, u' '));
    // Checks the length alone, 135 characters, written as the sum of its parts.
    EXPECT_EQ(r->FieldData001().size(), 9 * 2 + 3 + 2 + 12 + 5 * 2 + 87 + 2 + 1);
}
