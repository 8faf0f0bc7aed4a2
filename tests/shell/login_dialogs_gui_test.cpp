// The login dialogs driven as a user would: the method dialog, the account-password dialog and the
// agent dialog, with the boxes through the scripted Ui and the card as a fake token; and the Enter
// key's journeys through them with Qt's own message boxes, the keys played in the window system's
// order.
#include "support/fake_card_token.h"
#include "support/gui_app.h"

#include "services/startup_settings.h"
#include "shell/application.h"
#include "shell/login_dialogs.h"
#include "shell/qt_ui.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"
#include "support/window_keys.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;
using test::ModalScript;

// Boxes are recorded as title, bar and text, so this is the whole entry that a refused weak
// password leaves.
const QString kWeak = QStringLiteral("系統提示訊息|") + WeakPasswordQuestion();

TVyxEdit* edit(QWidget* w, const char* name)
{
    return w->findChild<TVyxEdit*>(QString::fromLatin1(name));
}

// Each test queues one script step for every dialog it expects, in the order they appear, and then
// calls run. The results are copied out of the method dialog, because it is gone when run returns.
class LoginDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only records the box. The answer it gets comes from the list in the scripted Ui.
        ui.onBox = [this](const ScriptedUi::Box& box) { boxes << box.title + QLatin1Char('|') + box.text; };
        SetCardTokenFactory([this] { return std::make_unique<test::FakeCardToken>(card); });
    }
    // Shows the method dialog for the company and runs the script on the dialogs that come up.
    void run()
    {
        TfrmCertSelect dialog;
        dialog.myBAN = QStringLiteral("12345675");
        frmCertSelect = &dialog;
        dialog.exec();
        certType = dialog.CertType;
        doUpLoad = dialog.doUpLoad;
        agentBan = dialog.agentBan;
        password = dialog.BANPasswd;
        // A step left over means that an expected dialog never opened, and its checks would have
        // been skipped unnoticed.
        EXPECT_TRUE(script.done()) << "not every dialog came up";
    }

    ScriptedUi ui;
    test::CardClientScope cardScope;
    // The card carries the same number as the method dialog, so a card login succeeds unless a
    // test replaces the card.
    test::FakeCardToken::Card card{QStringLiteral("12345675")};
    ModalScript script;
    QStringList boxes;
    QString certType, agentBan, password;
    bool doUpLoad = true;
};

