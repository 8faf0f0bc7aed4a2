// The receipt selection dialog, driven through its real controls and the real print, preview and
// password dialogs; PDF files are read back with qpdf and poppler's tools.
#include "support/dialog_buttons.h"
#include "support/gui_app.h"
#include "support/receipt_fixture.h"
#include "support/test_support.h"

#include "../reports/pdf_tools.h"
#include "controls/grad_btn.h"
#include "platform/text_files.h"
#include "shell/receipt_select.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"
#include "upload/receipt_files.h"
#include "upload/tax_com.h"
#include "upload/upload_media.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::runTool;
using test::ShownScript;

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// The second and third receipts share one business number, so their PDF names collide. Blanks, a
// comma and full stops in the company names also have to survive as list entries.
const QString kFirst = str("04595252甲公司|A03|P-1|114|S0001|1140520|093015|1|2");
const QString kSecond = str("10000004乙 公司|A05|P-2|114|S0002|1140521|101010|2|3");
const QString kThird = str("10000004丙 Co., Ltd.|E01|P-3|114|S0003|1140522|111111|1|4");

// The receipt line of a short form "<ban><corp>|rest": the business number split off.
QString line(const QString& shortForm)
{
    // The business number is the first eight characters: "04595252甲公司|A03" becomes
    // "04595252|甲公司|A03".
    return shortForm.left(8) + u'|' + shortForm.mid(8);
}

// Gives each test a receipt tree with three receipts, a ScriptedUi and a filled dialog that has
// not been shown. Tests tick entries by their text, queue answers for the coming dialogs and then
// call print().
class ReceiptSelect : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The receipts are written before the dialog fills its list, and items keeps the list text
        // of each: items[0] is 甲, items[1] is 乙, items[2] is 丙.
        for (const QString& s : {kFirst, kSecond, kThird})
            items << tree.writeReceipt(line(s));
        // These globals tell the dialog which receipts to list and where its PDF files go, so they
        // are set before it is filled.
        ReceiptMediaType = str("A01");
        ReceiptDir = ReceiptFormFolder(ReceiptMediaType);
        ReceiptPdfDir = ReceiptPdfFolder(ReceiptMediaType);
        dialog = std::make_unique<TfrmRptSelect>();
        dialog->FillReceiptList();
    }
    void TearDown() override
    {
        // The dialog goes first, so that whatever it holds is released before the Temp folder is
        // checked for leftovers.
        dialog.reset();
        EXPECT_EQ(test::filesBelow(tree.programTemp()), QStringList()) << "nothing stays below the program's Temp";
    }
    void tick(const QString& item)
    {
        // The text must match exactly one entry; an absent or doubled receipt fails here and
        // nothing is ticked.
        const QList<QListWidgetItem*> found = dialog->clbReceipts->findItems(item, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << item.toStdString();
        found.first()->setCheckState(Qt::Checked);
    }
    // The click returns only after the command and its modal dialogs have finished, so answers
    // have to be queued before this call.
    void print() { QTest::mouseClick(dialog->btnPrint, Qt::LeftButton); }
    // The next print dialog prints to the PDF file of that name, as a user would choose it.
    void printNextTo(ShownScript& script, const QString& file)
    {
        // The name is given to the printer and also typed into the dialog's own field, so both
        // point at the same file.
        dialog->Printer().setOutputFormat(QPrinter::PdfFormat);
        dialog->Printer().setOutputFileName(file);
        script.then([file](QWidget* w) {
            auto* name = w->findChild<QLineEdit*>(str("filename"));
            ASSERT_TRUE(name);
            name->setText(file);
            static_cast<QDialog*>(w)->accept();
        });
    }
    // The path of the first PDF for a business number; further ones for the same number get a
    // counter in their name.
    QString pdf(const QString& ban) const { return tree.pdfFolder() + ReceiptPdfName(ban, str("A01")); }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < dialog->clbReceipts->count(); ++i)
            out << dialog->clbReceipts->item(i)->text();
        return out;
    }

    // Members are destroyed in reverse order, so the dialog would go before the ScriptedUi and the
    // tree even without TearDown.
    test::ReceiptTree tree;
    ScriptedUi scripted;
    QStringList items;
    std::unique_ptr<TfrmRptSelect> dialog;
};

