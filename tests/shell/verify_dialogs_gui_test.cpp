/*
 * Drives the verification dialogs through their modal loops and checks what they return and leave
 * in the globals. A scripted step is registered first, then the blocking call is made; the step
 * runs while the dialog is up, clicks or types, and copies widget state into locals that are
 * compared after the call returns. Message boxes are answered and recorded by ScriptedUi. The
 * dialog instances live in global pointers that outlast a test, so tests that create them end with
 * FreeVerifyDialogs.
 */
#include "support/gui_app.h"
#include "support/test_support.h"

#include "controls/plain_text_view.h"
#include "platform/ansi_codec.h"
#include "services/action_log.h"
#include "services/startup_settings.h"
#include "shell/verify_dialogs.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;
using test::ModalScript;

TEST(KindDialog, EachButtonSetsItsKindAndClosingCountsAsCancel)
{
    struct Row {
        const char* button; // null: closed through the window manager
        const char* kind;
    };
    for (const Row& row : {Row{"btnSettlement", "1"}, Row{"btnFinal", "2"}, Row{"btnCancel", "0"}, Row{nullptr, "0"}}) {
        VerifyType = QStringLiteral("1"); // a stale kind from an earlier run must not survive
        ModalScript script;
        QString shownCaption;
        bool labelHidden = false;
        // The step has to be registered before ShowVerifyTypeChoose, which does not return until a
        // button or the close has ended the dialog.
        script.then([&](QWidget* w) {
            shownCaption = Button(w, "btnFinal")->text();
            // Sampled while the dialog is open: once it has closed, isVisible is false for its
            // children anyway and would prove nothing.
            labelHidden = !w->findChild<QLabel*>(QStringLiteral("Label1"))->isVisible();
            EXPECT_EQ(w->windowTitle(), QStringLiteral("審核申報作業"));
            if (row.button)
                QTest::mouseClick(Button(w, row.button), Qt::LeftButton);
            else
                w->close();
        });
        EXPECT_EQ(ShowVerifyTypeChoose(), QString::fromLatin1(row.kind)) << (row.button ? row.button : "close");
        // The global and the return value must agree. For btnCancel the stale "1" has to become
        // "0", not just be left out of the result.
        EXPECT_EQ(VerifyType, QString::fromLatin1(row.kind));
        EXPECT_EQ(shownCaption, QStringLiteral("決算審核作業"));
        EXPECT_TRUE(labelHidden);
    }
}

TEST(TaxRegistrationNumberDialog, EightCharactersAreRefusedNineAccepted)
{
    // Catches the refusal message, which would otherwise wait for a user in the middle of the
    // script.
    ScriptedUi scripted;
    TfrmGetRek dialog;
    dialog.Rek->setText(QStringLiteral("stale"));
    ModalScript script;
    bool stayedOpen = false;
    script.then([&](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Rek"));
        EXPECT_TRUE(edit->text().isEmpty()); // emptied on show
        // Eight characters, one short: the first OK must leave the dialog open with the text
        // intact, because the "8" typed later only completes the number to nine if the earlier
        // eight are still there.
        QTest::keyClicks(edit, QStringLiteral("A1234567"));
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
        stayedOpen = w->isVisible();
        QTest::keyClicks(edit, QStringLiteral("8"));
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].title, QStringLiteral("系統異常例外"));
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("請輸入正確之稅籍編號!"));
    EXPECT_EQ(dialog.RekNo, QStringLiteral("A12345678"));
    // Both the stored number and the edit are emptied, so neither the caller nor the next showing
    // finds the old one.
    dialog.ClearRekNo();
    EXPECT_TRUE(dialog.RekNo.isEmpty());
    EXPECT_TRUE(dialog.Rek->text().isEmpty());
}

TEST(TaxRegistrationNumberDialog, CancelEmptiesTheNumber)
{
    TfrmGetRek dialog;
    // Filled beforehand so the empty result below can only come from the cancel, not from a number
    // that was never set.
    dialog.RekNo = QStringLiteral("123456789");
    ModalScript script;
    script.then([&](QWidget* w) { QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton); });
    EXPECT_NE(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(dialog.RekNo.isEmpty());
}