TEST_F(LoginDialogs, AccountRefusesAWeakPasswordAndTakesAMixedOne)
{
    // Taken in order, one for each of the two refusals below.
    ui.boxAnswers = {Ui::Yes, Ui::No};
    QStringList shown;
    // This step only picks the method; the next one receives the dialog that the choice brings up.
    script.then([](QWidget* w) { test::ClickSoon(w, "btnAccount"); });
    script.then([&](QWidget* w) {
        TVyxEdit* account = edit(w, "edtAccount");
        TVyxEdit* field = edit(w, "edtPassword");
        // The company's number is filled in beforehand and its field is disabled, so only the
        // password is left to type.
        shown << w->windowTitle() << account->text() << QString::number(account->isEnabled())
              << QString::number(field->echoMode() == QLineEdit::Password);
        // Only letters, digits and the eight symbols are taken, at most 12 of them.
        QTest::keyClicks(field, QStringLiteral("abc%def gh1234XYZ"));
        // The percent sign and the space are dropped, which leaves abcdefgh1234XYZ; the limit of
        // 12 then cuts it to abcdefgh1234.
        shown << field->text();
        field->clear();
        // Twelve characters of two classes: refused twice (Yes opens the reset page, No does not).
        QTest::keyClicks(field, QStringLiteral("abcdefgh1234"));
        // The button and the Enter key go through the same check, so each produces one box and the
        // dialog stays open.
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_Return);
        shown << QString::number(w->isVisible());
        // The close box does nothing while no password was accepted.
        w->close();
        shown << QString::number(w->isVisible());
        w->findChild<QCheckBox*>(QStringLiteral("chkShow"))->setChecked(true);
        shown << QString::number(field->echoMode() == QLineEdit::Normal);
        field->clear();
        // Upper case, lower case and a digit make three classes. These eight characters are
        // accepted where twelve of two classes were not, so the mix counts and not only the
        // length.
        QTest::keyClicks(field, QStringLiteral("Abcdefg1"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    run();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("帳號密碼登入"), QStringLiteral("12345675"), QStringLiteral("0"),
                                  QStringLiteral("1"), QStringLiteral("abcdefgh1234"), QStringLiteral("1"),
                                  QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_EQ(boxes, (QStringList{kWeak, kWeak}));
    // The reset page opens once, for the Yes; the No adds nothing.
    EXPECT_EQ(ui.opened, QStringList{PasswordResetAddress()});
    EXPECT_EQ(certType, QStringLiteral("1"));
    EXPECT_TRUE(doUpLoad);
    EXPECT_EQ(password, QStringLiteral("Abcdefg1"));
    EXPECT_TRUE(agentBan.isEmpty());
    // The account dialog stays, without the password.
    ASSERT_TRUE(frmCertLogin);
    // An accepted password is handed to the method dialog and then cleared from both the field and
    // the edit box here.
    EXPECT_TRUE(frmCertLogin->CertPassWd.isEmpty());
    EXPECT_TRUE(frmCertLogin->edtPassword->text().isEmpty());
    // The account dialog outlives run, so the test has to delete it.
    delete frmCertLogin.data();
}

TEST_F(LoginDialogs, AccountCancelledStopsTheUpload)
{
    script.then([](QWidget* w) { test::ClickSoon(w, "btnAccount"); });
    script.then([](QWidget* w) {
        // A password that would be accepted is typed first, so the empty result below shows that
        // cancelling drops it.
        QTest::keyClicks(edit(w, "edtPassword"), QStringLiteral("Abcdefg1"));
        QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton);
    });
    run();
    // The chosen type stays set after a cancel; only doUpLoad tells whether to go on.
    EXPECT_EQ(certType, QStringLiteral("1"));
    EXPECT_FALSE(doUpLoad);
    EXPECT_TRUE(password.isEmpty());
    delete frmCertLogin.data();
}

TEST_F(LoginDialogs, AgentNeedsFourCharactersAValidNumberAndAStrongPassword)
{
    QStringList shown;
    script.then([](QWidget* w) { test::ClickSoon(w, "btnAgent"); });
    script.then([&](QWidget* w) {
        TVyxEdit* ban = edit(w, "edtBan");
        TVyxEdit* field = edit(w, "edtPassword");
        shown << w->windowTitle();
        // Digits only, at most 8; Enter moves on to the password.
        QTest::keyClicks(ban, QStringLiteral("1a2b3c45-67890"));
        // The letters and the dash are dropped, which leaves ten digits, and the limit of 8 keeps
        // 12345678.
        shown << ban->text();
        QTest::keyClick(ban, Qt::Key_Return);
        shown << QString::number(w->focusWidget() == field);
        // The button stays disabled for one, two and three characters and is enabled by the
        // fourth, typed after this loop.
        for (const char* typed : {"A", "b", "1"}) {
            QTest::keyClicks(field, QString::fromLatin1(typed));
            shown << QString::number(Button(w, "btnOK")->isEnabled());
        }
        QTest::keyClicks(field, QStringLiteral("c"));
        shown << QString::number(Button(w, "btnOK")->isEnabled());
        // A number that fails its check digit, then a weak password, then both right.
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
        // At the click both entries were wrong, yet only the number was reported, so the number is
        // checked first. Once it is corrected, the weak password Ab1c gets its own box.
        ban->clear();
        QTest::keyClicks(ban, QStringLiteral("04595252"));
        QTest::keyClick(field, Qt::Key_Return);
        shown << QString::number(w->isVisible());
        field->clear();
        // Letters of both cases, digits and a symbol that the field accepts, ten characters in
        // all.
        QTest::keyClicks(field, QStringLiteral("Agent#2024"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    run();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("整批申報代理事務所登入作業"), QStringLiteral("12345678"),
                                  QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                  QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("系統異常例外|代理事務所統編檢核有誤, 請重新輸入!!"), kWeak}));
    EXPECT_EQ(certType, QStringLiteral("9"));
    EXPECT_TRUE(doUpLoad);
    EXPECT_EQ(agentBan, QStringLiteral("04595252"));
    EXPECT_EQ(password, QStringLiteral("Agent#2024"));
    // Nothing else keeps the agent's password.
    EXPECT_TRUE(AccLoginPassword.isEmpty());
    EXPECT_TRUE(AccLoginBAN.isEmpty());
    EXPECT_TRUE(AgentPassword.isEmpty());
    // Unlike the account dialog, the agent dialog is gone after the login, so there is nothing to
    // delete here.
    EXPECT_FALSE(frmAccLogin);
}

TEST_F(LoginDialogs, AgentCancelledStopsTheUpload)
{
    script.then([](QWidget* w) { test::ClickSoon(w, "btnAgent"); });
    script.then([](QWidget* w) {
        // Both entries are valid, so it is the cancel alone that keeps them from being returned.
        QTest::keyClicks(edit(w, "edtBan"), QStringLiteral("04595252"));
        QTest::keyClicks(edit(w, "edtPassword"), QStringLiteral("Agent#2024"));
        QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton);
    });
    run();
    EXPECT_EQ(certType, QStringLiteral("9"));
    EXPECT_FALSE(doUpLoad);
    EXPECT_TRUE(agentBan.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}

TEST_F(LoginDialogs, CardOfTheCompanyGoesOn)
{
    // One step is enough, because the card login opens no further dialog that the script would
    // have to answer.
    script.then([](QWidget* w) { test::ClickSoon(w, "btnCert"); });
    run();
    EXPECT_EQ(certType, QStringLiteral("2"));
    EXPECT_TRUE(doUpLoad);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(LoginDialogs, CardOfAnotherCompanyIsRefused)
{
    test::FakeCardToken::Card other{QStringLiteral("04595252")};
    // Replaces the fixture's card with one whose number differs from 12345675. The lambda refers
    // to the local card, which therefore has to live until run returns.
    SetCardTokenFactory([&other] { return std::make_unique<test::FakeCardToken>(other); });
    script.then([](QWidget* w) { test::ClickSoon(w, "btnCert"); });
    run();
    EXPECT_EQ(certType, QStringLiteral("2"));
    EXPECT_FALSE(doUpLoad);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("系統異常例外|您欲上傳之附件資料（ＢＡＮ）與憑證資料不符\r\n\r\n"
                                                "　　【無　法　執　行　上　傳　作　業】")});
}

TEST_F(LoginDialogs, ClosingTheMethodDialogStopsTheUpload)
{
    script.then([](QWidget* w) { w->close(); });
    run();
    // No method was chosen, so the type is empty, whereas a cancelled account or agent login keeps
    // its type.
    EXPECT_TRUE(certType.isEmpty());
    EXPECT_FALSE(doUpLoad);
}

// Calls the agent login directly, without the method dialog, so the fake card is set up here and
// not by the fixture.
TEST(AgentLogin, CardKindHidesThePasswordAndSignsATest)
{
    ScriptedUi ui;
    test::CardClientScope cardScope;
    test::FakeCardToken::Card card;
    SetCardTokenFactory([&card] { return std::make_unique<test::FakeCardToken>(card); });
    QStringList pins{QString::fromUtf8(card.pin)};
    int asked = 0;
    // The PIN request is answered from the list and counted, so no PIN dialog has to be driven.
    SetCardPinPrompt(test::AnsweringPinPrompt(pins, asked));
    QStringList shown;
    test::WhenModal([&](QWidget* w) {
        shown << w->findChild<TVyxCaption*>(QStringLiteral("lblHeading"))->text()
              << QString::number(edit(w, "edtPassword")->isVisible());
        QTest::keyClicks(edit(w, "edtBan"), QStringLiteral("04595252"));
        // "確定" follows the hidden password's length: nothing typed there keeps it disabled.
        Button(w, "btnOK")->setEnabled(true);
        QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
    });
    const auto login = AccLogin(QStringLiteral("8"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("請輸入代理事務所統編"), QStringLiteral("0")}));
    // The number comes first in the result and the password second; for this kind the password
    // stays empty.
    EXPECT_EQ(login[0], QStringLiteral("04595252"));
    EXPECT_TRUE(login[1].isEmpty());
    // The single PIN request shows that the card was used to sign, after the one box that asks for
    // it to be put in the reader.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("請在讀卡機內放入XCA憑證卡片, 放好以後按 ok 進行驗證"));
}

// ---------------------------------------------------------------------------------------------
// The Enter key as the window system delivers it: the press to the widget that has the focus, and
// the release to whatever widget has it by then.

using test::WindowKeys;

// The boxes as the running program shows them (Qt's message boxes, answered with keys), on a
// desktop that cannot open the reset page.
class QtBoxesUi final : public Ui {
public:
    QtBoxesUi()
    {
        InstallQtTranslations();
        setUi(this);
    }
    ~QtBoxesUi() override { setUi(nullptr); }
    QtBoxesUi(const QtBoxesUi&) = delete;
    QtBoxesUi& operator=(const QtBoxesUi&) = delete;

    Button messageBox(Icon icon, const QString& title, const QString& text, int buttons) override
    {
        boxes << text;
        return qt_.messageBox(icon, title, text, buttons);
    }
    QString getOpenFileName(const FileDialog&) override { return {}; }
    QString getSaveFileName(const FileDialog&) override { return {}; }
    bool shellOpen(const QString& target) override
    {
        opened << target;
        return false;
    }
    bool startProgram(const QString&, const QStringList&, bool) override { return false; }

    QStringList boxes;
    QStringList opened;

private:
    QtUi qt_;
};

// The focused widget by name (a box's button by its text), and the window it is in.
QString focused()
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("-");
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && w->objectName().isEmpty())
        return QString::fromLatin1(w->window()->metaObject()->className()) + QLatin1Char('/') + b->text();
    return w->window()->objectName() + QLatin1Char('/') + w->objectName();
}

