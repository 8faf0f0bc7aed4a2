/*
 * Drives TMemoryParsing through its file formats: CSV, line text, packed fixed-width records and
 * definition files. Several tests load a small file from a temporary directory, save the table,
 * load the result into a second table with the same definitions and compare the stored records, so
 * that padding and sign are checked along with the texts. Definitions are added first, then the
 * table is opened; a load into a closed table raises an error. The last test repeats a load in
 * byte mode, with a table of its own.
 */
#include "records/data_parsing.h"

#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/text_files.h"
#include "records/records_test_util.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kalbrin;
using kalbrin::test::readFile;
using kalbrin::test::u8;
using kalbrin::test::writeFile;

namespace {

// Code, name and amount: a string, a string and a right-aligned currency field with two hidden decimals.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto& defs = table.FieldDefs();
        defs.Add(paLeft, ftString, u' ', true, QStringLiteral("CODE"), 3, QStringLiteral("代碼"));
        defs.Add(paLeft, ftString, u' ', true, QStringLiteral("NAME"), 8, QStringLiteral("名稱"));
        // With two hidden decimals and a sign bit, the amount is held in hundredths and a minus
        // sits in the last character: -12.5 becomes 1250 and is stored as 0000125!, while 7
        // becomes 00000700.
        TParsingFieldDef* amount =
            defs.Add(paRight, ftCurrency, u'0', true, QStringLiteral("AMT"), 8, QStringLiteral("金額"));
        amount->Percision = 2;
        amount->SignBit = true;
        table.Open();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString csv(const char* name, const QByteArray& bytes) const
    {
        writeFile(path(name), bytes);
        return path(name);
    }
    // Moves the current record through the rows and leaves it on the last one. NAME loses its
    // padding; the other two fields appear as GetText gives them.
    QStringList rows()
    {
        QStringList out;
        for (int i = 0; i < table.RecordCount(); ++i) {
            table.SetRecNo(i);
            out.append(table.GetText(QStringLiteral("CODE")) + u'|' + DelphiTrimRight(table.GetText(u"NAME"_qs)) +
                       u'|' + table.GetText(QStringLiteral("AMT")));
        }
        return out;
    }
    QTemporaryDir dir;
    TMemoryParsing table;
};

} // namespace

TEST_F(Files, NewCsvLoadsRowsAndRoundTripsThroughTheCsvStream)
{
    const QString file =
        csv("a.csv", u8("A03,臺北,-12.5\r\n\r\n  ,\r\nB01,x,3\r\nC9,y\r\nD1,z,1,extra,cells\r\n").toUtf8());
    // Six lines give four rows: the empty line and the one with only blanks in its cells are
    // skipped. C9 has no amount and reads as 0, and the extra cells of D1 are dropped.
    table.LoadFromNewCSV(file, false, std::nullopt, false, QStringLiteral(","));
    const QStringList expected{u8("A03|臺北|-12.50"), u8("B01|x|3.00"), u8("C9|y|0"), u8("D1|z|1.00")};
    EXPECT_EQ(rows(), expected);
    // The stored records are the padded fields.
    EXPECT_EQ(table.RecordStream().Records().first(), u8("A03臺北      0000125!"));

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    table.SaveAsCSVStream(out, QStringLiteral(","), TextEncoding::Utf8);
    // The stream starts with a UTF-8 byte order mark and has no header line.
    EXPECT_EQ(out.data(), "\xEF\xBB\xBF" + u8("A03,臺北,-12.50\r\nB01,x,3.00\r\nC9,y,0\r\nD1,z,1.00\r\n").toUtf8());

    const QString again = csv("b.csv", out.data());
    TMemoryParsing copy;
    copy.FieldDefs().Assign(table.FieldDefs());
    copy.Open();
    copy.LoadFromNewCSV(again, false, std::nullopt, false, QStringLiteral(","));
    // Equal even for C9: its missing amount and the 0 written for it are stored alike.
    EXPECT_EQ(copy.RecordStream().Records(), table.RecordStream().Records());
}

