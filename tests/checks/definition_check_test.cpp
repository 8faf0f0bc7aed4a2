#include "checks/definition_check.h"

#include "services/identity_numbers.h"
#include "services/roc_dates.h"
#include "support/debug_capture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

using namespace Qt::StringLiterals;

using namespace kalbrin;

namespace {

// The document is parsed at the first call and kept by the function-local static, so the returned
// reference stays valid and later tests reuse the same parse. It is const because a change would
// leak into the tests that run afterwards.
const QJsonObject& definitions114()
{
    static const std::unique_ptr<QJsonObject> defs = LoadFormatDefinition(QStringLiteral("Qel_Def_114"));
    return *defs;
}

// Holds the tables T01, T02 and S01 that the fixture rows with testDefs set refer to. Changing the
// JSON file changes the expected texts of those rows, because field counts, length limits and
// ranges from it are quoted in the messages.
const QJsonObject& testDefinitions()
{
    static const std::unique_ptr<QJsonObject> defs =
        ParseFormatDefinition(test::readFile(test::dataPath(QStringLiteral("definitions/test_definitions.json"))));
    return *defs;
}

// The last message overwrites the earlier ones, so text is meaningful together with calls: a test
// that expects one message has to check that calls is 1.
struct CheckRun {
    // Starts at -1, a code that no case expects, so a result that was never set cannot pass for
    // the 0 of a check without findings.
    int result = -1;
    int calls = 0;
    QString text;
};

// lateHead: the file is checked as one whose first bytes are written last (the CBC-style
// format's working copy), all of it final by the time it is read: the first line is checked after
// the others, which must not change what is found.
CheckRun runCheck(const QString& file, const QJsonObject* defs, bool fieldCheck, const QString& filter,
                  qint64 lateHead = 0)
{
    privatefiles::FileProgress progress;
    progress.made(lateHead);
    progress.whole(QFileInfo(file).size());
    progress.ended();
    CheckRun run;
    run.result = CheckMediaFileFormat(
        file, defs, fieldCheck, filter,
        [&](QObject* sender, const QString& msg) {
            EXPECT_EQ(sender, nullptr);
            ++run.calls;
            run.text = msg;
        },
        lateHead > 0 ? &progress : nullptr);
    return run;
}

// Every item gets its own CR LF, the last one included: two items a and b give "a\r\nb\r\n". An
// expected text without the final line break would not match.
QString lines(std::initializer_list<QString> items)
{
    QString text;
    for (const QString& l : items)
        text += l + QStringLiteral("\r\n");
    return text;
}

// Opens the list of table, count and length errors. Constraint failures do not belong under it:
// they stand between the two frame lines, after this list when there is one and without this
// heading when there is none.
const QString kHead = QStringLiteral("錯誤代號0018 資料型態檢查不符:");
const QString kFrameTop = QStringLiteral("【00】   格式檢查錯誤");
const QString kFrameBottom = QString(70, u'_');

} // namespace

