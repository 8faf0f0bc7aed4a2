/*
 * Runs the print dialog as a user does: a declaration is opened, an output kind chosen and a print
 * button clicked, then the resulting files, message boxes and modal dialogs are compared. The
 * fixture gives the dialog a temporary program tree, registry file and user folder, and ScriptedUi
 * supplies the chosen file names and the printer list. PDFs are judged by page count and by
 * drawing their pages against golden pictures. Reading must come before printing, since the print
 * buttons stay disabled until a declaration is loaded.
 */
#include "support/gui_app.h"
#include "support/print_forms_fixture.h"
#include "support/test_support.h"

#include "../reports/pdf_tools.h"
#include "controls/grad_btn.h"
#include "platform/registry.h"
#include "records/struct_record.h"
#include "reports/media_forms.h"
#include "shell/main_window.h"
#include "shell/verify_dialogs.h"
#include "shell/verify_printer.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;
using test::filesBelow;
using test::ModalScript;

const QString kLabelPdf = QStringLiteral("114-10000004-A01-媒體外標籤.pdf");
const QString kFormPdf = QStringLiteral("114-10000004-A01-媒體檔案遞送單.pdf");
const QString kAllPdf = QStringLiteral("114-10000004-A01-全部報表.pdf");

class PrintCommand : public ::testing::Test {
protected:
    PrintCommand()
    {
        // Points the registry at a file in a temporary folder before the dialog is shown, so
        // settings from the machine do not steer the tests.
        Registry::setFileName(registry.filePath(QStringLiteral("registry.ini")));
        dialog.show();
        // Laid out and on the screen, so clicks land on the option buttons.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    ~PrintCommand() override
    {
        // The reports and the number dialog are globals. They are released in the destructor body,
        // while the members, the program tree among them, still exist.
        QRP03A4.reset();
        QRP04A4.reset();
        FreeVerifyDialogs();
        Registry::setFileName({});
    }
    QString pdfFolder() const { return forms.tree.paths().parentDir + QStringLiteral("UpLoad/PDF/114/A01/"); }
    QString programTemp() const { return forms.tree.paths().programDir + QStringLiteral("Temp"); }
    // The user's copy of a fixture declaration, under its business number.
    QString userFile(const QString& fixture)
    {
        // The fixture name becomes the folder, so "plain" gives plain/10000004.A01. Different
        // fixtures can then share one file name without colliding.
        const QString path = user.filePath(fixture + QStringLiteral("/10000004.A01"));
        // QFile::copy does not create folders, so the target's folder has to exist first.
        QDir().mkpath(QFileInfo(path).path());
        // QFile::copy does not overwrite: a second read of the same fixture in one test finds the
        // first copy and goes on using it.
        QFile::copy(test::formsDeclaration(fixture), path);
        return path;
    }
    void read(const QString& fixture)
    {
        // The answer must be queued before the click, because the handler asks for the file while
        // the click is being processed.
        scripted.openAnswers.push_back(userFile(fixture));
        QTest::mouseClick(dialog.OpenFileBtn, Qt::LeftButton);
    }
    // The option button is clicked as the user would (its press and release handled by the
    // button itself, not placed on the screen: a group just shown may not be there yet).
    void choose(TRadioGroup* group, int item)
    {
        group->Item(item)->click();
        // A failed ASSERT leaves this helper but not the test that called it; the steps after the
        // call still run.
        ASSERT_EQ(group->ItemIndex(), item);
    }
    bool printButtonsEnabled() const
    {
        return dialog.btn8->isEnabled() && dialog.btn9->isEnabled() && dialog.AllPrintBtn->isEnabled();
    }

    QTemporaryDir registry;
    QTemporaryDir user;
    test::PrintFormsTree forms;
    ScriptedUi scripted;
    // Declared last and so destroyed first, while the program tree and the scripted answers it
    // works with are still there.
    TVerifyPrinter dialog;
};

// The page of the PDF as poppler draws it, against the golden page of the form.
double shareOffGolden(const QString& pdf, int page, const QString& golden, const QString& password = QStringLiteral(""))
{
    const QImage drawn = test::pdfPage(pdf, page, 96, password);
    const QImage expected(test::dataPath(QStringLiteral("reports/") + golden + QStringLiteral(".png")));
    // A page or golden picture that cannot be loaded counts as wholly different, so the "less
    // than" checks fail on it. A "greater than" check would pass, and needs a "less than" check on
    // the same page beside it.
    if (drawn.isNull() || expected.isNull())
        return 1.0;
    // Both pictures are brought to one pixel format and size first, as pixels can only be compared
    // one to one.
    return test::differingShare(drawn.convertToFormat(QImage::Format_RGB32).scaled(expected.size()),
                                expected.convertToFormat(QImage::Format_RGB32));
}

TEST_F(PrintCommand, APlainFileIsReadWithoutTheNumberDialogAndEachPdfReadsBack)
{
    EXPECT_FALSE(printButtonsEnabled());
    EXPECT_TRUE(dialog.rgPdfPassWd->isVisible());
    EXPECT_FALSE(dialog.rgPrnPage->isVisible());
    // Has no steps: it is there to record in seen any modal dialog that comes up unexpectedly.
    ModalScript script;
    read(QStringLiteral("plain"));
    EXPECT_TRUE(script.seen.isEmpty());
    ASSERT_TRUE(printButtonsEnabled());
    EXPECT_EQ(dialog.BAN, QStringLiteral("10000004"));
    // Three detail cards; the file is loaded only up to the first.
    EXPECT_EQ(dialog.IntCnt, 3);
    EXPECT_EQ(dmAllPages->srPage12C2()->Count(), 1);
    EXPECT_EQ(dmAllPages->srPage12C0()->Count(), 1);
    EXPECT_EQ(filesBelow(programTemp()), QStringList());

    // "不加密", the design's choice: no password dialog, a PDF encrypted with an empty password.
    QTest::mouseClick(dialog.btn8, Qt::LeftButton);
    QTest::mouseClick(dialog.btn9, Qt::LeftButton);
    QTest::mouseClick(dialog.AllPrintBtn, Qt::LeftButton);
    EXPECT_TRUE(script.seen.isEmpty());
    EXPECT_TRUE(scripted.boxes.isEmpty()) << scripted.boxes.value(0).text.toStdString();
    // Checks the order as well as the names: label, delivery form, combined file, as the buttons
    // were clicked.
    EXPECT_EQ(scripted.opened, (QStringList{pdfFolder() + kLabelPdf, pdfFolder() + kFormPdf, pdfFolder() + kAllPdf}));
    for (const QString& name : {kLabelPdf, kFormPdf})
        EXPECT_EQ(test::pdfInfo(pdfFolder() + name, QStringLiteral("Pages")), QStringLiteral("1"));
    const QString encrypted = test::pdfInfo(pdfFolder() + kLabelPdf, QStringLiteral("Encrypted"));
    EXPECT_TRUE(encrypted.startsWith(QStringLiteral("yes"))) << encrypted.toStdString();
    // Less than one pixel in a hundred may differ, which leaves room for small drawing
    // differences.
    EXPECT_LT(shareOffGolden(pdfFolder() + kLabelPdf, 1, QStringLiteral("media_label")), 0.01);
    EXPECT_LT(shareOffGolden(pdfFolder() + kFormPdf, 1, QStringLiteral("delivery_form")), 0.01);
    // The combined file: the label first, then the delivery form.
    EXPECT_EQ(test::pdfInfo(pdfFolder() + kAllPdf, QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_LT(shareOffGolden(pdfFolder() + kAllPdf, 1, QStringLiteral("media_label")), 0.01);
    EXPECT_LT(shareOffGolden(pdfFolder() + kAllPdf, 2, QStringLiteral("delivery_form")), 0.01);
    // The counterpart of the limits above: the label differs from the delivery form by more than 2
    // %, so a share under 1 % really tells the two forms apart.
    EXPECT_GT(shareOffGolden(pdfFolder() + kAllPdf, 1, QStringLiteral("delivery_form")), 0.02);
    // After a PDF export the reports are kept for the next fill.
    EXPECT_TRUE(QRP03A4 && QRP04A4);
    EXPECT_FALSE(dialog.slQReport);
    EXPECT_TRUE(printButtonsEnabled());
    EXPECT_EQ(filesBelow(programTemp()), QStringList());
}

TEST_F(PrintCommand, TheCombinedJobMakesOnlyTheCombinedFile)
{
    read(QStringLiteral("plain"));
    QTest::mouseClick(dialog.AllPrintBtn, Qt::LeftButton);
    // The folder starts without PDFs, so separate files for the label or the delivery form would
    // show up in this list.
    EXPECT_EQ(filesBelow(pdfFolder()), QStringList{pdfFolder() + kAllPdf});
}

TEST_F(PrintCommand, AnEncryptedFileIsReadWithTheNumberAndACancelReadsNothing)
{
    // One step for each showing of the number dialog: the first read types the number, the second
    // cancels.
    ModalScript script;
    script.then([](QWidget* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Rek")), QStringLiteral("512345678"));
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
    });
    script.then([](QWidget* w) { QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton); });
    read(QStringLiteral("encrypted"));
    EXPECT_EQ(script.seen, QStringList{QStringLiteral("kalbrin::TfrmGetRek")});
    EXPECT_TRUE(printButtonsEnabled());
    EXPECT_EQ(dialog.IntCnt, 3);
    // A field read back from the record shows that the content was really decrypted, not just that
    // the file was opened.
    EXPECT_EQ(dmAllPages->srPage12C0()->FieldByName(u"A_03").AsString(), QStringLiteral("03"));
    // The number dialog outlives the read, so the number must be cleared from it once used.
    EXPECT_TRUE(frmGetRek->RekNo.isEmpty());

    // The script sees the dialog closed before it comes up again.
    QTest::qWait(30);
    read(QStringLiteral("encrypted"));
    EXPECT_EQ(script.seen.size(), 2);
    EXPECT_TRUE(script.done());
    // The first read had enabled the buttons. A cancelled read must disable them again, so the
    // earlier declaration cannot be printed by mistake.
    EXPECT_FALSE(printButtonsEnabled());
    EXPECT_TRUE(scripted.boxes.isEmpty());
    EXPECT_EQ(filesBelow(programTemp()), QStringList());

    // A cancelled open dialog reads nothing either.
    QTest::mouseClick(dialog.OpenFileBtn, Qt::LeftButton);
    EXPECT_FALSE(printButtonsEnabled());
}

TEST_F(PrintCommand, AWrongNumberIsShownAndLeavesNothingBehind)
{
    ModalScript script;
    script.then([](QWidget* w) {
        // Nine characters, so the dialog's own length check lets the number through and the
        // failure has to come from reading the file.
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Rek")), QStringLiteral("999999999"));
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
    });
    read(QStringLiteral("encrypted"));
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].icon, Ui::Icon::Error);
    EXPECT_FALSE(printButtonsEnabled());
    // The failed attempt must not leave a partly decrypted file in the temporary folder.
    EXPECT_EQ(filesBelow(programTemp()), QStringList());
}