TEST_F(Files, CsvFileRoundTripQuotesWhereNeeded)
{
    table.LoadFromNewCSV(csv("a.csv", "A,B C,1\r\nQ,x\"y,2\r\nZ,p;q,-3\r\n"), false, std::nullopt, false,
                         QStringLiteral(","));
    table.SaveToCSV(path("out.csv"), true);
    // The header is made of the display labels. A cell is quoted here for a blank or a quote, and
    // the inner quote is doubled; the semicolon in p;q needs no quoting.
    EXPECT_EQ(readFile(path("out.csv")),
              u8("代碼,名稱,金額\r\nA,\"B C\",1.00\r\nQ,\"x\"\"y\",2.00\r\nZ,p;q,-3.00\r\n").toUtf8());
    TMemoryParsing copy;
    copy.FieldDefs().Assign(table.FieldDefs());
    copy.Open();
    copy.LoadFromCSV(path("out.csv"), true, true);
    EXPECT_EQ(copy.RecordStream().Records(), table.RecordStream().Records());
}

TEST_F(Files, TextFileRoundTripKeepsFieldPlaces)
{
    table.LoadFromNewCSV(csv("a.csv", u8(" 1,稽徵,-0.5\r\nB,b,7\r\n").toUtf8()), false, std::nullopt, false,
                         QStringLiteral(","));
    // The reader trims cells: put a blank-padded first field in place by hand.
    table.First();
    table.Edit();
    table.Fields().Fields(0)->SetPlainText(QStringLiteral(" 1"));
    table.Post();
    table.SaveToFile(path("t.txt"));
    const QByteArray saved = readFile(path("t.txt"));
    // Records follow one another without line breaks, 3 + 8 + 8 = 19 characters each, so their
    // length alone separates them. -0.5 is 50 hundredths, stored as 0000005!.
    EXPECT_EQ(saved, u8(" 1 稽徵      0000005!B  b       00000700").toUtf8());

    // One record per line, first field blank-padded at its start.
    writeFile(path("lines.txt"), u8(" 1 稽徵      0000005!\r\n\r\nB  b       00000700\r\n").toUtf8());
    TMemoryParsing text;
    text.FieldDefs().Assign(table.FieldDefs());
    text.Open();
    text.LoadFromTxtFile(path("lines.txt"), TextEncoding::Utf8);
    ASSERT_EQ(text.RecordCount(), 2);
    text.First();
    // The leading blank survives, unlike in the CSV reader, since here a field is cut by its
    // place.
    EXPECT_EQ(text.Fields().Fields(0)->PlainText(), QStringLiteral(" 1 "));
    EXPECT_EQ(text.GetText(QStringLiteral("AMT")), QStringLiteral("-0.50"));

    TMemoryParsing file;
    file.FieldDefs().Assign(table.FieldDefs());
    file.Open();
    file.LoadFromFile(path("lines.txt"));
    // LoadFromFile takes the same line file: the breaks and the blank line leave no trace in the
    // records.
    EXPECT_EQ(file.RecordStream().Records(), table.RecordStream().Records());
}

TEST_F(Files, HeaderChecks)
{
    // The reader makes no row of a blank line: the header on line 2 is row 1.
    const QString wide = csv("h1.csv", u8("\r\n代碼,名稱,金額,多\r\nA,b,1\r\n").toUtf8());
    // Four header cells against three fields: the load raises an error and leaves no record.
    EXPECT_EQ(
        kalbrin::test::raisedText([&] { table.LoadFromNewCSV(wide, true, std::nullopt, false, QStringLiteral(",")); }),
        u8("檔案") + wide + u8("第1列的欄位數量不正確."));
    EXPECT_EQ(table.RecordCount(), 0);
    const QString wrong = csv("h2.csv", u8("代碼,姓名,金額\r\nA,b,1\r\n").toUtf8());
    // The column number counts from 0, so 1 is NAME, the second column; the row number in the
    // message above counts from 1.
    EXPECT_EQ(
        kalbrin::test::raisedText([&] { table.LoadFromNewCSV(wrong, true, std::nullopt, false, QStringLiteral(",")); }),
        u8("第1欄的欄位名稱不符，應該必須為[名稱]."));
    const QString good = csv("h3.csv", u8(" 代碼 ,名稱,金額\r\nA,b,1\r\n").toUtf8());
    table.LoadFromNewCSV(good, true, std::nullopt, false, QStringLiteral(","));
    EXPECT_EQ(rows(), QStringList{u8("A|b|1.00")});
    // Later posts write through again after a failed load.
    table.LoadFromNewCSV(wrong, false, std::nullopt, false, QStringLiteral(","));
    // Without the header check the header line is a plain row, which makes two; the row from
    // h3.csv is gone, so a load replaces what the table held.
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.Stream()->Bytes(), table.RecordStream().Records().join(QString()).toUtf8());
}