TEST(FormatDefinitions, BothBuiltInDocumentsParseAndHoldTableA01)
{
    // The names are spelled in other letter cases than the "Qel_Def_114" used above, so this also
    // pins that the lookup does not depend on case.
    for (const auto& [name, year] :
         {std::pair{QStringLiteral("QEL_DEF_114"), 114}, {QStringLiteral("qel_def_113"), 113}}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray raw = FormatDefinitionResource(name);
        ASSERT_FALSE(raw.isEmpty());
        // The raw resource keeps its UTF-8 byte-order mark, which means that the parser called
        // below has to accept a document that begins with one.
        EXPECT_TRUE(raw.startsWith("\xEF\xBB\xBF{\n\t\"fileFormat\""));
        const auto doc = ParseFormatDefinition(raw);
        ASSERT_TRUE(doc);
        // QJsonObject returns its keys sorted by character code, which puts the capital D of
        // Description before the lower-case names. The comparison also fails on an additional
        // top-level key.
        EXPECT_EQ(doc->keys(),
                  (QStringList{u"Description"_s, u"defineYear"_s, u"fileFormat"_s, u"tableDefinitions"_s}));
        EXPECT_EQ(doc->value(u"fileFormat"_s).toString(), u"Qel"_s);
        EXPECT_EQ(doc->value(u"Description"_s).toString(),
                  QStringLiteral("營利事業所得稅電子結算申報(完整定義)檔案格式"));
        EXPECT_EQ(doc->value(u"defineYear"_s).toInt(), year);
        const QJsonObject a01 = doc->value(u"tableDefinitions"_s).toObject().value(u"A01"_s).toObject();
        ASSERT_FALSE(a01.isEmpty());
        // Both years must carry the same A01 table. In the pass for 114 this compares the two ways
        // of loading, by resource and parse here and by LoadFormatDefinition in definitions114.
        EXPECT_EQ(a01, definitions114().value(u"tableDefinitions"_s).toObject().value(u"A01"_s).toObject());
        EXPECT_EQ(a01.value(u"comment"_s).toString(), QStringLiteral("A01股東股份(股票、出資額)轉讓通報表"));
        EXPECT_TRUE(a01.value(u"allTablesShouldExists"_s).toBool());
        EXPECT_TRUE(a01.value(u"subTableWithSerialNo"_s).toBool());
        EXPECT_EQ(a01.value(u"subTableWithSerialNoStartFrom"_s).toString(), u"0000001"_s);
        const QJsonObject subs = a01.value(u"subTables"_s).toObject();
        // Key, number of fields and record restriction of the three cards: the two with fixed
        // serials have 13 and 9 fields and restriction 1, the detail card has 20 fields and
        // restriction 0.
        for (const auto& [key, count, restriction] :
             {std::tuple{"A000000", 13, 1}, std::tuple{"0000000", 9, 1}, std::tuple{"serialNo", 20, 0}}) {
            const QJsonObject sub = subs.value(QLatin1StringView(key)).toObject();
            // The default of -1 tells a missing restriction from a stored 0; with toInt() alone
            // the serialNo card would pass without having the entry.
            EXPECT_EQ(sub.value(u"metadata"_s).toObject().value(u"recordCountRestriction"_s).toInt(-1), restriction)
                << key;
            const QJsonObject defs = sub.value(u"definitions"_s).toObject();
            ASSERT_EQ(defs.size(), count) << key;
            // Together with the size check this proves that the field numbers run from 1 to count
            // without a gap: count keys in all, and each number in that range found among them.
            for (int f = 1; f <= count; ++f) {
                const QJsonObject field = defs.value(QString::number(f)).toObject();
                for (const char* k : {"comment", "fieldName", "length", "required"})
                    EXPECT_TRUE(field.contains(QLatin1StringView(k))) << key << " field " << f << " " << k;
            }
        }
        const QJsonObject detail = subs.value(u"serialNo"_s).toObject().value(u"definitions"_s).toObject();
        // "10.6" allows ten integer digits and six decimals. The fixture with 12345678901.5 in
        // field 14 relies on it, since eleven integer digits have to fail.
        EXPECT_EQ(detail.value(u"14"_s).toObject().value(u"decdefinition"_s).toString(), u"10.6"_s);
        EXPECT_EQ(detail.value(u"14"_s).toObject().value(u"constraint"_s).toArray(), QJsonArray{u"FLOATALLLENGTH"_s});
        EXPECT_EQ(detail.value(u"3"_s).toObject().value(u"fieldName"_s).toString(), u"giverName"_s);
    }
    // An unknown name gives an empty resource here and a null pointer from the loader below, not
    // an exception. The parser likewise returns null for valid JSON whose root is an array and for
    // text that is cut short.
    EXPECT_TRUE(FormatDefinitionResource(QStringLiteral("QEL_DEF_115")).isEmpty());
    EXPECT_FALSE(LoadFormatDefinition(QStringLiteral("nothing")));
    EXPECT_FALSE(ParseFormatDefinition("\xEF\xBB\xBF[1, 2]"));
    EXPECT_FALSE(ParseFormatDefinition("{\"a\": "));
}

// One row of the fixture table. With fieldCheck off, lengths and constraints are left unchecked,
// as the paired rows for too_long.A01 and constraint_only.A01 show: 2 and 5 become 0.
struct FixtureCase {
    const char* file;
    bool fieldCheck;
    const char* filter;
    bool testDefs; // the small definitions of tests/data/definitions/test_definitions.json
    int result;
    std::optional<QString> text; // nullopt: no callback
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// FixtureCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os)
{
    *os << c.file << " filter " << c.filter << (c.fieldCheck ? " with field checks" : " without field checks");
}

class DefinitionCheckFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DefinitionCheckFixtures, ResultAndMessageText)
{
    const FixtureCase& c = GetParam();
    const QString file = test::dataPath(QStringLiteral("definitions/") + QString::fromUtf8(c.file));
    const CheckRun run =
        runCheck(file, c.testDefs ? &testDefinitions() : &definitions114(), c.fieldCheck, QString::fromUtf8(c.filter));
    EXPECT_EQ(run.result, c.result);
    // A row without text demands silence, not an empty message, so a single callback fails it; the
    // text received is printed to show what was found.
    if (!c.text) {
        EXPECT_EQ(run.calls, 0) << run.text.toStdString();
        return;
    }
    EXPECT_EQ(run.calls, 1);
    // Both sides are turned into UTF-8 std::string so that GoogleTest prints readable Chinese text
    // when they differ.
    EXPECT_EQ(run.text.toUtf8().toStdString(), c.text->toUtf8().toStdString());
}