TEST(TaxRegistrationNumberDialog, InputFilterAndLength)
{
    TfrmGetRek dialog;
    dialog.show();
    // Full-width letters and digits arrive half-width, Chinese and blanks are dropped, at most 9.
    for (QChar c : QStringLiteral("Ａｂ１2中 -/.xyz123")) // typed one character at a time
        dialog.Rek->insert(QString(c));
    // Nine characters are kept: A b 1 2 - / . x y. The Chinese character and the blank take up no
    // room, and z123 arrives when the edit is already full.
    EXPECT_EQ(dialog.Rek->text(), QStringLiteral("Ab12-/.xy"));
    // The caret is passed by reference and moved with the text. Position 3 is behind the b; with
    // the character before it removed, the same place is position 2.
    int caret = 3;
    EXPECT_EQ(FilterRekText(QStringLiteral("a中b"), caret), QStringLiteral("ab"));
    EXPECT_EQ(caret, 2);
    // Two different brackets end as the same half-width one: U+FF3B is the full-width form of [,
    // while U+3014 lies outside the full-width block and needs a mapping of its own.
    EXPECT_EQ(FilterRekText(QStringLiteral("\uFF3B\u3014\uFF01"), caret), QStringLiteral("[[!"));
}

TEST(TaxRegistrationNumberDialog, TheFocusedButtonShowsItsFocus)
{
    TfrmGetRek dialog;
    bool focusShown = false, cancelFocused = false;
    test::WhenModal([&](QWidget* w) {
        // Focus belongs to the active window, so without this focusWidget and hasFocus could not
        // be relied on below.
        QApplication::setActiveWindow(w);
        dialog.Rek->setFocus();
        QTest::keyClicks(dialog.Rek, QStringLiteral("A12345678"));
        // Taken while the focus is still in the edit, as the picture to compare the focused button
        // with.
        const QImage before = dialog.btnCancel->grab().toImage();
        // Two Tabs lead from the edit to btnCancel, so this also pins the tab order of the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        cancelFocused = dialog.btnCancel->hasFocus();
        // The dotted frame inverts the face two pixels in from the edge.
        focusShown = dialog.btnCancel->grab().toImage().pixel(2, 2) != before.pixel(2, 2);
        // Return must press the focused Cancel and not a default OK. Nine valid characters are in
        // the edit, so an OK would have been accepted and filled RekNo.
        QTest::keyClick(dialog.btnCancel, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(cancelFocused);
    EXPECT_TRUE(focusShown);
    EXPECT_TRUE(dialog.RekNo.isEmpty());
}

TEST(ConfirmationDialog, ButtonsByKind)
{
    struct Row {
        const char* kind;
        bool upload;
        int closeLeft;
        int uploadHeight;
    };
    // Kind 1 offers the upload and puts Close at 188; kind 2 hides the upload and moves Close to
    // 100.
    for (const Row& row : {Row{"1", true, 188, 52}, Row{"2", false, 100, 0}}) {
        ModalScript script;
        bool uploadVisible = true, noticeVisible = true;
        int closeLeft = -1, uploadHeight = -1;
        QString label;
        script.then([&](QWidget* w) {
            uploadVisible = Button(w, "btnUpload")->isVisible();
            noticeVisible = Button(w, "btnNotice")->isVisible();
            closeLeft = Button(w, "btnClose")->x();
            uploadHeight = Button(w, "btnUpload")->height();
            label = w->findChild<QLabel*>(QStringLiteral("clabMsg"))->text();
            EXPECT_EQ(w->windowTitle(), QStringLiteral("確認訊息方塊"));
            QTest::mouseClick(Button(w, "btnClose"), Qt::LeftButton);
        });
        EXPECT_EQ(ShowConfMsg(QStringLiteral("text"), QStringLiteral("A01"), QString::fromLatin1(row.kind)), 0);
        EXPECT_EQ(uploadVisible, row.upload) << row.kind;
        EXPECT_FALSE(noticeVisible);
        EXPECT_EQ(closeLeft, row.closeLeft);
        // The height counts only where the button is shown; the 0 in the second row is a filler
        // and is not compared.
        if (row.upload) {
            EXPECT_EQ(uploadHeight, row.uploadHeight);
        }
        EXPECT_EQ(label, QStringLiteral("text"));
    }
}

TEST(ConfirmationDialog, UploadGivesOneTitleBarCloseGivesZero)
{
    {
        // The inner blocks end one script before the next is set up, so no step carries over.
        ModalScript script;
        script.then([](QWidget* w) { QTest::mouseClick(Button(w, "btnUpload"), Qt::LeftButton); });
        EXPECT_EQ(ShowConfMsg(QStringLiteral("t"), QStringLiteral("A01"), QStringLiteral("1")), 1);
    }
    {
        ModalScript script;
        script.then([](QWidget* w) { w->close(); });
        // Kind 1 again, so the 0 comes from the way of closing and not from a missing upload
        // button.
        EXPECT_EQ(ShowConfMsg(QStringLiteral("t"), QStringLiteral("A01"), QStringLiteral("1")), 0);
    }
}

TEST(MessageBoard, KeepsItsInstanceAndShowsOnlyTheNewText)
{
    QStringList texts;
    // The second text checks that the board is replaced and not appended to; the first checks that
    // \r\n is shown as one line break, read back as \n.
    for (const QString& text : {QStringLiteral("first\r\nline"), QStringLiteral("second")}) {
        ModalScript script;
        script.then([&](QWidget* w) {
            texts << w->findChild<PlainTextView*>(QStringLiteral("RichEdit1"))->toPlainText();
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Message Board 《 訊   息   清   單 》"));
            QTest::mouseClick(Button(w, "btnClose"), Qt::LeftButton);
        });
        ShowMsgBoard(text);
    }
    // Closing the board does not destroy it: the pointer is still set after two showings, and
    // FreeVerifyDialogs does the freeing.
    TfrmMsgDialog* first = frmMsgDialog;
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("first\nline"), QStringLiteral("second")}));
    FreeVerifyDialogs();
}

