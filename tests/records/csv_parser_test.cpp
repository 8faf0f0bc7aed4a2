/*
 * Checks two readers of separated text. TCSVParser follows quotation marks, keeps cells untrimmed
 * and raises an exception on a bad index, bad bytes or a missing file. TCSVNewParser splits at a
 * separator of the caller's choice without regard to quotes, trims cells, skips blank lines and
 * answers a bad index with null or -1. Both add to the rows they already hold, so a test that
 * wants a fresh result needs a fresh parser.
 */
#include "records/csv_parser.h"

#include "platform/ansi_codec.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

using namespace kalbrin;

namespace {

using Rows = std::vector<QStringList>;

// Copies the parsed lines into plain lists, so that one comparison also catches a wrong number of
// lines or cells. The parser is local because Parse keeps earlier lines.
Rows parse(const QString& text)
{
    TCSVParser p;
    p.Parse(text);
    Rows rows;
    for (int i = 0; i < p.Count(); ++i) {
        QStringList cells;
        for (int c = 0; c < p.GetLine(i).Count(); ++c)
            cells.append(p.GetLine(i).GetColumn(c));
        rows.push_back(cells);
    }
    return rows;
}

// A row of the table below; name is printed when the comparison fails. Null and empty strings
// compare equal in Qt, so QString() stands for an empty cell of either kind.
struct ParseCase {
    const char* name;
    QString text;
    Rows expected;
};

} // namespace

TEST(TCSVParser, ParsesTheCasesOfTheFormat)
{
    const std::vector<ParseCase> cases = {
        {"plain line", u"a,b\r\n"_qs, {{u"a"_qs, u"b"_qs}}},
        // The last character of the text is read like every other one.
        {"no final line break", u"a,b"_qs, {{u"a"_qs, u"b"_qs}}},
        {"lone last character", u"x"_qs, {{u"x"_qs}}},
        {"ends with closing quote", u"\"a\",\"b\""_qs, {{u"a"_qs, u"b"_qs}}},
        {"quoted comma, CR LF and doubled quote", u"\"x,y\r\nz\"\"q\",2\r\n"_qs, {{u"x,y\r\nz\"q"_qs, u"2"_qs}}},
        {"empty fields", u",,\r\n"_qs, {{QString(), QString(), QString()}}},
        {"empty quoted field", u"\"\",a\r\n"_qs, {{QString(), u"a"_qs}}},
        {"empty line gives one empty cell", u"a\r\n\r\nb\r\n"_qs, {{u"a"_qs}, {QString()}, {u"b"_qs}}},
        {"LF alone ends a line", u"a\nb\n"_qs, {{u"a"_qs}, {u"b"_qs}}},
        {"CR alone ends a line", u"a\rb"_qs, {{u"a"_qs}, {u"b"_qs}}},
        // Quotes open at the start of every line, so a later line's first cell may hold a comma.
        {"catalogue lines",
         u"\"A00001\",\"text\"\r\n\"A00002\",\"t,u\"\r\n"_qs,
         {{u"A00001"_qs, u"text"_qs}, {u"A00002"_qs, u"t,u"_qs}}},
        {"quoted first cell after LF", u"a\n\"b,c\"\n"_qs, {{u"a"_qs}, {u"b,c"_qs}}},
        {"quote inside a cell is dropped", u"ab\"c,d\r\n"_qs, {{u"abc"_qs, u"d"_qs}}},
        {"apostrophe reads as a quote", u"it's,\"'x'\"\r\n"_qs, {{u"it\"s"_qs, u"\"x\""_qs}}},
        {"unterminated quote keeps the rest", u"\"abc,d\r\ne"_qs, {{u"abc,d\r\ne"_qs}}},
        {"cells are not trimmed", u" a , b \r\n"_qs, {{u" a "_qs, u" b "_qs}}},
        {"blank remainder adds no line", u"a\r\n  "_qs, {{u"a"_qs}}},
        {"empty text", QString(), {}},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(parse(c.text), c.expected) << c.name;
}

TEST(TCSVParser, KeepsEarlierLinesAndHasNoCellLimit)
{
    TCSVParser p;
    p.Parse(u"a\r\n"_qs);
    QString wide;
    // Each number is followed by a comma and "end" comes last, so the line has 3001 cells with
    // indexes 0 to 3000.
    for (int i = 0; i < 3000; ++i)
        wide += QString::number(i) + u',';
    p.Parse(wide + u"end\r\n"_qs);
    // The second Parse added its line behind "a" instead of replacing it.
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p.GetLine(0).GetColumn(0), u"a"_qs);
    EXPECT_EQ(p.GetLine(1).Count(), 3001);
    EXPECT_EQ(p.GetLine(1).GetColumn(3000), u"end"_qs);
    EXPECT_THROW(p.GetLine(1).GetColumn(3001), ListIndexError);
    EXPECT_THROW(p.GetLine(2), ListIndexError);
    EXPECT_THROW(p.GetLine(-1), ListIndexError);
    p.Clear();
    EXPECT_EQ(p.Count(), 0);
}