// The first line checked after the others, as for a working copy whose first bytes come last,
// gives the same result and text; a line break among those first bytes has the file checked again
// in order.
TEST_P(DefinitionCheckFixtures, TheSameWithTheFirstLineLast)
{
    const FixtureCase& c = GetParam();
    const QString file = test::dataPath(QStringLiteral("definitions/") + QString::fromUtf8(c.file));
    const QJsonObject* defs = c.testDefs ? &testDefinitions() : &definitions114();
    const CheckRun inOrder = runCheck(file, defs, c.fieldCheck, QString::fromUtf8(c.filter));
    for (const qint64 head : {4, 16}) {
        const CheckRun firstLast = runCheck(file, defs, c.fieldCheck, QString::fromUtf8(c.filter), head);
        EXPECT_EQ(firstLast.result, inOrder.result) << head;
        EXPECT_EQ(firstLast.calls, inOrder.calls) << head;
        EXPECT_EQ(firstLast.text, inOrder.text) << head;
    }
}

// The value is 31 characters long against a limit of 30, one past the boundary. The constant is
// shared by the rows whose third line holds this value.
const QString kTooLong31 = QStringLiteral("第3行, 表號: A01, 流水號: 0000001的第3欄位長度為:31, 比定義的長度30長");
// 1.123456 has one integer digit, well within 9, but six decimals against the 5 allowed, so it is
// the decimal half of the 9.5 limit that fails.
const QString kPrice1123456 = QStringLiteral("         "
                                             "媒體檔第2行的第4欄位定義應為數字，其整數長度應小於或等於9，而小數的長度應"
                                             "小於或等於5，【1.123456】並未在定義範圍之內");

