// The share-transfer page's layouts, declared from their layout text, reading a declaration through a
// record file the way the page data module routes it.

#include "records/struct_file.h"

#include "records_test_util.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;
using namespace kalbrin::test;

namespace {

QStringList layoutText(const char* name)
{
    return QString::fromUtf8(readFile(dataPath(QStringLiteral("records/") + QLatin1String(name))))
        .split(u'\n', Qt::SkipEmptyParts);
}

// Card and serial of a "|"-delimited record.
std::pair<QByteArray, QByteArray> cardAndSerial(const QByteArray& rec)
{
    // value() gives an empty array past the end, so a record with fewer than two bars yields an
    // empty serial instead of a failed index.
    const QList<QByteArray> parts = rec.split('|');
    return {parts.value(1), parts.value(2)};
}

// Holds one record file and the layouts its lines are shared out to, built afresh for each test
// because a load adds to what they hold.
class PageLayouts : public RecordsTest {
protected:
    void SetUp() override
    {
        RecordsTest::SetUp();
        header = declare("page12_c0.txt");
        summary = declare("page12_c1.txt");
        detail = declare("page12_c2.txt");
        garbage = declare("garbage.txt");
        loadingErrors = declare("garbage.txt");
        // The three handlers divide the lines without overlap: A00 with serial 0000 is the header,
        // 000 with serial 0000 the summary, and the third takes what neither wants, so 000 with
        // serial 0001 is a detail card.
        header->OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
            const auto [card, serial] = cardAndSerial(rec);
            accept = card == "A00" && serial == "0000";
        };
        summary->OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
            const auto [card, serial] = cardAndSerial(rec);
            accept = card == "000" && serial == "0000";
        };
        detail->OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
            const auto [card, serial] = cardAndSerial(rec);
            accept = !(serial == "0000" && (card == "A00" || card == "000"));
        };
        file.SetFileRecordLength(310);
        file.SetMinRecordLength(15);
        file.SetLeakedRecord(garbage.get());
        file.SetLoadingErrorRecord(loadingErrors.get());
        // Notes the line number only. The two bool references are left as they come, so a line of
        // another business number is still offered to the layouts.
        file.OnLoadingRecordWithBytes = [this](TStructFile*, int lineNo, const QByteArray& rec, bool&, bool&) {
            if (!rec.startsWith("12345678|"))
                foreignLines.append(lineNo);
        };
    }

    // Layout properties are set between Loading and Loaded. Only the page12 layouts get the
    // three-part key and the link to file; the two garbage layouts are handed to the file in SetUp
    // instead.
    std::unique_ptr<TStructRecord> declare(const char* text)
    {
        auto r = std::make_unique<TStructRecord>();
        r->Loading();
        r->SetFieldDefineText(layoutText(text));
        if (QByteArray(text).startsWith("page12")) {
            r->SetUnique(QStringLiteral("R_01;R_02;R_03"));
            r->SetStructFile(&file);
        }
        r->Loaded();
        return r;
    }

    // Declared before the layouts so that it is destroyed after them: members go in reverse order,
    // and the page layouts are linked to this object.
    TStructFile file;
    std::unique_ptr<TStructRecord> header, summary, detail, garbage, loadingErrors;
    QList<int> foreignLines;
};

} // namespace

TEST_F(PageLayouts, DeclaredFromTheirText)
{
    EXPECT_EQ(header->RecordName(), u"PQEL_P130_C1_94_FOR_K01");
    EXPECT_EQ(header->FieldCount(), 15);
    EXPECT_EQ(summary->FieldCount(), 11);
    EXPECT_EQ(detail->FieldCount(), 22);
    EXPECT_EQ(detail->RecordLength(), 239);
    EXPECT_EQ(detail->FieldByName(u"A_16").DataRemark(), QString::fromUtf8("受讓原因：5-其他"));
    EXPECT_EQ(file.LinkRecord().size(), 3u);
}