// A window of the program by its name; null when it is not up.
QWidget* topLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String(name))
            return w;
    return nullptr;
}

TEST(LoginEnter, EnterOnTheAccountChoiceWaitsForThePassword)
{
    QtBoxesUi ui;
    WindowKeys keys;
    QStringList seen;
    keys.hit(Qt::Key_Tab);
    keys.then([&] { seen << focused(); });
    // The press chooses the account dialog; its release comes when that dialog has the focus.
    keys.enter();
    keys.then([&] { seen << focused(); });
    keys.type(QStringLiteral("Abcdefg1"));
    keys.enter();
    TfrmCertSelect dialog;
    dialog.myBAN = QStringLiteral("12345675");
    dialog.exec();
    EXPECT_TRUE(keys.done());
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("frmCertSelect/btnAccount"), QStringLiteral("frmCertLogin/edtPassword")}));
    EXPECT_EQ(ui.boxes, QStringList{});
    EXPECT_EQ(dialog.CertType, QStringLiteral("1"));
    EXPECT_TRUE(dialog.doUpLoad);
    EXPECT_EQ(dialog.BANPasswd, QStringLiteral("Abcdefg1"));
    delete frmCertLogin.data();
}

TEST(LoginEnter, AgentNumberBoxClosedWithEnterLeavesTheFocusOnTheNumber)
{
    QtBoxesUi ui;
    WindowKeys keys;
    QStringList seen;
    QString shownPassword;
    // A number that fails its check digit, Enter on to the password, the password shown.
    keys.type(QStringLiteral("12345678"));
    keys.enter();
    keys.type(QStringLiteral("Agent#2024"));
    keys.then([] { frmAccLogin->chkShow->setChecked(true); });
    // Enter in the password: the number's box; its press closes the box, its release comes
    // back to the dialog.
    keys.enter();
    keys.then([&] { seen << focused(); });
    keys.enter();
    keys.then([&] { seen << focused(); });
    // The number is put right where the focus is.
    for (int i = 0; i < 8; ++i)
        keys.hit(Qt::Key_Backspace);
    keys.type(QStringLiteral("04595252"));
    keys.then([&] {
        seen << frmAccLogin->edtBan->text();
        shownPassword = frmAccLogin->edtPassword->displayText();
    });
    keys.enter();
    keys.enter();
    const auto login = AccLogin(QStringLiteral("9"));
    EXPECT_TRUE(keys.done());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("QMessageBox/確定"), QStringLiteral("frmAccLogin/edtBan"),
                                 QStringLiteral("04595252")}));
    EXPECT_EQ(shownPassword, QStringLiteral("Agent#2024"));
    EXPECT_EQ(ui.boxes, QStringList{QStringLiteral("代理事務所統編檢核有誤, 請重新輸入!!")});
    EXPECT_EQ(login[0], QStringLiteral("04595252"));
    EXPECT_EQ(login[1], QStringLiteral("Agent#2024"));
}