// Result codes seen in the rows: 0 no finding, 1 a wrong field count, 2 a field too long, 3 no
// such table or a bad serial, 5 a constraint failure. When kinds meet in one file, 3 wins over 1,
// 1 over 2, and 2 over 5: count.A01 has both a count and a length error and returns 1, while its
// text lists both.
INSTANTIATE_TEST_SUITE_P(
    Table, DefinitionCheckFixtures,
    ::testing::Values(
        FixtureCase{"valid.A01", true, "A01", false, 0, std::nullopt},
        FixtureCase{"two_fields.A01", true, "A01", false, 3,
                    lines({kHead, QStringLiteral("第1行, 表號, 流水號無此表定義")})},
        // Still looked up after the serial test: checked as a detail card.
        FixtureCase{"short_serial.A01", true, "A01", false, 3,
                    lines({kHead, QStringLiteral("第3行, 表號: A01, 流水號: 000001 流水號位數不足"),
                           QStringLiteral("第3行, 表號: A01, 流水號: 000001的第3欄位長度為:31, 比定義的長度30長")})},
        // The ten-field summary is neither length- nor constraint-checked; the detail line is.
        FixtureCase{
            "count.A01", true, "A01", false, 1,
            lines({kHead, QStringLiteral("第2行, 表號: A01, 流水號: 0000000: 欄位個數為:10, 與定義的9個欄位相異"),
                   kTooLong31})},
        // A constraint failure is only framed onto the list of a length error, never a count error's.
        FixtureCase{
            "count_and_constraint.A01", true, "A01", false, 1,
            lines({kHead, QStringLiteral("第2行, 表號: A01, 流水號: 0000000: 欄位個數為:10, 與定義的9個欄位相異")})},
        FixtureCase{"too_long.A01", true, "A01", false, 2, lines({kHead, kTooLong31})},
        FixtureCase{"too_long.A01", false, "A01", false, 0, std::nullopt},
        FixtureCase{"long_and_constraint.A01", true, "A01", false, 2,
                    lines({kHead, kTooLong31, kFrameTop, kPrice1123456, kFrameBottom})},
        // -1234.5 and an empty pricePerShare pass 9.5; 1..2 and eleven integer digits against 10.6 fail.
        FixtureCase{"constraint_only.A01", true, "A01", false, 5,
                    lines({kFrameTop,
                           QStringLiteral("         媒體檔第2行的第4欄位定義應為數字，其整數長度應小於或等於9，而小數的"
                                          "長度應小於或等於5，【1..2】並未在定義範圍之內"),
                           QStringLiteral("         媒體檔第3行的第14欄位定義應為數字，其整數長度應小於或等於10，而小數"
                                          "的長度應小於或等於6，【12345678901.5】並未在定義範圍之內"),
                           kFrameBottom})},
        FixtureCase{"constraint_only.A01", false, "A01", false, 0, std::nullopt},
        // Table errors rank above count errors; an empty line has no field.
        FixtureCase{"mixed.A01", true, "A01", false, 3,
                    lines({kHead, QStringLiteral("第1行, 表號, 流水號無此表定義"),
                           QStringLiteral("第2行, 表號, 流水號無此表定義"),
                           QStringLiteral("第3行, 表號: A01, 流水號: 0000000: 欄位個數為:10, 與定義的9個欄位相異")})},
        FixtureCase{"kinds.A01", true, "X00", false, 3,
                    lines({kHead, QStringLiteral("第1行, 表號: X01, 流水號: 0000001 無此表定義"),
                           QStringLiteral("第2行, 表號: X02, 流水號: 0000002 無此表定義"),
                           QStringLiteral("第3行, 表號: X00, 流水號: 0000003 無此表定義")})},
        FixtureCase{"kinds.A01", true, "C00", false, 3,
                    lines({kHead, QStringLiteral("第1行, 表號: C01, 流水號: 0000001 無此表定義"),
                           QStringLiteral("第2行, 表號: C02, 流水號: 0000002 無此表定義"),
                           QStringLiteral("第3行, 表號: C00, 流水號: 0000003 無此表定義")})},
        // Without a filter the table code is field 2 and the serial field 3, of any length.
        FixtureCase{"kinds.A01", true, "", false, 3,
                    lines({kHead, QStringLiteral("第1行, 表號: 0000001, 流水號: 1 無此表定義"),
                           QStringLiteral("第2行, 表號: 0000002, 流水號: 2 無此表定義"),
                           QStringLiteral("第3行, 表號: 0000003, 流水號: 9 無此表定義")})},
        // LF, CR and CR LF all end a line; a byte-order mark is not part of the first field.
        FixtureCase{"line_breaks.A01", true, "A01", false, 2, lines({kHead, kTooLong31})},
        FixtureCase{"no_sub_table.A01", true, "T02", true, 3,
                    lines({kHead, QStringLiteral("第2行, 表號: T02, 流水號: K000002 無此表定義")})},
        // Every constraint's message; a value is tested against its constraints in order up to the
        // first that fails; range wins over decdefinition; INTEGER and unknown names have texts of ours.
        FixtureCase{
            "constraints.A01", true, "T01", true, 5,
            lines(
                {kFrameTop,
                 QStringLiteral("         媒體檔第1行的第10欄位定義的檢查規則【LETTERS】無法辨識，【42】未能通過檢查"),
                 QStringLiteral("         媒體檔第2行的第3欄位定義應不得有全形字，【ab中】當中包含全形字元"),
                 QStringLiteral("         媒體檔第2行的第4欄位定義應全為中文或全形字，【中a】當中包含半形字元"),
                 QStringLiteral("         媒體檔第2行的第5欄位定義應為數字，【12a】當中包含非數字之字元"),
                 QStringLiteral("         媒體檔第2行的第6欄位定義應為整數，【1.5】當中包含非數字之字元"),
                 QStringLiteral(
                     "         媒體檔第2行的第7欄位定義應為數字，並介於10到20之間，【25】並未在定義範圍之內"),
                 QStringLiteral(
                     "         媒體檔第2行的第8欄位定義應為數字，其整數長度應小於或等於3，【1234】並未在定義範圍之內"),
                 QStringLiteral(
                     "         媒體檔第2行的第9欄位定義應為數字，其小數長度應小於或等於2，【1.234】並未在定義範圍之內"),
                 QStringLiteral("         媒體檔第2行的第10欄位定義應為數字，【abc】當中包含非數字之字元"),
                 // An empty value reads 0 for INTRANGE, outside 10..20.
                 QStringLiteral("         媒體檔第3行的第7欄位定義應為數字，並介於10到20之間，【】並未在定義範圍之內"),
                 QStringLiteral("         媒體檔第3行的第10欄位定義的檢查規則【LETTERS】無法辨識，【42】未能通過檢查"),
                 kFrameBottom})},
        // A definition without a field number: checked only with field checks.
        FixtureCase{"gap.A01", false, "T01", true, 0, std::nullopt},
        // Quoted fields: the quotes go, a doubled quote is one, "|" inside is kept; blanks count;
        // a character outside the basic plane counts two.
        FixtureCase{
            "quotes_ok.A01", true, "S01", true, 2,
            lines({kHead, QStringLiteral("第3行, 表號: S01, 流水號: 0000003的第3欄位長度為:4, 比定義的長度3長"),
                   QStringLiteral("第6行, 表號: S01, 流水號: 0000006的第3欄位長度為:4, 比定義的長度3長"), kFrameTop,
                   QStringLiteral("         媒體檔第2行的第3欄位定義應不得有全形字，【中\"|】當中包含全形字元"),
                   QStringLiteral("         媒體檔第5行的第3欄位定義應不得有全形字，【𠀀a】當中包含全形字元"),
                   QStringLiteral("         媒體檔第6行的第3欄位定義應不得有全形字，【𠀀ab】當中包含全形字元"),
                   kFrameBottom})},
        // A "|" at the end adds an empty field; text after a closing quote is a field of its own.
        FixtureCase{
            "quotes_count.A01", true, "S01", true, 1,
            lines({kHead, QStringLiteral("第1行, 表號: S01, 流水號: 0000001: 欄位個數為:4, 與定義的3個欄位相異"),
                   QStringLiteral("第2行, 表號: S01, 流水號: 0000002: 欄位個數為:4, 與定義的3個欄位相異"),
                   QStringLiteral("第3行, 表號: S01, 流水號: 0000003: 欄位個數為:5, 與定義的3個欄位相異")})}));