TEST(TCSVParser, ByteOrderMarkAndEncodings)
{
    const QByteArray bom("\xEF\xBB\xBF");
    const QString text = u"甲,乙\r\n"_qs;
    {
        TCSVParser p;
        p.LoadFromBytes(bom + text.toUtf8(), TextEncoding::Utf8);
        EXPECT_EQ(p.GetLine(0).GetColumn(0), u"甲"_qs);
    }
    {
        // Without an encoding the bytes are taken in the ANSI code page, mark and all.
        TCSVParser p;
        p.LoadFromBytes(bom + AnsiCodec::encode(u"ab,乙\r\n"_qs));
        // Code page 950 joins bytes in pairs and the mark has three, so its last byte can take the
        // "a" with it. The expected text is therefore decoded from the joined bytes, not put
        // together from parts.
        EXPECT_EQ(p.GetLine(0).GetColumn(0), AnsiCodec::decode(bom + "ab"));
        EXPECT_EQ(p.GetLine(0).GetColumn(1), u"乙"_qs);
    }
    {
        // The device is read from its beginning.
        QByteArray bytes = text.toUtf8();
        // The buffer works on bytes without a copy, so bytes has to outlive it.
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        // The first character is three bytes in UTF-8. Reading on from here would start at the
        // comma and give an empty first cell.
        buffer.seek(3);
        TCSVParser p;
        p.LoadFromStream(buffer, TextEncoding::Utf8);
        EXPECT_EQ(p.GetLine(0).GetColumn(0), u"甲"_qs);
    }
    TCSVParser p;
    // The bytes FF and FE occur in no UTF-8 text; they raise an exception instead of being
    // replaced.
    EXPECT_THROW(p.LoadFromBytes(QByteArray("a,\xFF\xFE\r\n"), TextEncoding::Utf8), EncodingError);
    EXPECT_THROW(p.LoadFromFile(u"/nonexistent/x.csv"_qs), Exception);
}

TEST(TCSVNewParser, SplitsTrimsAndSkipsBlankLines)
{
    QTemporaryDir dir;
    const QString file = dir.path() + u"/t.txt"_qs;
    // Five lines with mixed endings: CR LF, LF and a lone CR. The second holds only blanks and the
    // third nothing, so three rows remain.
    test::writeFile(file, QByteArray("\xEF\xBB\xBF a , b ,, \r\n   \r\n\nx||y||\rx\"ab\"y,\"q,\"\"\"\n"));

    TCSVNewParser p;
    p.loadFromFile(file, std::nullopt, u","_qs);
    ASSERT_EQ(p.RowCount(), 3);
    // Three commas would make four cells, but the blank remainder after the last one adds none:
    // "a", "b" and one empty cell.
    EXPECT_EQ(*p.getRow(0), (QStringList{u"a"_qs, u"b"_qs, QString()}));
    EXPECT_EQ(*p.getRow(1), (QStringList{u"x||y||"_qs}));
    // No quotation handling: a separator inside quotes splits the cell.
    EXPECT_EQ(*p.getRow(2), (QStringList{u"x\"ab\"y"_qs, u"\"q"_qs, u"\"\"\""_qs}));
    EXPECT_EQ(p.getColCount(0), 3);
    EXPECT_EQ(p.getColCount(3), -1);
    EXPECT_EQ(p.getRow(3), nullptr);
    EXPECT_EQ(p.getRow(-1), nullptr);

    // Keeps what stands between a pair of quotes and drops the rest of the cell: x"ab"y becomes
    // ab. A cell with one quote, or with three as here, stays as it is.
    p.removeAllDoubleQuote();
    EXPECT_EQ(p.getRow(2)->at(0), u"ab"_qs);
    EXPECT_EQ(p.getRow(2)->at(1), u"\"q"_qs);
    EXPECT_EQ(p.getRow(2)->at(2), u"\"\"\""_qs);

    // A separator of several characters; rows already held stay.
    p.loadFromFile(file, TextEncoding::Utf8, u"||"_qs);
    // The same three non-blank lines are added again behind the first three, so the line with "||"
    // is now row 4.
    ASSERT_EQ(p.RowCount(), 6);
    EXPECT_EQ(*p.getRow(4), (QStringList{u"x"_qs, u"y"_qs}));

    // A missing file adds nothing and raises nothing.
    p.loadFromFile(dir.path() + u"/missing.txt"_qs, std::nullopt, u","_qs);
    EXPECT_EQ(p.RowCount(), 6);
}