TEST(LoginEnter, EnterHeldDownInTheFieldActsOnceWhenLetGo)
{
    QtBoxesUi ui;
    WindowKeys keys;
    QStringList seen;
    keys.type(QStringLiteral("abcdefgh1234"));
    keys.holdEnter(3);
    keys.then([&] { seen << focused() << QString::number(ui.boxes.size()); });
    keys.hit(Qt::Key_Escape);
    keys.then([] { QTest::mouseClick(Button(topLevel("frmCertLogin"), "btnCancel"), Qt::LeftButton); });
    TfrmCertLogin dialog;
    dialog.edtAccount->setText(QStringLiteral("12345675"));
    dialog.exec();
    EXPECT_TRUE(keys.done());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("QMessageBox/是(&Y)"), QStringLiteral("1")}));
    EXPECT_EQ(ui.boxes, QStringList{WeakPasswordQuestion()});
    EXPECT_TRUE(ui.opened.isEmpty());
}

// Both password dialogs, each up to its password field with the focus there.
struct PasswordDialogRow {
    const char* name;
    std::function<void(WindowKeys&)> toPassword;
    std::function<void()> show;
    const char* dialog;
};

void PrintTo(const PasswordDialogRow& row, std::ostream* os)
{
    *os << row.name;
}

class WeakPasswordEnter : public ::testing::TestWithParam<PasswordDialogRow> {};

