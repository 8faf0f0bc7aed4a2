/*
 * Drives the real PIN dialog through SignTextPromptPIN with a fake card: a wrong PIN followed by
 * the right one, then cancelling by button and by Escape. The signing call does not return until
 * its dialogs are answered, so each test queues its typing and clicks first and checks the results
 * afterwards. The PINs recorded on the fixture's card show what the dialogs passed on.
 */
#include "support/fake_card_token.h"
#include "support/gui_app.h"

#include "platform/secure_wipe.h"
#include "shell/input_pin_dialog.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"
#include "upload/card_client.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;
using test::ModalScript;

class PinDialog : public ::testing::Test {
protected:
    test::CardClientScope scope;
    test::FakeCardToken::Card card;
    void SetUp() override
    {
        // The token is made from the fixture's own card, so a test can read pinsTried there after
        // signing. The lambda holds this and must not be called once the fixture is gone.
        SetCardTokenFactory([this] { return std::make_unique<test::FakeCardToken>(card); });
        InstallInputPinPrompt();
    }
};

// Gives null when the window has no edtPIN; the callers use the result unchecked.
QLineEdit* pinField(QWidget* w)
{
    return w->findChild<QLineEdit*>(QStringLiteral("edtPIN"));
}

TEST_F(PinDialog, WrongPinShowsItsCodeAndTheDialogComesBack)
{
    ScriptedUi ui; // the error box goes through the Ui seam; the PIN dialog is the real one
    // Filled while the first dialog is up and compared after signing returns.
    QString label;
    bool masked = false;
    bool onTop = false;
    QStringList seen;
    test::WhenModal([&](QWidget* w) {
        seen << QString::fromLatin1(w->metaObject()->className());
        label = w->findChild<QLabel*>(QStringLiteral("lblPIN"))->text();
        masked = pinField(w)->echoMode() == QLineEdit::Password;
        onTop = w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && w->windowTitle().isEmpty();
        QTest::keyClicks(pinField(w), QStringLiteral("000000"));
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
    });
    // The dialog comes back after the error box (a new dialog, possibly at the old address).
    ui.onBox = [&](const ScriptedUi::Box&) {
        // Queued from inside the error box, so it meets the second dialog and not the first.
        test::WhenModal([&](QWidget* w) {
            seen << QString::fromLatin1(w->metaObject()->className());
            EXPECT_TRUE(pinField(w)->text().isEmpty());
            QTest::keyClicks(pinField(w), QString::fromUtf8(card.pin));
            QTest::keyClick(pinField(w), Qt::Key_Return); // Enter acts as "確定"
        });
    };
    QString signature;
    SignTextPromptPIN(QStringLiteral("ABC"), 0, signature);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("kalbrin::TfmInputPIN"), QStringLiteral("kalbrin::TfmInputPIN")}));
    EXPECT_EQ(label, QStringLiteral("請輸入 PIN 碼："));
    EXPECT_TRUE(masked);
    EXPECT_TRUE(onTop);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].title, QStringLiteral("憑證錯誤"));
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("[A0]PIN 碼錯誤，請重新輸入"));
    EXPECT_FALSE(signature.isEmpty());
    // Exactly two tries, in order: the second dialog starts empty, so the wrong digits do not run
    // into the right PIN.
    EXPECT_EQ(card.pinsTried, (QList<QByteArray>{"000000", card.pin}));
    EXPECT_EQ(RememberedPIN, QString::fromUtf8(card.pin));
}

TEST_F(PinDialog, CancelInEnglishGivesTheCancelCode)
{
    ScriptedUi ui;
    // Both rounds share one card and one ui, so the checks for no tried PIN and no box cover the
    // button and Escape together.
    for (const bool byEscape : {false, true}) {
        ModalScript script;
        QStringList texts;
        script.then([&](QWidget* w) {
            texts << w->findChild<QLabel*>(QStringLiteral("lblPIN"))->text() << Button(w, "btnOK")->text()
                  << Button(w, "btnCancel")->text();
            QTest::keyClicks(pinField(w), QStringLiteral("135790"));
            if (byEscape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton);
        });
        // Starts non-empty so that the check below proves cancelling clears it.
        QString signature = QStringLiteral("left over");
        SignTextPromptPIN(QStringLiteral("ABC"), 1, signature);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(texts,
                  (QStringList{QStringLiteral("Enter PIN："), QStringLiteral("Confirm"), QStringLiteral("Cancel")}));
        // Cancelling shows in the flag and the result code, while the six typed digits are neither
        // remembered nor tried on the card.
        EXPECT_TRUE(PINCancelled);
        EXPECT_EQ(LastCardResult, CardCodeUserCancelled);
        EXPECT_EQ(signature, QString());
        EXPECT_EQ(RememberedPIN, QString());
        EXPECT_TRUE(card.pinsTried.isEmpty());
    }
    EXPECT_TRUE(ui.boxes.isEmpty());
}

} // namespace
} // namespace kalbrin