// The file used first is two_fields.A01, which gives 3 when checked against the 114 definitions.
// The 0 with null definitions thus comes from the missing definitions and not from a file without
// errors.
TEST(DefinitionCheck, NothingToCheckIsZeroWithoutMessage)
{
    const QString valid = test::dataPath(QStringLiteral("definitions/two_fields.A01"));
    EXPECT_EQ(runCheck(valid, nullptr, true, QStringLiteral("A01")).result, 0);
    EXPECT_EQ(runCheck(valid, nullptr, true, QStringLiteral("A01")).calls, 0);
    const CheckRun missing = runCheck(test::dataPath(QStringLiteral("definitions/none.A01")), &definitions114(), true,
                                      QStringLiteral("A01"));
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.calls, 0);
    // A path that names a folder counts as a file that cannot be read, with the same result as the
    // missing file above.
    EXPECT_EQ(runCheck(test::dataPath(QStringLiteral("definitions")), &definitions114(), true, u"A01"_s).result, 0);
    // No callback assigned: the result stands all the same.
    EXPECT_EQ(CheckMediaFileFormat(valid, &definitions114(), true, QStringLiteral("A01"), {}), 3);
}

// A fault in the definitions is raised as an exception, unlike a fault in the file, which becomes
// a finding. The same gap.A01 returns 0 in the table above when field checks are off, so the
// missing field definition matters once fields are checked.
TEST(DefinitionCheck, DefinitionErrorsStopTheCheckAfterHandingOverTheFindings)
{
    CheckRun run;
    try {
        runCheck(test::dataPath(QStringLiteral("definitions/gap.A01")), &testDefinitions(), true, u"T01"_s);
        // Reached when nothing was thrown. Without it the test would pass silently, because the
        // message is compared inside the catch block.
        ADD_FAILURE() << "no error raised";
    } catch (const FormatDefinitionError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("格式定義有誤：表號: T01, 子表: GAP0001 缺少第3欄位的定義"));
    }
    // The findings of line 1 reach the callback before the error; line 3 is never read.
    QString handed;
    // The same file is checked a second time with a callback that writes to a local variable,
    // which survives the exception.
    EXPECT_THROW(CheckMediaFileFormat(test::dataPath(QStringLiteral("definitions/gap.A01")), &testDefinitions(), true,
                                      QStringLiteral("T01"), [&](QObject*, const QString& msg) { handed = msg; }),
                 FormatDefinitionError);
    EXPECT_EQ(
        handed,
        lines({kFrameTop, QStringLiteral("         媒體檔第1行的第3欄位定義應不得有全形字，【ab中】當中包含全形字元"),
               QStringLiteral("         媒體檔第1行的第10欄位定義的檢查規則【LETTERS】無法辨識，【42】未能通過檢查"),
               kFrameBottom}));
    // A value of the wrong JSON type ends in the same exception class as a missing field
    // definition, but with another text.
    try {
        runCheck(test::dataPath(QStringLiteral("definitions/bad_type.A01")), &testDefinitions(), true, u"T01"_s);
        ADD_FAILURE() << "no error raised";
    } catch (const FormatDefinitionError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Conversion from string to number is not supported"));
    }
    // tableDefinitions that is not an object.
    const QJsonObject broken{{u"tableDefinitions"_s, QJsonArray{1}}};
    EXPECT_THROW(runCheck(test::dataPath(QStringLiteral("definitions/valid.A01")), &broken, true, u"A01"_s),
                 FormatDefinitionError);
}