TEST_F(PageLayouts, FiveLineDeclaration)
{
    file.SetDataFileName(dataPath(QStringLiteral("records/declaration_5.A01")));
    ASSERT_TRUE(file.Execute());
    EXPECT_EQ(file.Count(), 5);
    EXPECT_TRUE(foreignLines.isEmpty());
    EXPECT_EQ(header->Count(), 1);
    EXPECT_EQ(summary->Count(), 1);
    EXPECT_EQ(detail->Count(), 3);
    EXPECT_EQ(garbage->Count(), 0);
    EXPECT_EQ(loadingErrors->Count(), 0);

    // The summary card is read right after the load, without First.
    EXPECT_EQ(summary->FieldByName(u"A_8").AsString(), u"114");
    // AsString keeps the padding: two digits and 13 blanks fill a width of 15.
    EXPECT_EQ(summary->FieldByName(u"A_3").AsString(), QStringLiteral("10") + QString(13, u' '));
    EXPECT_EQ(summary->FieldByName(u"FromLineNo").AsNumber(), 2);
    // The header card, never walked, is not at its end.
    EXPECT_FALSE(header->Eof());
    // Width is counted in characters: 8 of them and 22 blanks make 30, though the 8 take 24 bytes
    // in UTF-8. BeautifyStr, used on the next field, drops the padding.
    EXPECT_EQ(header->FieldByName(u"A_01").AsString(), QString::fromUtf8("大同股份有限公司") + QString(22, u' '));
    EXPECT_EQ(header->FieldByName(u"A_10").BeautifyStr(), QString::fromUtf8("臺北市中山區民生東路一段1號"));

    struct Detail {
        const char* card;
        const char* serial;
        const char* a1;
        const char* a13;
        const char* a18;
        int line;
    } expected[] = {
        {"C01", "0001", "陳一", "1000      ", " ", 3},
        {"C01", "0002", "Smith John", "500       ", "N", 4},
        {"C02", "0001", "陳一", "1000      ", " ", 5},
    };
    int i = 0;
    for (detail->First(); !detail->Eof(); detail->Next(), ++i) {
        // Stops before expected is read past its three entries, should more cards have been
        // loaded.
        ASSERT_LT(i, 3);
        const Detail& d = expected[i];
        EXPECT_EQ(detail->FieldByName(u"R_02").AsString(), QLatin1String(d.card));
        EXPECT_EQ(detail->FieldByName(u"R_03").AsString(), QLatin1String(d.serial));
        EXPECT_EQ(detail->FieldByName(u"A_1").BeautifyStr(), QString::fromUtf8(d.a1));
        EXPECT_EQ(detail->FieldByName(u"A_1").AsString().size(), 30);
        EXPECT_EQ(detail->FieldByName(u"A_13").AsString(), QLatin1String(d.a13));
        EXPECT_EQ(detail->FieldByName(u"A_18").AsString(), QLatin1String(d.a18));
        EXPECT_EQ(detail->FieldByName(u"A_4").AsString(), i == 1 ? u"US" : u"  ");
        EXPECT_EQ(detail->FieldByName(u"FromLineNo").AsNumber(), d.line);
    }
    EXPECT_EQ(i, 3);
    EXPECT_TRUE(detail->CheckUnique());

    // A second load adds to what the layouts hold until they are cleared.
    ASSERT_TRUE(file.Execute());
    EXPECT_EQ(detail->Count(), 6);
    EXPECT_FALSE(detail->CheckUnique());
    EXPECT_EQ(detail->DuplicateLines(), QStringList({QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
    for (TStructRecord* r : {header.get(), summary.get(), detail.get(), garbage.get(), loadingErrors.get()})
        r->Clear();
    EXPECT_EQ(detail->Count(), 0);
}

TEST_F(PageLayouts, ForeignAndUnfitLines)
{
    const QString path = dataPath(QStringLiteral("records/declaration_5.A01"));
    QByteArray bytes = readFile(path);
    bytes += "87654321|C01|0003|x\r\n";     // another business number: noted, still loaded
    bytes += "short line without bars\r\n"; // no card: the detail card takes it
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("12345678.A01"));
    writeFile(copy, bytes);
    // Replaces the set-up's handler, which would take the short line because its empty serial
    // matches neither special card. Now a detail card needs more than two bars and a card starting
    // with C: 87654321|C01|0003|x has three bars and passes, while the short line has none and
    // goes to garbage.
    detail->OnRecordFetchBytes = [](TStructRecord*, int, const QByteArray& rec, bool& accept) {
        accept = rec.count('|') > 2 && cardAndSerial(rec).first.startsWith('C');
    };
    file.SetDataFileName(copy);
    ASSERT_TRUE(file.Execute());
    // The file held five lines, so the added ones are 6 and 7. The short line is noted too, as it
    // does not begin with the expected number.
    EXPECT_EQ(foreignLines, QList<int>({6, 7}));
    EXPECT_EQ(detail->Count(), 4);
    ASSERT_EQ(garbage->Count(), 1);
    garbage->First();
    EXPECT_EQ(garbage->FieldByName(u"BAN").AsString(), u"short line without bars");
    EXPECT_EQ(garbage->FieldByName(u"FromLineNo").AsNumber(), 7);
}