TEST_F(Files, BadInputGivesAClearErrorOrTheStatedResult)
{
    ScriptedUi ui;
    struct Case {
        const char* name;
        QByteArray file;
        std::function<void(const QString&)> load;
        QString error; // empty: no error
        int records;
    };
    auto newCsv = [&](const QString& f) { table.LoadFromNewCSV(f, false, std::nullopt, false, QStringLiteral(",")); };
    // 0xC3 opens a two-byte character and 0x28 cannot continue it; 0xFF occurs nowhere in UTF-8.
    // The missing-file case ignores the path it is given, since the loop writes bad.csv for it as
    // well.
    const std::vector<Case> cases = {
        {"invalid UTF-8 in a CSV file", "A,\xC3\x28,1\r\n", newCsv, u8("檔案內容不符合所指定的文字編碼"), 0},
        {"invalid UTF-8 in the comma reader", "A,\xFF,1\r\n",
         [&](const QString& f) { table.LoadFromCSV(f, false, true); }, u8("檔案內容不符合所指定的文字編碼"), 0},
        {"a missing file adds nothing", {}, [&](const QString&) { newCsv(path("none.csv")); }, {}, 0},
        {"more cells than fields", "A,b,1,2,3,4\r\n", newCsv, {}, 1},
        {"fewer cells than fields", "A\r\n", newCsv, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = csv("bad.csv", c.file);
        EXPECT_EQ(kalbrin::test::raisedText([&] { c.load(file); }), c.error);
        EXPECT_EQ(table.RecordCount(), c.records);
    }
    // Looks at the row left by the last case, the lone cell A, so the order of the cases matters:
    // the absent name is all blanks and the absent amount reads 0.
    table.First();
    EXPECT_EQ(table.Fields().Fields(1)->PlainText(), QString(8, u' '));
    EXPECT_EQ(table.GetText(QStringLiteral("AMT")), QStringLiteral("0"));

    TMemoryParsing closed;
    closed.FieldDefs().Assign(table.FieldDefs());
    EXPECT_EQ(kalbrin::test::raisedText(
                  [&] { closed.LoadFromNewCSV(csv("c.csv", "A,b,1\r\n"), false, std::nullopt, false, u","_qs); }),
              u8("RecordStream錯誤: State不是在dsBrowse中."));
}

TEST_F(Files, DefinitionFilesRoundTrip)
{
    // Quotes inside the texts show that the file doubles them and the reader undoes it.
    TParsingFieldDef* name = table.FieldDefs().Items(1);
    name->FieldName = QStringLiteral("NA\"ME");
    name->DisplayLabel = u8("名\"稱");
    table.Name = QStringLiteral("mpTest");
    table.SetRecordFormatName(QStringLiteral("Test.Dat"));
    table.SaveDefineToFile(path("def.ini"));
    const QByteArray ini = readFile(path("def.ini"));
    EXPECT_TRUE(ini.contains("Alignment=Right\r\n"));
    EXPECT_TRUE(ini.contains("FieldName=\"NA\"\"ME\"\r\n"));

    TMemoryParsing back;
    back.LoadDefineFromFile(path("def.ini"));
    EXPECT_EQ(back.RecordFormatName(), QStringLiteral("Test.Dat"));
    ASSERT_EQ(back.FieldDefs().Count(), 3);
    for (int i = 0; i < 3; ++i)
        for (int column = 0; column < TParsingFieldDefs::ColumnCount(); ++column)
            EXPECT_EQ(back.FieldDefs().CellText(column, i), table.FieldDefs().CellText(column, i))
                << "definition " << i << " column " << column;
    EXPECT_EQ(back.FieldDefs().Items(2)->Alignment, paRight);
    EXPECT_EQ(back.FieldDefs().Items(1)->DisplayLabel, u8("名\"稱"));
    // Read twice: the definitions are added to those present.
    back.LoadDefineFromFile(path("def.ini"));
    EXPECT_EQ(back.FieldDefs().Count(), 6);
}

TEST_F(Files, BadDefinitionFilesNeverRaise)
{
    ScriptedUi ui;
    struct Case {
        const char* name;
        QByteArray text;
        QStringList expected; // FieldName:Size:Alignment per definition
    };
    // Sections are read from FieldDef0 upward until a number is missing, so FieldDef3 is not
    // reached after FieldDef1. A definition without a name gets the format name and its index, as
    // in T_0. Section names ignore case, which makes [fielddef0] a duplicate, and an unclosed
    // opening quote stays part of the name.
    const std::vector<Case> cases = {
        {"missing section ends the list",
         "[FieldDef0]\r\nSize=3\r\n[FieldDef1]\r\nSize=4\r\n[FieldDef3]\r\nSize=5\r\n",
         {u"T_0:3:L"_qs, u"T_1:4:L"_qs}},
        {"negative and non-numeric sizes keep the width",
         "[FieldDef0]\r\nSize=-5\r\n[FieldDef1]\r\nSize=abc\r\n",
         {u"T_0:0:L"_qs, u"T_1:0:L"_qs}},
        {"the first of a duplicate section counts",
         "[FieldDef0]\r\nSize=2\r\nAlignment=paRight\r\n[fielddef0]\r\nSize=9\r\n",
         {u"T_0:2:R"_qs}},
        {"unknown type and empty fill",
         "[FieldDef0]\r\nFieldType=Nope\r\nFillChar=\r\nFieldName=\"a\r\n",
         {u"\"a:0:L"_qs}},
        {"no file at all", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryParsing t;
        t.SetRecordFormatName(QStringLiteral("T"));
        // A case without text must point at a file that does not exist; csv() would create an
        // empty one.
        QString file = path("none.ini");
        if (!c.text.isEmpty())
            file = csv("bad.ini", c.text);
        t.LoadDefineFromFile(file);
        QStringList got;
        for (int i = 0; i < t.FieldDefs().Count(); ++i) {
            const TParsingFieldDef* d = t.FieldDefs().Items(i);
            got.append(d->FieldName + u':' + QString::number(d->Size()) + u':' +
                       (d->Alignment == paRight ? u'R' : u'L'));
            // Holds for the unknown type and the empty fill as well: both leave the defaults.
            EXPECT_EQ(d->FieldType(), ftString);
            EXPECT_EQ(d->FillChar, u' ');
        }
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(Files, LineFilesBecomeFixedRecordsInAFreshTemporaryFile)
{
    const QString source = csv("lines.txt", u8("ab\r\n\r\n稽徵所\r\n").toUtf8());
    const QString made = ConvertLineFileToRecords(source, u'.', 12);
    ASSERT_FALSE(made.isEmpty());
    EXPECT_TRUE(QFileInfo(made).fileName().startsWith(u"~FP"_qs));
    // Each record takes 12 bytes of UTF-16: four characters of text, filled up with dots, and the
    // line break. The empty line makes no record, and the byte order mark stands once at the
    // front.
    EXPECT_EQ(readFile(made), "\xFF\xFE" + EncodeText(u8("ab..\r\n稽徵所.\r\n"), TextEncoding::Utf16LE));
    QFile::remove(made);
    EXPECT_TRUE(ConvertLineFileToRecords(path("missing.txt"), u'.', 12).isEmpty());
}

using ByteModeTable = kalbrin::test::ParsingByteModeTest;

TEST_F(ByteModeTable, CsvLoadKeepsEveryRecordAndSearchesFindThem)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"b.csv"_qs);
    writeFile(file, "A1,x\r\nB2,yy\r\nC3,zzz\r\n");
    TMemoryParsing table;
    // A table made under this fixture is not in wide format. V is right-aligned in 4 places with *
    // as fill, so x is stored as ***x.
    EXPECT_FALSE(table.WideCharFormat());
    table.FieldDefs().Add(paLeft, ftString, u' ', true, u"K"_qs, 2, u"K"_qs);
    table.FieldDefs().Add(paRight, ftString, u'*', true, u"V"_qs, 4, u"V"_qs);
    table.Open();
    table.LoadFromNewCSV(file, false, std::nullopt, false, u","_qs);
    EXPECT_EQ(table.Stream()->Bytes(), QByteArray("A1***xB2**yyC3*zzz"));
    ASSERT_EQ(table.RecordCount(), 3);
    EXPECT_TRUE(table.Locate({u"K"_qs}, {u"B2"_qs}));
    EXPECT_EQ(table.GetText(u"V"_qs), u"yy"_qs);
    table.Last();
    table.Delete();
    EXPECT_EQ(table.RecordCount(), 2);
    // Delete lowers the record count; the stream is compared after Pack, when 12 of its 18 bytes
    // remain.
    table.Pack();
    EXPECT_EQ(table.Stream()->Bytes(), QByteArray("A1***xB2**yy"));
}