TEST_F(ReceiptSelect, TheDialogListsTheReceiptsAndShowsTheEncryptionOnlyForPdf)
{
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), str("列印收執聯"));
    EXPECT_EQ(dialog->rgPrintKind->title(), str("列印方式"));
    EXPECT_EQ(dialog->pnlReceipts->text(), str("公司統一編號+公司名稱選項"));
    EXPECT_EQ(dialog->clbReceipts->toolTip(), str("點選單筆可進行報表預覽列印；點選多筆可進行批次列印"));
    EXPECT_EQ(dialog->btnSelectAll->text(), str("全選"));
    EXPECT_EQ(dialog->btnClearAll->toolTip(), str("清除勾選項目"));
    EXPECT_EQ(dialog->btnPrint->text(), str(" 列印"));
    EXPECT_EQ(dialog->btnClose->text(), str(" 結束"));
    for (TGradBtn* b : {dialog->btnSelectAll, dialog->btnClearAll, dialog->btnPrint})
        test::expectDialogDress(*b, kDialogActionColours);
    test::expectDialogDress(*dialog->btnClose, kDialogCloseColours);
    // The list is ordered by its text and not by the order of writing: 丙 precedes 乙, so items[2]
    // stands above items[1].
    EXPECT_EQ(listed(), (QStringList{str("04595252甲公司"), str("10000004丙 Co., Ltd."), str("10000004乙 公司")}));
    // The dialog starts with saving to PDF and with encryption index 1, which means no password;
    // index 0 asks for one.
    EXPECT_EQ(dialog->PrintKindIndex(), TfrmRptSelect::SavePdf);
    EXPECT_EQ(dialog->PdfEncryptIndex(), 1);
    EXPECT_TRUE(dialog->rgPdfEncrypt->isVisible());
    QTest::mouseClick(dialog->rgPrintKind->findChild<QWidget*>(str("rgPrintKind2")), Qt::LeftButton);
    EXPECT_EQ(dialog->PrintKindIndex(), TfrmRptSelect::DirectPrint);
    EXPECT_FALSE(dialog->rgPdfEncrypt->isVisible());

    QTest::mouseClick(dialog->btnSelectAll, Qt::LeftButton);
    QStringList ticked;
    dialog->CollectCheckedItems(ticked);
    EXPECT_EQ(ticked, listed());
    QTest::mouseClick(dialog->btnClearAll, Qt::LeftButton);
    // Emptied here, so the next check does not depend on whether CollectCheckedItems clears the
    // list it is given.
    ticked.clear();
    dialog->CollectCheckedItems(ticked);
    EXPECT_EQ(ticked, QStringList());
    // Adding a text that is already listed leaves the count at three.
    dialog->AddUniqueItem(str("10000004乙 公司"));
    EXPECT_EQ(dialog->clbReceipts->count(), 3);

    // Nothing ticked: nothing happens.
    ShownScript script;
    print();
    EXPECT_EQ(script.seen, QStringList());
    EXPECT_TRUE(scripted.boxes.isEmpty());
}

