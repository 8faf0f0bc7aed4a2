// The receipt report: the band's texts from a receipt's fields, the tax office from the program's
// encrypted table, and the page against a golden image.
#include "support/gui_app.h"
#include "support/receipt_fixture.h"
#include "support/test_support.h"

#include "pdf_tools.h"
#include "reports/receipt_report.h"

#include <QImage>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// SetHeading from a receipt line's fields, in the order the selection dialog hands them over.
void fill(TQRP05A4& report, const QString& line, const QString& formCode = str("A01"))
{
    const QStringList f = line.split(u'|');
    report.SetHeading(f[5], f[6], f[7], f[4], f[2], f[3], f[1], f[0], formCode, f[8], f[9]);
}

const QString kLine = str("10000004|Kalbrin 測試 股份有限公司|A03|A01-0001|114|S1234|1140520|093015|1|2");

TEST(ReceiptReport, DateAndTimeTexts)
{
    const struct {
        const char* date;
        const char* dateText;
        const char* time;
        const char* timeText;
    } rows[] = {
        {"1140520", "114年05月20日", "093015", "09:30:15"},
        {"1141231", "114年12月31日", "235959", "23:59:59"},
        {"11405", "114年05月日", "0930", "09:30:"}, // a short Date from the server
        {"", "年月日", "", "::"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TQRP05A4::DateText(str(row.date)), str(row.dateText));
        EXPECT_EQ(TQRP05A4::TimeText(str(row.time)), str(row.timeText));
    }
}

TEST(ReceiptReport, TheBandCarriesTheReceiptsFieldsAndItsTaxOffice)
{
    test::ReceiptTree tree;
    TQRP05A4 report;
    fill(report, kLine);
    report.Prepare();
    const TQRP05A4::Band& b = report.Printed();
    EXPECT_EQ(b.Title, str("114年度公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報表"));
    EXPECT_EQ(b.SubTitle, str("茲申報公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓明細"));
    EXPECT_EQ(b.Corp, str("Kalbrin 測試 股份有限公司"));
    EXPECT_EQ(b.Ban, str("10000004"));
    EXPECT_EQ(b.PFN, str("A01-0001"));
    EXPECT_EQ(b.DataCnt, str("2"));
    EXPECT_EQ(b.Date, str("114年05月20日"));
    EXPECT_EQ(b.Time, str("09:30:15"));
    EXPECT_EQ(b.Security, str("S1234"));
    EXPECT_EQ(b.Flgtms, str("1"));
    // resources/TaxAdd.csv: A03,財政部臺北國稅局,臺北市中正區範例路一段1號,中正分局
    EXPECT_EQ(b.RecvName, str("財政部臺北國稅局中正分局"));
    EXPECT_EQ(b.Addr, str("臺北市中正區範例路一段1號"));
    EXPECT_EQ(b.StampOffice, str("財政部臺北國稅局"));
    EXPECT_EQ(b.StampBranch, str("中正分局"));
    EXPECT_EQ(report.QRPrinter().PageCount(), 1);

    // An office that is not in the table leaves the form's own (empty) lines, not the last office.
    fill(report, str("10000004|B|Z99|P|114|S|1140520|093015|2|3"));
    report.Prepare();
    EXPECT_EQ(report.Printed().RecvName, QString());
    EXPECT_EQ(report.Printed().Addr, QString());
    EXPECT_EQ(report.Printed().StampOffice, QString());
    EXPECT_EQ(report.Printed().Flgtms, str("2"));
}

TEST(ReceiptReport, TitlesByFormCode)
{
    test::ReceiptTree tree;
    const struct {
        const char* code;
        const char* title;
        const char* subTitle;
    } rows[] = {
        {"A01", "113年度公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報表",
         "茲申報公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓明細"},
        {"K01", "113年度營利事業投資人明細及分配盈餘表", "茲申報營利事業投資人明細及分配盈餘"},
        {"B01", "年度營利事業投資人明細及分配盈餘表", "茲申報營利事業投資人明細及分配盈餘"},
    };
    TQRP05A4 report;
    for (const auto& row : rows) {
        fill(report, str("10000004|X|A03|P|113|S|1130520|093015|1|1"), str(row.code));
        report.Prepare();
        EXPECT_EQ(report.Printed().Title, str(row.title)) << row.code;
        EXPECT_EQ(report.Printed().SubTitle, str(row.subTitle)) << row.code;
    }
}

TEST(ReceiptReport, ThePlainTaxOfficeTableGoesWithTheReport)
{
    test::ReceiptTree tree;
    {
        TQRP05A4 report;
        fill(report, kLine);
        report.Prepare();
        report.Prepare();
        EXPECT_EQ(test::filesBelow(tree.programTemp()).size(), 2) << "the table and the folder's lock";
    }
    EXPECT_EQ(test::filesBelow(tree.programTemp()), QStringList());
    EXPECT_FALSE(QFile::exists(tree.tree.paths().programDir + str("TmpTaxAdd.dat")));
}

TEST(ReceiptReport, ATaxOfficeTableThatCannotBeReadRaises)
{
    test::ReceiptTree tree;
    test::writeFile(tree.tree.paths().programDir + str("TaxAdd.dat"), "not a container");
    TQRP05A4 report;
    fill(report, kLine);
    EXPECT_ANY_THROW(report.Prepare());
}

// KALBRIN_UPDATE_GOLDEN=1 writes the golden page anew.
TEST(ReceiptReport, ThePageMatchesTheGoldenImage)
{
    test::ReceiptTree tree;
    TQRP05A4 report;
    fill(report, kLine);
    report.Prepare();
    const QImage drawn = RenderPageImage(report.QRPrinter(), 1, 1);
    EXPECT_EQ(drawn.size(), QSize(794, 1123));
    test::expectMatchesGolden(drawn, str("reports/receipt_page"), 0.001);
}

} // namespace
} // namespace kalbrin