TEST(MessageBoard, ShrinkStringCutsLines)
{
    const QString line = QStringLiteral("abcdefghijklmnopqrstuvwxy"); // 25 characters
    // 25 characters at a width of 10 give pieces of 10, 10 and 5, with no break after the last.
    EXPECT_EQ(TfrmMsgDialog::shrinkString(line, 10), QStringLiteral("abcdefghij\r\nklmnopqrst\r\nuvwxy"));
    // The width applies to a single line: both have 2 characters, so the existing break stays and
    // none is added.
    EXPECT_EQ(TfrmMsgDialog::shrinkString(QStringLiteral("ab\r\ncd"), 10), QStringLiteral("ab\r\ncd"));
}

TEST(WaitDialog, ModelessShowAndCloseAndOneInstanceAtATime)
{
    CreateVerifyDialogs(nullptr);
    ShowWaitForm(QStringLiteral("申報資料檔案讀取中...請稍候..."));
    ASSERT_NE(frmWait, nullptr);
    EXPECT_TRUE(frmWait->isVisible());
    // Being modeless, ShowWaitForm returns with the dialog still up, so the test can look at it
    // directly without a script.
    EXPECT_FALSE(frmWait->isModal());
    EXPECT_FALSE(frmWait->ProgressBar1->isVisible());
    EXPECT_FALSE(frmWait->btnCancel->isVisible());
    EXPECT_EQ(frmWait->Label1->text(), QStringLiteral("申報資料檔案讀取中...請稍候..."));
    EXPECT_EQ(frmWait->windowTitle(), QStringLiteral("請稍候...Wait..."));
    CloseWaitForm();
    // Closing hides the dialog but keeps the instance, which the replacement below relies on.
    EXPECT_FALSE(frmWait->isVisible());
    // A QPointer turns null when its object is destroyed, so the deletion can be seen without
    // touching freed memory.
    QPointer<TfrmWait> old = frmWait;
    NewWaitForm();
    EXPECT_TRUE(old.isNull()); // the earlier one is freed, not leaked
    EXPECT_NE(frmWait, nullptr);
    FreeVerifyDialogs();
    EXPECT_EQ(frmWait, nullptr);
}

TEST(WaitDialog, HiddenCancelButtonAsksAndLogsTheInterruption)
{
    test::ProgramTree tree;
    ScriptedUi scripted;
    // Answers are used in order: No for the first click, Yes for the second.
    scripted.boxAnswers = {Ui::No, Ui::Yes};
    CreateVerifyDialogs(nullptr);
    ShowWaitForm(QStringLiteral("wait"));
    // click() works on a hidden button, where a simulated mouse click would have nothing visible
    // to land on.
    frmWait->btnCancel->click(); // No: the dialog stays
    EXPECT_TRUE(frmWait->isVisible());
    frmWait->btnCancel->click();
    EXPECT_FALSE(frmWait->isVisible());
    ASSERT_EQ(scripted.boxes.size(), 2);
    EXPECT_EQ(scripted.boxes[1].text, QStringLiteral("是否中斷目前作業？"));
    const QString log = AnsiCodec::decode(test::readFile(ActionLogFileName()));
    // Two questions but one entry: the refused interruption must not be logged.
    EXPECT_EQ(log.count(QStringLiteral("使用者中斷作業")), 1);
    FreeVerifyDialogs();
}

TEST(VerifyDialogs, AnOwnerThatGoesFirstTakesItsDialogsWithIt)
{
    // On the heap because the test itself has to destroy the owner ahead of FreeVerifyDialogs.
    auto* owner = new QWidget;
    CreateVerifyDialogs(owner);
    ShowWaitForm(QStringLiteral("x"));
    CloseWaitForm();
    // Makes sure the dialog existed, or the null check after the delete would pass for nothing.
    ASSERT_FALSE(frmGetRek.isNull());
    delete owner;
    EXPECT_TRUE(frmGetRek.isNull());
    EXPECT_TRUE(frmWait.isNull());
    FreeVerifyDialogs(); // frees nothing twice
}

} // namespace
} // namespace kalbrin