// Bad encoding is stricter than a definition error: the findings collected so far are dropped as
// well. Each sequence breaks a different rule of UTF-8, so a decoder that merely looks for stray
// high bytes would let some of them through.
TEST(DefinitionCheck, TextThatIsNotUtf8IsRefusedWithoutFindings)
{
    QTemporaryDir dir;
    const QList<QByteArray> bad = {
        "\xB4\xFA\xB8\xD5", // Big5
        "\xC0\xAF",         // overlong "/"
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xE6\xB8",         // cut short at the end of the line
        "abc\xFF",          //
    };
    int i = 0;
    for (const QByteArray& bytes : bad) {
        // Names the failing sequence by its index. It has to come before the next statement, which
        // increments i while building the file name.
        SCOPED_TRACE(i);
        const QString file = dir.filePath(QString::number(i++) + QStringLiteral(".A01"));
        // Line 1 has a finding of its own; it is not handed over either.
        test::writeFile(file, "12345675|A000000\r\n12345675|0000001|" + bytes + "\r\n");
        int calls = 0;
        try {
            CheckMediaFileFormat(file, &definitions114(), true, QStringLiteral("A01"),
                                 [&](QObject*, const QString&) { ++calls; });
            ADD_FAILURE() << "no error raised";
        } catch (const InvalidUtf8Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("申報檔案非 UTF-8 編碼，無法審核！"));
        }
        // Counted outside the try block so that it is checked whether or not the exception came.
        EXPECT_EQ(calls, 0);
    }
    // The same refusal for a file from the test data, this time through runCheck, whose result is
    // lost to the exception.
    EXPECT_THROW(
        runCheck(test::dataPath(QStringLiteral("definitions/bad_utf8.A01")), &definitions114(), true, u"A01"_s),
        InvalidUtf8Error);
}

// With the first line checked last, what a later line raises still counts only after the first
// line: a first line that is not UTF-8 refuses the file although a later line's definition cannot
// be read, the findings handed over before a definition error are the same, and so are the trace
// lines, in file order.
TEST(DefinitionCheck, TheFirstLineLastKeepsTheOrderOfErrorsAndTraces)
{
    QTemporaryDir dir;
    const QString gap = test::dataPath(QStringLiteral("definitions/gap.A01"));
    const QString notText = dir.filePath(QStringLiteral("not_text.A01"));
    const QByteArray gapBytes = test::readFile(gap);
    test::writeFile(notText, "12345675|0000001|\xB4\xFA\xB8\xD5\r\n" + gapBytes.mid(gapBytes.indexOf('\n') + 1));
    QString handed[2];
    for (const qint64 head : {0, 16}) {
        SCOPED_TRACE(head);
        EXPECT_THROW(runCheck(notText, &testDefinitions(), true, u"T01"_s, head), InvalidUtf8Error);
        privatefiles::FileProgress whole;
        whole.made(head);
        whole.whole(QFileInfo(gap).size());
        whole.ended();
        EXPECT_THROW(CheckMediaFileFormat(
                         gap, &testDefinitions(), true, QStringLiteral("T01"),
                         [&](QObject*, const QString& msg) { handed[head > 0] = msg; }, head > 0 ? &whole : nullptr),
                     FormatDefinitionError);
    }
    EXPECT_EQ(handed[1], handed[0]);
    EXPECT_TRUE(handed[0].contains(QStringLiteral("媒體檔第1行的第3欄位定義應不得有全形字")));
    // A first line with a trace of its own (ten fields on a summary card), and a later one.
    const QString count = dir.filePath(QStringLiteral("count.A01"));
    const QByteArray countBytes = test::readFile(test::dataPath(QStringLiteral("definitions/count.A01")));
    test::writeFile(count, countBytes.mid(countBytes.indexOf('\n') + 1));
    QStringList traces[2];
    for (const qint64 head : {0, 16}) {
        test::DebugCapture capture;
        runCheck(count, &definitions114(), true, u"A01"_s, head);
        traces[head > 0] = capture.lines();
    }
    EXPECT_EQ(traces[1], traces[0]);
    ASSERT_EQ(traces[0].size(), 2);
    EXPECT_TRUE(traces[0][0].contains(QStringLiteral("Line 1:")));
}