TEST_P(WeakPasswordEnter, EachEnterInTheFieldAsksOnceAndTheFocusComesBackToIt)
{
    const PasswordDialogRow& row = GetParam();
    QtBoxesUi ui;
    WindowKeys keys;
    QStringList seen;
    const QString field = QString::fromLatin1(row.dialog) + QStringLiteral("/edtPassword");
    const auto click = [&row](const char* button) {
        if (QPushButton* b = Button(topLevel(row.dialog), button))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            ADD_FAILURE() << "no " << button;
    };
    row.toPassword(keys);
    keys.type(QStringLiteral("abcdefgh1234"));
    // Enter in the field: the question; Enter on "是": the page cannot open, a box says so;
    // Enter closes that box, and its release comes back to the field.
    keys.enter();
    keys.then([&] { seen << focused(); });
    keys.enter();
    keys.then([&] { seen << focused(); });
    keys.enter();
    keys.then([&] { seen << focused() << QString::number(ui.boxes.size()); });
    // "確定" clicked and the question answered "否": the focus is on the password again.
    keys.then([&] { click("btnOK"); });
    keys.hit(Qt::Key_Escape);
    keys.then([&] { seen << focused(); });
    keys.then([&] { click("btnCancel"); });
    row.show();
    EXPECT_TRUE(keys.done());
    const QString yes = QStringLiteral("QMessageBox/是(&Y)");
    EXPECT_EQ(seen, (QStringList{yes, QStringLiteral("QMessageBox/確定"), field, QStringLiteral("2"), field}));
    EXPECT_EQ(ui.boxes, (QStringList{WeakPasswordQuestion(), QStringLiteral("無法開啟網頁：") + PasswordResetAddress(),
                                     WeakPasswordQuestion()}));
    EXPECT_EQ(ui.opened, QStringList{PasswordResetAddress()});
}

INSTANTIATE_TEST_SUITE_P(LoginEnter, WeakPasswordEnter,
                         ::testing::Values(PasswordDialogRow{"Account", [](WindowKeys&) {},
                                                             [] {
                                                                 TfrmCertLogin dialog;
                                                                 dialog.edtAccount->setText(QStringLiteral("12345675"));
                                                                 dialog.exec();
                                                             },
                                                             "frmCertLogin"},
                                           PasswordDialogRow{"Agent",
                                                             [](WindowKeys& keys) {
                                                                 keys.type(QStringLiteral("04595252"));
                                                                 keys.enter();
                                                             },
                                                             [] { AccLogin(QStringLiteral("9")); }, "frmAccLogin"}),
                         [](const ::testing::TestParamInfo<PasswordDialogRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace kalbrin
