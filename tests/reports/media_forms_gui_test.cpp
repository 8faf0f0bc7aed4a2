/*
 * Loads small declarations into a test tree, fills the label TQRP03A4 and the delivery form
 * TQRP04A4 from them, and checks printed texts, font sizes and drawn pages. The order is load,
 * SetHeading, Prepare, then PrintedText or a rendered page; a fill works on the declaration loaded
 * last. Tests take a stored declaration by name, or build one from Header when they need to vary a
 * field. Some fill one object repeatedly to show that nothing of an earlier fill remains.
 */
#include "support/gui_app.h"
#include "support/print_forms_fixture.h"
#include "support/test_support.h"

#include "pdf_tools.h"
#include "platform/exception.h"
#include "records/data_parsing.h"
#include "records/struct_record.h"
#include "reports/media_forms.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

const QString kTitle = QStringLiteral("公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報表");

// The defaults describe a complete company, so a test overrides just the fields it is about. On
// the delivery form, kind 2 marks the second circle and labelKind 1 the first box.
struct Header {
    QString name = QStringLiteral("測試股份有限公司");
    QString kind = QStringLiteral("1");
    QString labelKind = QStringLiteral("2");
    QString county = QStringLiteral("A");
    QString office = QStringLiteral("03");
    QString address = QStringLiteral("臺北市中正區測試路1號");
    QString telephone = QStringLiteral("02-23456789");
};

// Builds the company's row and one data row, both starting with the same number and ending in
// CRLF, as UTF-8 bytes. Fields are told apart by their place between the bars, so a value with a
// bar in it would shift those behind it.
QByteArray declaration(const Header& h)
{
    const QString ban = QStringLiteral("10000004");
    QStringList rows;
    rows << ban + QStringLiteral("|A000000|") + h.name + u'|' + h.county + u'|' + h.office + u'|' + h.kind + u'|' +
                h.labelKind + QStringLiteral("|會計室|王小明|李大華|") + h.telephone + u'|' + h.address +
                QStringLiteral("|02-87654321");
    rows << ban + QStringLiteral("|0000000|Y|10.00000|15.5|1000000|200000|100000|114");
    return (rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

class MediaForms : public ::testing::Test {
protected:
    // Expects tree.load to have run, since the pages come from the tree. The year and the count
    // are passed in here; the count 3 comes back on the form as 共計 1 片 3 件.
    void fillDeliveryForm(TQRP04A4& form)
    {
        form.SetHeading(*tree.pages.srPage12C0(), true, QStringLiteral("114"), QStringLiteral("3"), kTitle);
        form.Prepare();
    }
    test::PrintFormsTree tree;
};

// The page drawn against its golden PNG file; KALBRIN_UPDATE_GOLDEN=1 writes it anew.
void expectGolden(const TQRPrinter& report, const QString& name)
{
    // A failed ASSERT leaves this helper but not the test that called it, whose later checks still
    // run.
    ASSERT_EQ(report.PageCount(), 1);
    const QImage drawn = RenderPageImage(report, 1, 1);
    // A4 at 96 dots per inch: 210 mm x 96 / 25.4 is 793.7, rounded to 794, and 297 mm gives
    // 1122.5, rounded to 1123.
    EXPECT_EQ(drawn.size(), QSize(794, 1123));
    test::expectMatchesGolden(drawn, QStringLiteral("reports/") + name, 0.002);
}

TEST_F(MediaForms, BothFormsMatchTheirGoldenPages)
{
    tree.load(test::readFile(test::formsDeclaration(QStringLiteral("plain"))));
    TQRP03A4 label;
    label.SetHeading(*tree.pages.srPage12C1(), 0);
    label.Prepare();
    EXPECT_EQ(label.PrintedText(QStringLiteral("qrlBAN")), QStringLiteral("10000004"));
    EXPECT_EQ(label.PrintedText(QStringLiteral("qrl1")), QStringLiteral("v"));
    EXPECT_TRUE(label.PrintedText(QStringLiteral("qrl2")).isNull());
    expectGolden(label.QRPrinter(), QStringLiteral("media_label"));

    TQRP04A4 form;
    fillDeliveryForm(form);
    // County A and office 03: office A03 of the table.
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlTaxArea")), QStringLiteral("財政部臺北國稅局中正分局"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qulDataTP1")), QStringLiteral("●原始資料"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qulDataTP2")), QStringLiteral("○更正後資料"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlLableMK1")), QStringLiteral("□"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlLableMK2")), QStringLiteral("■"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("QRLabel38")), QStringLiteral("共計 1 片 3 件"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlBusinessName")), QStringLiteral("測試股份有限公司"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlRecvName")), QStringLiteral("王小明"));
    expectGolden(form.QRPrinter(), QStringLiteral("delivery_form"));
    // The decrypted table stays in the program folder.
    EXPECT_TRUE(QFile::exists(tree.tree.paths().programDir + QStringLiteral("TmpTaxAdd.dat")));
}