// The value is held as UTF-16 so that full-width and control characters reach the check exactly as
// written. The definition is "low..high" for INTRANGE and "integer digits.decimals" for the FLOAT
// names; the other names are tested with an empty one.
struct ConstraintCase {
    const char16_t* value;
    const char* name;
    const char* definition;
    bool passes;
};

void PrintTo(const ConstraintCase& c, std::ostream* os)
{
    *os << c.name << " " << c.definition << " \"" << QString::fromUtf16(c.value).toStdString() << "\"";
}

class FieldConstraint : public ::testing::TestWithParam<ConstraintCase> {};

// Calls the constraint test directly, without a file or a definition document, so a failure here
// points at the rule itself and not at the reading of lines or fields.
TEST_P(FieldConstraint, Passes)
{
    const ConstraintCase& c = GetParam();
    EXPECT_EQ(
        CheckFieldConstraint(QString::fromUtf16(c.value), QString::fromUtf8(c.name), QString::fromUtf8(c.definition)),
        c.passes);
}

// The three FLOAT names differ in the half they limit. Against 9.5, 1.234567 passes FLOATINTLENGTH
// because its six decimals are not looked at, and 123456789012.12345 passes FLOATDECLENGTH despite
// twelve integer digits. A limit without a dot, such as "95", fails the value. Names are matched
// with their case, so "number" is as unknown as "LETTERS", and an unknown name fails even an empty
// value.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldConstraint,
    ::testing::Values(
        ConstraintCase{u"abc 1~", "ASCII", "", true}, ConstraintCase{u"ab中", "ASCII", "", false},
        ConstraintCase{u"", "ASCII", "", true}, ConstraintCase{u"\u007f", "ASCII", "", true},
        ConstraintCase{u"\u0080", "ASCII", "", false}, ConstraintCase{u"中文　", "NONASCII", "", true},
        ConstraintCase{u"中 文", "NONASCII", "", false}, ConstraintCase{u"", "NONASCII", "", true},
        ConstraintCase{u"0123456789", "NUMBER", "", true}, ConstraintCase{u"-1", "NUMBER", "", false},
        ConstraintCase{u"１２", "NUMBER", "", false}, ConstraintCase{u"", "NUMBER", "", true},
        ConstraintCase{u"-12-3", "INTEGER", "", true}, ConstraintCase{u"1.0", "INTEGER", "", false},
        ConstraintCase{u"", "INTEGER", "", true}, ConstraintCase{u"15", "INTRANGE", "10..20", true},
        ConstraintCase{u"10", "INTRANGE", "10..20", true}, ConstraintCase{u"20", "INTRANGE", "10..20", true},
        ConstraintCase{u"21", "INTRANGE", "10..20", false}, ConstraintCase{u"-15", "INTRANGE", "-20..20", false},
        ConstraintCase{u"", "INTRANGE", "0..5", true}, ConstraintCase{u"", "INTRANGE", "1..5", false},
        ConstraintCase{u"99999999999999999999", "INTRANGE", "0..5", true}, // too large for 64 bits: 0
        ConstraintCase{u"-1234.5", "FLOATALLLENGTH", "9.5", true},
        ConstraintCase{u"1.123456", "FLOATALLLENGTH", "9.5", false},
        ConstraintCase{u"1.12345", "FLOATALLLENGTH", "9.5", true},
        ConstraintCase{u"1..2", "FLOATALLLENGTH", "9.5", false}, ConstraintCase{u"", "FLOATALLLENGTH", "9.5", true},
        ConstraintCase{u".", "FLOATALLLENGTH", "9.5", true}, ConstraintCase{u".5", "FLOATALLLENGTH", "9.5", false},
        ConstraintCase{u".5", "FLOATINTLENGTH", "9.5", false}, ConstraintCase{u".5", "FLOATDECLENGTH", "9.5", true},
        ConstraintCase{u"1234567890", "FLOATALLLENGTH", "9.5", false},
        ConstraintCase{u"123456789", "FLOATINTLENGTH", "9.5", true},
        ConstraintCase{u"1.234567", "FLOATINTLENGTH", "9.5", true},
        ConstraintCase{u"123456789012.12345", "FLOATDECLENGTH", "9.5", true},
        ConstraintCase{u"  12.5  ", "FLOATALLLENGTH", "9.5", true}, // blanks at both ends are trimmed
        ConstraintCase{u"1 2", "FLOATALLLENGTH", "9.5", false}, ConstraintCase{u"-", "FLOATALLLENGTH", "9.5", false},
        ConstraintCase{u"--1", "FLOATALLLENGTH", "9.5", false}, ConstraintCase{u"1-", "FLOATALLLENGTH", "9.5", false},
        ConstraintCase{u"１.5", "FLOATALLLENGTH", "9.5", false}, // full-width digit
        ConstraintCase{u"", "FLOATALLLENGTH", ".5", false},      // no "." at the second character or later
        ConstraintCase{u"1.5", "FLOATALLLENGTH", "95", false}, ConstraintCase{u"1.5", "FLOATALLLENGTH", "", false},
        ConstraintCase{u"1", "FLOATALLLENGTH", "x.y", false}, // both limits read as 0
        ConstraintCase{u"", "LETTERS", "", false}, ConstraintCase{u"1", "number", "", false}));