TEST_F(PrintCommand, AnEncryptedPdfAsksForItsPassword)
{
    read(QStringLiteral("plain"));
    // Item 0 turns the password on; without this choice no password dialog would come up for the
    // script.
    choose(dialog.rgPdfPassWd, 0);
    ModalScript script;
    script.then([](QWidget* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("cedtPasswd")), QStringLiteral("abcd1234"));
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("cedtConfPasswd")), QStringLiteral("abcd1234"));
        QTest::mouseClick(Button(w, "btnLogin"), Qt::LeftButton);
    });
    // The second job's password dialog is given up: nothing is made.
    script.then([](QWidget* w) { QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton); });
    // The order matters: btn9 meets the step that enters the password, btn8 the one that cancels.
    // That is why the delivery form is the one file found below.
    QTest::mouseClick(dialog.btn9, Qt::LeftButton);
    QTest::qWait(30);
    QTest::mouseClick(dialog.btn8, Qt::LeftButton);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(filesBelow(pdfFolder()), QStringList{pdfFolder() + kFormPdf});
    EXPECT_EQ(test::pdfInfo(pdfFolder() + kFormPdf, QStringLiteral("Pages"), QStringLiteral("abcd1234")),
              QStringLiteral("1"));
    // Without the password no page count can be read, which shows that the file is really locked.
    EXPECT_EQ(test::pdfInfo(pdfFolder() + kFormPdf, QStringLiteral("Pages"), QStringLiteral("")), QString());
    EXPECT_LT(shareOffGolden(pdfFolder() + kFormPdf, 1, QStringLiteral("delivery_form"), QStringLiteral("abcd1234")),
              0.01);
}