TEST_F(MediaForms, TheLabelNeverPrintsTheNameOrTheDataYear)
{
    tree.load(test::readFile(test::formsDeclaration(QStringLiteral("plain"))));
    TQRP03A4 label;
    // The same label is filled twice, case type 1 first, so a mark left in qrl2 would show in the
    // second round.
    for (int caseType : {1, 0}) {
        label.SetHeading(*tree.pages.srPage12C1(), caseType);
        label.Prepare();
        EXPECT_EQ(label.PrintedText(QStringLiteral("qrlBusinessName")), QString());
        EXPECT_TRUE(label.PrintedText(QStringLiteral("QRLabYR")).isNull());
        // The year does reach the element's caption; what the test rules out is that it gets
        // printed.
        EXPECT_EQ(label.QRLabYR.Caption, QStringLiteral("114"));
        for (const TQRPrintedLabel& p : label.Printed()) {
            EXPECT_FALSE(p.Text.contains(QStringLiteral("測試"))) << p.Name.toStdString();
            EXPECT_NE(p.Text, QStringLiteral("114")) << p.Name.toStdString();
        }
        // One mark for each case: with case type 1, qrl1 must be null (1 != 0 is true) and qrl2
        // must not (1 != 1 is false); with 0 it is the other way round.
        EXPECT_EQ(label.PrintedText(QStringLiteral("qrl1")).isNull(), caseType != 0);
        EXPECT_EQ(label.PrintedText(QStringLiteral("qrl2")).isNull(), caseType != 1);
    }
}

TEST_F(MediaForms, WithoutAHeaderCardOnlyTheNumberTitleYearAndCountAreFilled)
{
    tree.load(test::readFile(test::formsDeclaration(QStringLiteral("no_header"))));
    ASSERT_EQ(tree.pages.srPage12C0()->Count(), 0);
    TQRP04A4 form;
    // srPage12C1 takes the place of the empty srPage12C0, and the second argument is false where
    // fillDeliveryForm passes true.
    form.SetHeading(*tree.pages.srPage12C1(), false, QStringLiteral("114"), QStringLiteral("3"), kTitle);
    form.Prepare();
    const QStringList filled{QStringLiteral("qrlBAN"), QStringLiteral("qrlRpTitle"), QStringLiteral("qrlYR"),
                             QStringLiteral("qrlDataCnt"), QStringLiteral("QRLabel38")};
    const QStringList blank{
        QStringLiteral("qrlBusinessName"), QStringLiteral("qlLOSN"),      QStringLiteral("qrlTaxArea"),
        QStringLiteral("qrlRoom"),         QStringLiteral("qrlRecvName"), QStringLiteral("qrlOP"),
        QStringLiteral("qrlTel"),          QStringLiteral("qrlAddr"),     QStringLiteral("qrlFax")};
    for (const QString& name : filled)
        EXPECT_FALSE(form.PrintedText(name).isEmpty()) << name.toStdString();
    for (const QString& name : blank)
        EXPECT_EQ(form.PrintedText(name), QString()) << name.toStdString();
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlBAN")), QStringLiteral("10000004"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qulDataTP1")), QStringLiteral("○原始資料"));
    // Nothing decrypted the table.
    EXPECT_FALSE(QFile::exists(tree.tree.paths().programDir + QStringLiteral("TmpTaxAdd.dat")));
}

TEST_F(MediaForms, TextsAreSizedByTheirLength)
{
    const struct {
        int nameLength;
        int size;
    } cases[] = {{20, 10}, {33, 10}, {34, 8}, {40, 8}, {52, 8}, {53, 6}, {60, 6}};
    TQRP04A4 form;
    for (const auto& c : cases) {
        Header h;
        h.name = QString(c.nameLength, u'名');
        tree.load(declaration(h));
        fillDeliveryForm(form);
        EXPECT_EQ(form.PrintedText(QStringLiteral("qrlBusinessName")), h.name) << c.nameLength;
        EXPECT_EQ(form.qrlBusinessName.Size, c.size) << c.nameLength;
    }
    EXPECT_EQ(form.qrlRecvName.Size, 10);
    // The second argument is the length from which size 6 applies and the third the one from which
    // 8 does, both inclusive: 31 reaches 31 and gives 6, 21 reaches 21 and gives 8, 42 stays one
    // short of 43 and gives 8.
    EXPECT_EQ(SizeByLength(31, 31, 21), 6);
    EXPECT_EQ(SizeByLength(21, 31, 21), 8);
    EXPECT_EQ(SizeByLength(42, 43, 31), 8);
}

