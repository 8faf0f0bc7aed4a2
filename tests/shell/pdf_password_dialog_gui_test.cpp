/*
 * Exercises the PDF password dialog in two ways: through AskPdfPassword, which blocks until the
 * dialog closes, and by building TfrmPassWdSetUp directly. For the blocking call a ModalScript is
 * queued first and works the dialog by object name, since it receives only a QWidget. The direct
 * tests type into the fields, click the buttons and read Password() afterwards. Together they fix
 * the rules for length, allowed characters, equal entries, masking and the offered default.
 */
#include "support/dialog_buttons.h"
#include "support/gui_app.h"

#include "controls/grad_btn.h"
#include "controls/vyx_controls.h"
#include "shell/pdf_password_dialog.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::ModalScript;

QLineEdit* edit(QWidget* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
}

void click(QWidget* dialog, const char* name)
{
    QTest::mouseClick(test::Button(dialog, name), Qt::LeftButton);
}

// One row of the table: what is typed into both fields and what must come of it. A refused row has
// accepted null and a message, as "Seven" does with its seven characters.
struct Entry {
    const char* name;
    const char* password;
    const char* confirmation;
    const char* accepted; // null: refused
    const char* message;  // the box shown, null: none
};

// googletest finds this by argument lookup and prints the row's name in a failure in place of the
// raw bytes.
void PrintTo(const Entry& e, std::ostream* os)
{
    *os << e.name;
}

class PasswordEntry : public ::testing::TestWithParam<Entry> {};

TEST_P(PasswordEntry, EightLettersAndDigitsTypedTwiceAlikeAreAccepted)
{
    const Entry& e = GetParam();
    ScriptedUi scripted;
    ModalScript script;
    // Stays empty if the script never ran, which the assertion after the call tells apart from a
    // dialog that closed.
    std::optional<bool> openAfterOk;
    script.then([&](QWidget* w) {
        QTest::keyClicks(edit(w, "cedtPasswd"), QString::fromLatin1(e.password));
        QTest::keyClicks(edit(w, "cedtConfPasswd"), QString::fromLatin1(e.confirmation));
        // Moves the focus away from the password field, so finding it there after a refusal shows
        // that the dialog put it back.
        edit(w, "cedtConfPasswd")->setFocus();
        click(w, "btnLogin");
        openAfterOk = w->isVisible();
        // A refused entry leaves the dialog open. It has to be cancelled here, or AskPdfPassword
        // would not return.
        if (*openAfterOk) {
            EXPECT_EQ(w->focusWidget(), edit(w, "cedtPasswd"));
            click(w, "btnCancel");
        }
    });
    const QString result = AskPdfPassword(QString());
    ASSERT_TRUE(openAfterOk.has_value());
    EXPECT_EQ(result, e.accepted ? QString::fromLatin1(e.accepted) : QString());
    EXPECT_EQ(*openAfterOk, e.accepted == nullptr);
    if (e.message) {
        ASSERT_EQ(scripted.boxes.size(), 1);
        EXPECT_EQ(scripted.boxes[0].text, QString::fromUtf8(e.message));
        EXPECT_EQ(scripted.boxes[0].icon, Ui::Icon::Information);
    } else {
        EXPECT_TRUE(scripted.boxes.isEmpty());
    }
}

// The refused rows sit close to the limits: seven characters against the required eight, a
// confirmation that differs in its last digit, and one that differs only in case. The row name
// becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordEntry,
    ::testing::Values(Entry{"Eight", "abcd1234", "abcd1234", "abcd1234", nullptr},
                      Entry{"Ten", "Ab3456789Z", "Ab3456789Z", "Ab3456789Z", nullptr},
                      Entry{"Seven", "abc1234", "abc1234", nullptr, "密碼需為8位以上英文數字！"},
                      Entry{"ConfirmationDiffers", "abcd1234", "abcd1235", nullptr, "兩次輸入的密碼不同，請再次確認！"},
                      Entry{"CaseCounts", "abcd1234", "ABCD1234", nullptr, "兩次輸入的密碼不同，請再次確認！"}),
    [](const ::testing::TestParamInfo<Entry>& info) { return std::string(info.param.name); });