TEST_F(PrintCommand, WithoutAPrinterPreviewAndPrintSayItAndPdfStillWorks)
{
    read(QStringLiteral("plain"));
    // 1 is the preview and 2 the printer; 0, chosen further down, is the PDF. The copies option
    // belongs to 2 and the password option to 0, so their visibility changes with the kind.
    for (int kind : {1, 2}) {
        choose(dialog.rgPrnType, kind);
        EXPECT_EQ(dialog.rgPrnPage->isVisible(), kind == 2);
        EXPECT_FALSE(dialog.rgPdfPassWd->isVisible());
        QTest::mouseClick(dialog.btn8, Qt::LeftButton);
    }
    ASSERT_EQ(scripted.boxes.size(), 2);
    for (const ScriptedUi::Box& box : scripted.boxes) {
        EXPECT_EQ(box.icon, Ui::Icon::Error);
        EXPECT_EQ(box.text, NoPrinterText());
    }
    choose(dialog.rgPrnType, 0);
    QTest::mouseClick(dialog.btn8, Qt::LeftButton);
    // Still the two boxes from the preview and the print: the PDF job does not need a printer.
    EXPECT_EQ(scripted.boxes.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(pdfFolder() + kLabelPdf));
}

TEST_F(PrintCommand, APreviewShowsTheFormAndFreesIt)
{
    // A listed printer gets the job past the message for a missing one.
    scripted.printers = {QStringLiteral("Office")};
    read(QStringLiteral("plain"));
    choose(dialog.rgPrnType, 1);
    ModalScript script;
    script.then([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    QTest::mouseClick(dialog.btn8, Qt::LeftButton);
    EXPECT_EQ(script.seen, QStringList{QStringLiteral("QPrintPreviewDialog")});
    // Unlike a PDF export, which keeps the report for the next fill, a preview frees it when it
    // closes.
    EXPECT_FALSE(QRP03A4);
    EXPECT_TRUE(dialog.btn8->isEnabled());
}

TEST_F(PrintCommand, TwoCopiesPrintEachFormTwice)
{
    scripted.printers = {QStringLiteral("Office")};
    read(QStringLiteral("plain"));
    choose(dialog.rgPrnType, 2);
    // Item 1 stands for two copies, item 0 for one less; the page count at the end depends on this
    // choice.
    choose(dialog.rgPrnPage, 1);
    const QString printed = user.filePath(QStringLiteral("printed.pdf"));
    // Sends the print job to a PDF file so its pages can be counted. It must be set before the
    // click, which starts the job.
    dialog.Printer().setOutputFormat(QPrinter::PdfFormat);
    dialog.Printer().setOutputFileName(printed);
    ModalScript script;
    // Confirmed as it stands: its own accept would retarget the printer at a queue this machine
    // does not have.
    script.then([](QWidget* w) { static_cast<QDialog*>(w)->done(QDialog::Accepted); });
    QTest::mouseClick(dialog.btn9, Qt::LeftButton);
    EXPECT_EQ(script.seen, QStringList{QStringLiteral("QPrintDialog")});
    EXPECT_TRUE(scripted.boxes.isEmpty()) << scripted.boxes.value(0).text.toStdString();
    // The delivery form has one page, so two copies make two pages.
    EXPECT_EQ(test::pdfInfo(printed, QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_FALSE(QRP04A4);
}

TEST_F(PrintCommand, ADeclarationWithoutDetailCardsCountsNone)
{
    read(QStringLiteral("no_details"));
    ASSERT_TRUE(printButtonsEnabled());
    EXPECT_EQ(dialog.IntCnt, 0);
    QTest::mouseClick(dialog.btn9, Qt::LeftButton);
    // The report is still there after the PDF export, so its printed texts can be read; the ASSERT
    // guards the pointer used below.
    ASSERT_TRUE(QRP04A4);
    // The count of 0 must appear as a figure in both texts and not as a blank.
    EXPECT_EQ(QRP04A4->PrintedText(QStringLiteral("QRLabel38")), QStringLiteral("共計 1 片 0 件"));
    EXPECT_EQ(QRP04A4->PrintedText(QStringLiteral("qrlDataCnt")), QStringLiteral("0"));
}

TEST_F(PrintCommand, AFormThatCannotBeMadeIsShownWithItsCause)
{
    read(QStringLiteral("plain"));
    // Removed only after the read, so loading succeeds and the failure falls in making the form.
    QFile::remove(forms.tree.paths().programDir + QStringLiteral("TaxAdd.dat"));
    QTest::mouseClick(dialog.btn9, Qt::LeftButton);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].icon, Ui::Icon::Error);
    // The table component's own words.
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("來源檔案不存在!!"));
    EXPECT_TRUE(dialog.btn9->isEnabled());
    // In the combined job the file is not made without the delivery form.
    QTest::mouseClick(dialog.AllPrintBtn, Qt::LeftButton);
    // One box more than before: the combined job reports the cause once.
    EXPECT_EQ(scripted.boxes.size(), 2);
    // The label on its own could have been made, but neither it nor a half-finished combined file
    // may be left.
    EXPECT_EQ(filesBelow(pdfFolder()), QStringList());
}

TEST_F(PrintCommand, AFolderThatCannotBeMadeIsShown)
{
    read(QStringLiteral("plain"));
    // An ordinary file now sits where the PDF folder is needed, so the folders below it cannot be
    // created.
    test::writeFile(forms.tree.paths().parentDir + QStringLiteral("UpLoad/PDF"), "a file");
    QTest::mouseClick(dialog.btn8, Qt::LeftButton);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("無法產生申報成功報表檔案存放目錄:") + pdfFolder());
}

TEST(PrintMenu, ThePrintItemShowsTheDialogModally)
{
    test::PrintFormsTree forms;
    ScriptedUi scripted;
    TQelVerifyForm window;
    window.show();
    ModalScript script;
    script.then([](QWidget* w) {
        // No declaration has been read in this dialog yet, so printing must be unavailable.
        EXPECT_FALSE(Button(w, "btn8")->isEnabled());
        QTest::mouseClick(Button(w, "CloseBtn"), Qt::LeftButton);
    });
    // trigger() returns once the script has closed the modal dialog, so the checks below see the
    // finished run.
    window.Print1->trigger();
    EXPECT_EQ(script.seen, QStringList{QStringLiteral("kalbrin::TVerifyPrinter")});
    EXPECT_TRUE(scripted.boxes.isEmpty());
    // Closing leaves the global dialog in place; it is deleted here while the window and the
    // program tree still exist.
    delete VerifyPrinter.data();
}

} // namespace
} // namespace kalbrin