// Ties the generator to the check: 2000 detail cards, with zero shares asked for on every seventh,
// must satisfy the 114 definitions including lengths and constraints.
TEST(DefinitionCheck, TheGeneratedDeclarationPasses)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345675.A01"));
    // An empty string means success. The test stops here otherwise, since the steps below need the
    // file.
    ASSERT_EQ(test::generateDeclaration(file, 2000, 7), QString());
    const CheckRun run = runCheck(file, &definitions114(), true, QStringLiteral("A01"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.calls, 0) << run.text.toStdString();

    // The detail cards also hold what the page rules want, except the zero shares asked for.
    const QStringList records =
        QString::fromUtf8(test::readFile(file)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Two leading cards plus 2000 detail cards. SkipEmptyParts drops the empty piece after the
    // last CR LF, and the assertion guards the indexing below.
    ASSERT_EQ(records.size(), 2002);
    EXPECT_TRUE(IsValidBAN(records[0].section(u'|', 0, 0)));
    // k is the serial number, starting at 1, and the two leading cards shift it by one: serial 1
    // is records[2], and serial 2000 is records[2001], the last.
    for (qsizetype k = 1; k <= 2000; ++k) {
        const QStringList f = records[k + 1].split(u'|');
        // Indexes here are one below the field numbers of the definitions, so f[14] is field 15.
        // Fewer than 20 parts would make the accesses below run past the list.
        ASSERT_EQ(f.size(), 20);
        // The serial is padded with zeros to seven digits, so k = 12 must read "0000012".
        EXPECT_EQ(f[1], QStringLiteral("%1").arg(k, 7, 10, QChar(u'0')));
        EXPECT_FALSE(IsBadIdNo(f[3], true, f[4].toLongLong())) << f[3].toStdString();
        EXPECT_FALSE(IsBadIdNo(f[8], true, f[9].toLongLong())) << f[8].toStdString();
        EXPECT_TRUE(IsValidRocYmd(f[12]));
        // The comparison works both ways: cards 7, 14 and so on up to 1995 must hold "0", and no
        // other card may.
        EXPECT_EQ(f[14] == QStringLiteral("0"), k % 7 == 0) << k;
        // This compares text, so an empty field fails too, because it sorts before "1".
        EXPECT_TRUE(f[16] >= QStringLiteral("1") && f[16] <= QStringLiteral("6"));
        if (f[16] == QStringLiteral("1")) {
            // toLongLong gives 0 for text that is not a number, so an empty or malformed field 16
            // fails here just as a real zero does.
            EXPECT_NE(f[15].toLongLong(), 0) << k;
        }
    }
}