// The address and the telephone are sized by their text without the field's padding, smaller where
// they would leave their cells: every pixel they draw lies inside their elements, and a long
// address no longer crosses the frame's bottom rule. The long case has a golden page of its own.
TEST_F(MediaForms, TheAddressAndTheTelephoneStayInTheirCells)
{
    // The second row's address has 40 characters and drops to size 8. The third row sits exactly
    // on the limits asserted in the loop: 50 characters of address, at size 6, and 20 of
    // telephone, still at 10.
    const struct {
        const char* name;
        QString address, telephone;
        int addressSize, telephoneSize;
    } rows[] = {
        {"short", QStringLiteral("臺北市中正區測試路1號"), QStringLiteral("02-23456789"), 10, 10},
        {"forty", QStringLiteral("臺北市中正區重慶南路一段一百二十二號之三十四樓臺北市中正區重慶南路一段一二三四五"),
         QStringLiteral("(02)2345-6789#123"), 8, 10},
        {"long",
         QStringLiteral(
             "臺北市中正區重慶南路一段一百二十二號之三十四樓臺北市中正區重慶南路一段一百二十二號之三十四樓之五六七"),
         QStringLiteral("（０２）２３４５－６７８９＃１２３４５６"), 6, 10},
    };
    const auto page = [this](const QString& address, const QString& telephone) {
        Header h;
        h.address = address;
        h.telephone = telephone;
        tree.load(declaration(h));
        TQRP04A4 form;
        fillDeliveryForm(form);
        return RenderPageImage(form.QRPrinter(), 1, 1).convertToFormat(QImage::Format_RGB32);
    };
    // With both texts empty this page holds the rest of the form, so a pixel that differs from it
    // belongs to the address or the telephone.
    const QImage blank = page(QString(), QString());
    const QPoint band(TQRMediaForm::BandLeft, TQRMediaForm::BandTop);
    TQRP04A4 cells;
    // Element rectangles are relative to the band, while the image counts from the page's corner.
    // At scale 1, shifting them by the band's origin is enough.
    const QRect addressCell = cells.qrlAddr.Rect.translated(band), telephoneCell = cells.qrlTel.Rect.translated(band);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.address.size(), 50);
        ASSERT_LE(row.telephone.size(), 20);
        Header h;
        h.address = row.address;
        h.telephone = row.telephone;
        tree.load(declaration(h));
        TQRP04A4 form;
        fillDeliveryForm(form);
        EXPECT_EQ(form.PrintedText(QStringLiteral("qrlAddr")), row.address);
        EXPECT_EQ(form.PrintedText(QStringLiteral("qrlTel")), row.telephone);
        EXPECT_EQ(form.qrlAddr.Size, row.addressSize);
        EXPECT_EQ(form.qrlTel.Size, row.telephoneSize);
        const QImage drawn = page(row.address, row.telephone);
        // The ++ below applies to the counter the conditional picks, so a differing pixel is
        // counted once, as inside when either cell holds it.
        int inside = 0, outside = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (test::pixelsDiffer(drawn.pixel(x, y), blank.pixel(x, y)))
                    ++(addressCell.contains(x, y) || telephoneCell.contains(x, y) ? inside : outside);
        // Without this check a page that draws neither text would pass, since nothing would lie
        // outside either.
        EXPECT_GT(inside, 100);
        EXPECT_EQ(outside, 0);
        if (QLatin1String(row.name) == QLatin1String("long"))
            expectGolden(form.QRPrinter(), QStringLiteral("delivery_form_long_address"));
    }
}

TEST_F(MediaForms, MarksStartFromTheDesignOnEveryFill)
{
    TQRP04A4 form;
    Header h;
    h.kind = QStringLiteral("2");
    h.labelKind = QStringLiteral("1");
    tree.load(declaration(h));
    fillDeliveryForm(form);
    EXPECT_EQ(form.PrintedText(QStringLiteral("qulDataTP1")), QStringLiteral("○原始資料"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qulDataTP2")), QStringLiteral("●更正後資料"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlLableMK1")), QStringLiteral("■"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlLableMK2")), QStringLiteral("□"));
    // The next company's values are neither 1 nor 2: nothing of the last one's marks stays.
    h.kind = QStringLiteral("3");
    h.labelKind = QStringLiteral("0");
    tree.load(declaration(h));
    fillDeliveryForm(form);
    // The first fill set both marks, from kind 2 and labelKind 1; the codes 3 and 0 must bring
    // back the open circle and the empty box.
    EXPECT_EQ(form.PrintedText(QStringLiteral("qulDataTP2")), QStringLiteral("○更正後資料"));
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlLableMK1")), QStringLiteral("□"));
}

TEST_F(MediaForms, AnOfficeMissingFromTheTableLeavesTheCellEmptyAndAMissingTableRaises)
{
    Header h;
    // County and office are looked up together: A with 01 is not in the table, while E with the
    // same 01 is found further down.
    h.office = QStringLiteral("01");
    tree.load(declaration(h));
    TQRP04A4 form;
    fillDeliveryForm(form);
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlTaxArea")), QString());
    h.county = QStringLiteral("E");
    tree.load(declaration(h));
    fillDeliveryForm(form);
    EXPECT_EQ(form.PrintedText(QStringLiteral("qrlTaxArea")), QStringLiteral("財政部高雄國稅局苓雅稽徵所"));
    // The declaration stays loaded and earlier fills succeeded, so the throw shows that a fill
    // needs the table file each time and does not rely on an earlier read.
    QFile::remove(tree.tree.paths().programDir + QStringLiteral("TaxAdd.dat"));
    EXPECT_THROW(fillDeliveryForm(form), std::exception);
    EXPECT_FALSE(tree.pages.mpTaxAdd()->Opened());
}

} // namespace
} // namespace kalbrin