TEST_F(ReceiptSelect, CancellingTheSecondPrintDialogPrintsOnlyTheFirst)
{
    dialog->SetPrintKindIndex(TfrmRptSelect::DirectPrint);
    QTest::mouseClick(dialog->btnSelectAll, Qt::LeftButton);
    QTemporaryDir out;
    const QString printed = out.filePath(str("printed.pdf"));
    ShownScript script;
    // The user prints to a file through the dialog, then cancels it for the second receipt.
    printNextTo(script, printed);
    script.then([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    print();
    // Three receipts are ticked but two dialogs appear: the cancel ends the whole batch and does
    // not just skip one receipt.
    EXPECT_EQ(script.seen, (QStringList{str("QPrintDialog"), str("QPrintDialog")}));
    EXPECT_TRUE(scripted.boxes.isEmpty()) << scripted.boxes.value(0).text.toStdString();
    EXPECT_EQ(test::pdfInfo(printed, str("Pages")), str("1"));
    const QString text = runTool(str("pdftotext"), {printed, str("-")}).out;
    EXPECT_TRUE(text.contains(str("S0001"))) << text.toStdString();
    EXPECT_FALSE(text.contains(str("S0002")));
}

TEST_F(ReceiptSelect, APreviewShowsEachTickedReceipt)
{
    dialog->SetPrintKindIndex(TfrmRptSelect::Preview);
    tick(items[0]);
    tick(items[2]);
    ShownScript script;
    // One answer for each ticked receipt. Closing a preview does not end the batch, unlike
    // cancelling a print dialog.
    script.then([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    script.then([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    print();
    EXPECT_EQ(script.seen, (QStringList{str("QPrintPreviewDialog"), str("QPrintPreviewDialog")}));
    EXPECT_TRUE(scripted.boxes.isEmpty());
}

TEST_F(ReceiptSelect, WithoutEncryptionThePdfIsEncryptedWithAnEmptyPasswordAndOpened)
{
    // The starting settings already mean a PDF without a password, so no dialog comes up and no
    // script is needed.
    tick(items[1]);
    print();
    const QString file = pdf(str("10000004"));
    EXPECT_EQ(scripted.opened, QStringList{file});
    EXPECT_TRUE(scripted.boxes.isEmpty());
    // qpdf: 3 the file is encrypted and needs no password.
    EXPECT_EQ(runTool(str("qpdf"), {str("--requires-password"), file}).exitCode, 3);
    const QString shown = runTool(str("qpdf"), {str("--show-encryption"), file}).out;
    // Revision 6 of the PDF security handler is the one with 256-bit AES.
    EXPECT_TRUE(shown.contains(str("R = 6"))) << shown.toStdString();
    EXPECT_EQ(test::pdfInfo(file, str("Pages")), str("1"));
    // Rendering the page without giving a password shows that a reader can open the file directly.
    EXPECT_FALSE(test::pdfPage(file, 1, 50).isNull());
}

TEST_F(ReceiptSelect, WithEncryptionThePdfTakesTheTypedPassword)
{
    dialog->SetPdfEncryptIndex(0);
    tick(items[0]);
    ShownScript script;
    script.then([](QWidget* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>(str("cedtPasswd")), str("abcd1234"));
        QTest::keyClicks(w->findChild<QLineEdit*>(str("cedtConfPasswd")), str("abcd1234"));
        QTest::mouseClick(test::Button(w, "btnLogin"), Qt::LeftButton);
    });
    print();
    const QString file = pdf(str("04595252"));
    // Exit code 0 from this qpdf option means that a password is needed to open the file.
    EXPECT_EQ(runTool(str("qpdf"), {str("--requires-password"), file}).exitCode, 0);
    EXPECT_EQ(test::pdfInfo(file, str("Pages"), str("abcd1234")), str("1"));

    // Giving up on the password makes no file.
    QFile::remove(file);
    // The receipt is still ticked, so the second click asks again. An empty answer must stop the
    // file here, although an empty password is the normal case when encryption is off. The earlier
    // PDF was removed so that it cannot be mistaken for a new one.
    script.then([](QWidget* w) { w->close(); });
    print();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ReceiptSelect, ThreeReceiptsOfOneCompanyGiveThreePdfsAndAnEarlierPdfStays)
{
    // A third receipt for business number 10000004. The list is filled again before ticking,
    // because tick() requires the entry to be there.
    const QString fourth = tree.writeReceipt(line(str("10000004丁公司|A03|P-4|114|S0004|1140523|121212|1|5")));
    dialog->FillReceiptList();
    for (const QString& item : {items[1], items[2], fourth})
        tick(item);
    print();
    // In list order: 丁, 丙, 乙.
    const QString name = tree.pdfFolder() + str("114-10000004-A01-申報成功收執聯");
    // The name is built from the year, the business number and the media type, without the
    // company. All three receipts therefore want the same one, and the second and third take -2
    // and -3.
    const QStringList made{name + str(".pdf"), name + str("-2.pdf"), name + str("-3.pdf")};
    EXPECT_EQ(scripted.opened, made);
    EXPECT_TRUE(scripted.boxes.isEmpty());
    QList<QImage> pages;
    QList<QByteArray> bytes;
    for (const QString& pdf : made) {
        ASSERT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
        pages << test::pdfPage(pdf, 1, 50);
        // The bytes are kept for the comparison after the later run.
        bytes << test::readFile(pdf);
        ASSERT_FALSE(pages.last().isNull()) << pdf.toStdString();
    }
    // Each file is its own receipt.
    EXPECT_GT(test::differingShare(pages[0], pages[1]), 0.0);
    EXPECT_GT(test::differingShare(pages[1], pages[2]), 0.0);
    // The first and third pages are compared too, since two differing neighbours do not rule out
    // that these are equal.
    EXPECT_GT(test::differingShare(pages[0], pages[2]), 0.0);

    // A later run leaves the files of this one as they are and takes the next name.
    QTest::mouseClick(dialog->btnClearAll, Qt::LeftButton);
    // Only this receipt is ticked now, so one more file is made, and three names are already
    // taken.
    tick(items[1]);
    print();
    // The fourth opened file; value() gives an empty string if there is none, so the comparison
    // fails without reading out of range.
    EXPECT_EQ(scripted.opened.value(3), name + str("-4.pdf"));
    for (qsizetype i = 0; i < made.size(); ++i)
        EXPECT_EQ(test::readFile(made[i]), bytes[i]) << made[i].toStdString();
    EXPECT_TRUE(scripted.boxes.isEmpty());
}

TEST_F(ReceiptSelect, AServerValueHoldingABarKeepsEveryFieldOfThePrintedReceipt)
{
    // The reply to the last piece as the server sends it, kept by the upload's receipt step.
    ParseReplyXML(str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TAX Name=\"A01\"><Code>0</Code>"
                      "<Msg>上傳成功</Msg><Date>1140520 093015</Date><DataList>"
                      "<Data Name=\"datayr\">114</Data><Data Name=\"org\">A03</Data>"
                      "<Data Name=\"pfn\">A01-0099</Data><Data Name=\"corporation\">甲|乙公司</Data>"
                      "<Data Name=\"securityid\">S9876</Data><Data Name=\"flgtms\">2</Data></DataList></TAX>"));
    // The parsed reply is held in a global that WriteReceipt takes its fields from. It is reset
    // afterwards, so the printing below has only the stored file to go by.
    ASSERT_TRUE(ReplyTAX);
    WriteReceipt(tree.receiptFolder(), str("10000004"), str("5"));
    ReplyTAX.reset();
    EXPECT_TRUE(scripted.boxes.isEmpty());
    dialog->FillReceiptList();
    // Receipt fields are separated by bars, so the one in the company name cannot be kept as it
    // is. The list entry shows "_" in its place and the printed receipt a full-width bar.
    tick(str("10000004甲_乙公司"));

    dialog->SetPrintKindIndex(TfrmRptSelect::DirectPrint);
    QTemporaryDir out;
    const QString printed = out.filePath(str("printed.pdf"));
    ShownScript script;
    printNextTo(script, printed);
    print();
    EXPECT_EQ(script.seen, QStringList{str("QPrintDialog")});
    EXPECT_TRUE(scripted.boxes.isEmpty()) << scripted.boxes.value(0).text.toStdString();
    QString text = runTool(str("pdftotext"), {printed, str("-")}).out;
    // pdftotext inserts blanks and line breaks according to the layout. Without them each expected
    // text can be found as one run, such as the office and its branch. The reply's "1140520
    // 093015" must appear as "114年05月20日" and "09:30:15".
    text.remove(QRegularExpression(str("\\s")));
    // resources/TaxAdd.csv: A03,財政部臺北國稅局,臺北市中正區範例路一段1號,中正分局
    for (const char* shown : {"甲｜乙公司", "財政部臺北國稅局中正分局", "臺北市中正區範例路一段1號", "A01-0099",
                              "S9876", "114年05月20日", "09:30:15", "申報次數:2次", "114年度公司股東"})
        EXPECT_TRUE(text.contains(str(shown))) << shown << "\n" << text.toStdString();
}

TEST_F(ReceiptSelect, AReceiptThatCannotBeReadIsNamedAtTheEndAndTheOthersStillPrint)
{
    // The content is written as it stands and cannot be decoded as a receipt, but the file is
    // still listed under its name.
    const QString broken = tree.writeReceiptFile(str("10000004破損"), "not base64 at all\r\n");
    dialog->FillReceiptList();
    tick(broken);
    tick(items[0]);
    print();
    EXPECT_TRUE(QFile::exists(pdf(str("04595252"))));
    // One box at the end names the failed receipts; the good one is made without a message.
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, str("以下收執聯檔案無法讀取或列印:\r\n10000004破損"));
    const QString log =
        DecodeText(test::readFile(tree.tree.paths().parentDir + str("ActionQK.Log")), TextEncoding::Ansi);
    EXPECT_TRUE(log.contains(str("收執聯無法列印: 10000004破損"))) << log.toStdString();
}

TEST_F(ReceiptSelect, APdfFolderThatCannotBeMadeIsNamed)
{
    // A plain file occupies the folder's path, so the folder cannot be created. The receipt is
    // then named in the same box as one that cannot be read.
    test::writeFile(tree.tree.paths().parentDir + str("UpLoad/PDF"), "a file where the folder belongs");
    tick(items[0]);
    print();
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, str("以下收執聯檔案無法讀取或列印:\r\n04595252甲公司"));
}

TEST_F(ReceiptSelect, ShowReceiptSelectionFillsTheListAndFreesTheDialog)
{
    // The function under test creates a dialog of its own, so the fixture's is dropped first.
    dialog.reset();
    // A QPointer turns null when its widget is destroyed, which shows after the call that the
    // dialog was freed.
    QPointer<QWidget> shown;
    QStringList seen;
    test::WhenModal([&](QWidget* w) {
        shown = w;
        for (QListWidgetItem* i :
             w->findChild<QListWidget*>(str("clbReceipts"))->findItems(str("*"), Qt::MatchWildcard))
            seen << i->text();
        QTest::mouseClick(test::Button(w, "btnClose"), Qt::LeftButton);
    });
    ShowReceiptSelection(str("A01"));
    EXPECT_EQ(seen.size(), 3);
    EXPECT_TRUE(shown.isNull());
    // The call derives both folders from the media type it is given.
    EXPECT_EQ(ReceiptDir, tree.receiptFolder());
    EXPECT_EQ(ReceiptPdfDir, tree.pdfFolder());
}

} // namespace
} // namespace kalbrin