TEST(PdfPasswordDialog, OnlyTenLettersAndDigitsEnterMaskedWithStars)
{
    TfrmPassWdSetUp dialog{QString()};
    // Twelve letters are typed and the first ten stay.
    QTest::keyClicks(dialog.cedtPasswd, QStringLiteral("abcdefghijkl"));
    EXPECT_EQ(dialog.cedtPasswd->text(), QStringLiteral("abcdefghij"));
    // The characters go in as the text of key events, because é, 中 and the full-width １ have no
    // plain key to click. Of the eleven, a, b, c, d, １ and 1 are kept, which gives "abcd11".
    for (const QString& key :
         QStringList{QStringLiteral("a"), QStringLiteral("-"), QStringLiteral("b"), QStringLiteral(" "),
                     QStringLiteral("c"), QStringLiteral("é"), QStringLiteral("d"), QStringLiteral("中"),
                     QStringLiteral("１"), QStringLiteral("_"), QStringLiteral("1")})
        QTest::sendKeyEvent(QTest::Click, dialog.cedtConfPasswd, Qt::Key_unknown, key, Qt::NoModifier);
    // A full-width digit is taken to half width.
    EXPECT_EQ(dialog.cedtConfPasswd->text(), QStringLiteral("abcd11"));
    // Pasted text goes through the same rule.
    dialog.cedtConfPasswd->clear();
    // Unwanted characters are dropped one by one; the insertion is not refused as a whole. The
    // blank, the hyphen and the exclamation mark go, and "abcd" remains.
    dialog.cedtConfPasswd->insert(QStringLiteral("ab c-d!"));
    EXPECT_EQ(dialog.cedtConfPasswd->text(), QStringLiteral("abcd"));
    EXPECT_EQ(dialog.cedtPasswd->displayText(), QString(10, u'*'));
    EXPECT_FALSE(dialog.cedtPasswd->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(dialog.PanDefultPW->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("密碼設定"));
}

TEST(PdfPasswordDialog, HoldingTheButtonShowsThePassword)
{
    TfrmPassWdSetUp dialog{QString()};
    dialog.show();
    QTest::keyClicks(dialog.cedtConfPasswd, QStringLiteral("abc"));
    QTest::mousePress(dialog.BitBtn2, Qt::LeftButton);
    EXPECT_EQ(dialog.cedtConfPasswd->displayText(), QStringLiteral("abc"));
    // The button reveals the field it belongs to; the other one stays masked.
    EXPECT_EQ(dialog.cedtPasswd->echoMode(), QLineEdit::Password);
    QTest::mouseRelease(dialog.BitBtn2, Qt::LeftButton);
    EXPECT_EQ(dialog.cedtConfPasswd->displayText(), QStringLiteral("***"));
}

TEST(PdfPasswordDialog, ADefaultIsOfferedAndCanBeDeclined)
{
    ScriptedUi scripted;
    {
        TfrmPassWdSetUp dialog{QStringLiteral("12345678")};
        EXPECT_TRUE(dialog.PanDefultPW->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.cbDefultPW->isChecked());
        EXPECT_EQ(dialog.cedtPasswd->text(), QStringLiteral("12345678"));
        EXPECT_TRUE(dialog.cedtConfPasswd->isReadOnly());
        // Unticking the box declines the default: the field is emptied and unlocked for typing.
        dialog.cbDefultPW->click();
        EXPECT_EQ(dialog.cedtPasswd->text(), QString());
        EXPECT_FALSE(dialog.cedtPasswd->isReadOnly());
        // Ticking it again brings the default back, so the confirmation below accepts eight
        // characters without any typing.
        dialog.cbDefultPW->click();
        dialog.btnLogin->click();
        EXPECT_EQ(dialog.Password(), QStringLiteral("12345678"));
    }
    {
        // A default shorter than eight is refused; the user types one instead.
        TfrmPassWdSetUp dialog{QStringLiteral("1234567")};
        dialog.btnLogin->click();
        EXPECT_EQ(dialog.Password(), QString());
        // The same ScriptedUi serves both blocks, so a count of one also shows that the accepted
        // default above raised no box.
        ASSERT_EQ(scripted.boxes.size(), 1);
        EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("密碼需為8位以上英文數字！"));
        // The fields are read-only while the default is in use, so the box is unticked before
        // anything is typed.
        dialog.cbDefultPW->click();
        QTest::keyClicks(dialog.cedtPasswd, QStringLiteral("pass9999"));
        QTest::keyClicks(dialog.cedtConfPasswd, QStringLiteral("pass9999"));
        dialog.btnLogin->click();
        // The accepted password is still available although the input fields have been emptied, so
        // it does not come from their current text.
        EXPECT_EQ(dialog.Password(), QStringLiteral("pass9999"));
        // Closing forgets what was typed.
        EXPECT_EQ(dialog.cedtPasswd->text(), QString());
        EXPECT_EQ(dialog.cedtConfPasswd->text(), QString());
    }
}

// The buttons are dressed as every dialog's: confirm in the action colours, cancel in the close
// colours.
TEST(PdfPasswordDialog, TheButtonsWearTheDialogsDress)
{
    TfrmPassWdSetUp dialog(QString(), nullptr);
    dialog.show();
    test::expectDialogDress(*dialog.btnLogin, kDialogActionColours);
    test::expectDialogDress(*dialog.btnCancel, kDialogCloseColours);
}

TEST(PdfPasswordDialog, ClosingWithoutAcceptingGivesNothing)
{
    ScriptedUi scripted;
    ModalScript script;
    script.then([](QWidget* w) {
        // Both fields hold a pair that would be accepted, so the empty result comes from closing
        // the dialog and not from the input.
        QTest::keyClicks(edit(w, "cedtPasswd"), QStringLiteral("abcd1234"));
        QTest::keyClicks(edit(w, "cedtConfPasswd"), QStringLiteral("abcd1234"));
        w->close();
    });
    EXPECT_EQ(AskPdfPassword(QString()), QString());
    EXPECT_TRUE(scripted.boxes.isEmpty());
}

} // namespace
} // namespace kalbrin
