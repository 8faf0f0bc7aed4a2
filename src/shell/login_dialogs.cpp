/*
 * Asks how the user logs in for an upload and collects the password, in modal dialogs.
 * TfrmCertSelect sets CertType and leaves the outcome in doUpLoad; its buttons lead to a card
 * check, to TfrmCertLogin, or to AccLogin, which runs TfrmAccLogin. TfrmCertLogin keeps its result
 * in its own members, while TfrmAccLogin passes its result through the AccLogin globals, which
 * AccLogin empties before and after use. Passwords are handed on with std::exchange and wiped with
 * WipeText, so that fewer copies stay in memory.
 */
#include "shell/login_dialogs.h"

#include "kalbrin/build_settings.h"
#include "platform/secure_wipe.h"
#include "platform/ui.h"
#include "reports/form_fonts.h"
#include "services/identity_numbers.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "services/text_helpers.h"
#include "upload/card_client.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace kalbrin {

// QPointer turns null when its dialog is destroyed, for instance along with a parent window, so
// deleting through it later does no harm.
QPointer<TfrmCertSelect> frmCertSelect;
QPointer<TfrmCertLogin> frmCertLogin;
QPointer<TfrmAccLogin> frmAccLogin;
// Read by TfrmAccLogin when it is shown and when "確定" is pressed, so it has to be set before the
// dialog runs.
QString AccLoginKind;
QString AccLoginBAN;
QString AccLoginPassword;

namespace {

const QString kPasswordSymbols = QStringLiteral("!@#$^*()");
constexpr TVyxValidTextType kPasswordTypes = VyxTextTypes({ceftUpperCase, ceftLowerCase, ceftNumber, ceftSymbol});

void centreOnScreen(QWidget& w)
{
    // Without a primary screen the window stays where it is.
    if (const QScreen* screen = QApplication::primaryScreen())
        w.move(screen->availableGeometry().center() - QPoint(w.width() / 2, w.height() / 2));
}

// The text goes to both SetCaption and setText; TfrmAccLogin::showEvent does the same when it
// changes its heading.
TVyxCaption* caption(const QString& text, const char* name, QWidget* parent)
{
    auto* c = new TVyxCaption(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->SetCaption(text);
    c->setText(text);
    return c;
}

TGradBtn* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new TGradBtn(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(FormFont(QStringLiteral("標楷體"), 18, true));
    b->SetBtnFrameSize(2);
    b->setMinimumSize(120, 34);
    // Enter belongs to the fields (released there it acts as the dialog says), not to a default button.
    b->setAutoDefault(false);
    return b;
}

// A null QChar takes the mask away; "*" puts it back.
void showPasswordInClear(TVyxEdit& edit, bool clear)
{
    edit.SetPasswordChar(clear ? QChar() : QLatin1Char('*'));
}

void setRed(QWidget& w)
{
    QPalette p = w.palette();
    p.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    w.setPalette(p);
}

TVyxCaption* heading(const QString& text, QWidget* parent)
{
    TVyxCaption* c = caption(text, "lblHeading", parent);
    c->setFont(FormFont(QStringLiteral("標楷體"), 22, true));
    c->SetAlignment(Qt::AlignCenter);
    return c;
}

// What both password dialogs share: the password rule, the password field, "確定", "取消" and
// "顯示明碼".
struct PasswordPart {
    TVyxCaption* rule;
    TVyxEdit* password;
    TGradBtn* ok;
    TGradBtn* cancel;
    QCheckBox* show;

    // The widgets are children of the dialog, which owns and deletes them. This struct only
    // carries the pointers until the dialog's constructor has copied them into its members.
    explicit PasswordPart(QDialog* dialog)
    {
        rule = caption(QStringLiteral("（密碼需為 8 ~ 12 位英數字及符號）"), "lblRule", dialog);
        rule->setFont(FormFont(QStringLiteral("標楷體"), 15));
        setRed(*rule);
        password = new TVyxEdit(dialog);
        password->setObjectName(QStringLiteral("edtPassword"));
        SetUpPasswordEdit(*password);
        ok = button(QStringLiteral("確定"), "btnOK", dialog);
        cancel = button(QStringLiteral("取消"), "btnCancel", dialog);
        show = new QCheckBox(QStringLiteral("顯示明碼"), dialog);
        show->setObjectName(QStringLiteral("chkShow"));
        show->setFont(FormFont(QStringLiteral("標楷體"), 15));
        // The lambda captures this copy of the pointer and not the struct, which is a local of the
        // dialog's constructor and long gone when the box is toggled.
        TVyxEdit* field = password;
        QObject::connect(show, &QCheckBox::toggled, dialog, [field](bool on) { showPasswordInClear(*field, on); });
        // Sends the field's events through the dialog's eventFilter, where EnterRelease watches
        // for Enter.
        field->installEventFilter(dialog);
    }
    // The buttons side by side below the rest.
    void addButtons(QVBoxLayout& layout) const
    {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(20);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        layout.addLayout(buttons);
    }
};

QVBoxLayout* dialogLayout(QDialog* dialog)
{
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 14, 24, 16);
    layout->setSpacing(8);
    return layout;
}

bool isEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Empties a field that held a password; the text's own buffer is wiped first.
void wipeField(TVyxEdit& edit)
{
    // The order matters: QString shares its buffer, so the text is taken first, the field then
    // lets go of it in clear(), and the wipe comes last, when the field no longer shares it.
    QString text = edit.text();
    edit.clear();
    WipeText(text);
}

} // namespace

// Tells whether this event is the release of an Enter key that was also pressed in the same field.
// An Enter pressed in a message box and let go after the box has closed reaches the field as a
// release without a press, and so does not confirm the dialog a second time. It has to be given
// all the field's events, since presses and focus changes update its state even though they return
// false.
bool EnterRelease::released(QObject* field, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Repeated presses are not recorded: a key held down since another window had the focus
        // would otherwise look as if it had been pressed here.
        if (isEnterKey(key->key()) && !key->isAutoRepeat()) {
            pressedIn_ = field;
            key_ = key->key();
        }
        return false;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key held down repeats as releases and presses of its own; only letting go counts.
        if (!isEnterKey(key->key()) || key->isAutoRepeat())
            return false;
        // Both field and key must match, so Return pressed and the keypad's Enter released does
        // not count. The recorded press is dropped either way.
        const bool counts = pressedIn_ == field && key_ == key->key();
        pressedIn_ = nullptr;
        return counts;
    }
    case QEvent::FocusOut:
        // The next key goes elsewhere (another field, another window): a press seen here is over.
        if (pressedIn_ == field)
            pressedIn_ = nullptr;
        return false;
    default:
        return false;
    }
}

// Limits only the kinds of characters and the upper length; whether a password is good enough is
// left to IsStrongPassword when the user confirms.
void SetUpPasswordEdit(TVyxEdit& edit)
{
    edit.SetAutoSetFormat(false);
    edit.SetUseBig5Type(TVyxUseBig5Type::cubNo);
    edit.SetValidSymbols(kPasswordSymbols);
    edit.SetValidTextType(kPasswordTypes);
    edit.SetMaxLength(12);
    edit.SetPasswordChar(QLatin1Char('*'));
    edit.SetImeMode(TImeMode::imDisable);
    edit.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    edit.setMinimumHeight(28);
}

QString WeakPasswordQuestion()
{
    return QStringLiteral(
        "您輸入的密碼強度不足，密碼長度應為8至12碼，且密碼字元組合至少自英文大寫、英文小寫、數字及特殊"
        "符號擇取3類組成，請完成密碼強化，再進行後續作業；\r\n是否進行密碼重設作業?");
}

QString PasswordResetAddress()
{
    return QString::fromUtf8(settings::PasswordResetPageAddress);
}

// Changes nothing in the login itself: the callers keep their dialog open and put the focus back
// in the password field afterwards.
void AskWeakPassword()
{
    if (!AskYesNo(WeakPasswordQuestion()))
        return;
    const QString address = PasswordResetAddress();
    // If the browser cannot be opened, the address is shown so that the user can still go there by
    // hand.
    if (!ui().shellOpen(address))
        ShowError(QStringLiteral("無法開啟網頁：") + address);
}

// ---------------------------------------------------------------------------------------------
// Login method

TfrmCertSelect::TfrmCertSelect(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCertSelect"));
    setWindowTitle(QStringLiteral("登入方式"));
    setFont(FormFont(QStringLiteral("標楷體"), 18));
    lblHeading = heading(QStringLiteral("請 選 擇 登 入 方 式"), this);
    setRed(*lblHeading);
    btnCert = button(QStringLiteral("工商憑證"), "btnCert", this);
    btnAccount = button(QStringLiteral("帳號密碼"), "btnAccount", this);
    btnAgent = button(QStringLiteral("代理事務所帳號密碼"), "btnAgent", this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 16, 40, 20);
    layout->setSpacing(10);
    layout->addWidget(lblHeading, 0, Qt::AlignHCenter);
    for (TGradBtn* b : {btnCert, btnAccount, btnAgent}) {
        b->setMinimumSize(280, 44);
        layout->addWidget(b);
    }
    connect(btnCert, &QPushButton::clicked, this, &TfrmCertSelect::certClick);
    connect(btnAccount, &QPushButton::clicked, this, &TfrmCertSelect::accountClick);
    connect(btnAgent, &QPushButton::clicked, this, &TfrmCertSelect::agentClick);
    adjustSize();
    setFixedSize(sizeHint());
    // Centring works from the window's width and height, so it comes after the size is fixed.
    centreOnScreen(*this);
}

TfrmCertSelect::~TfrmCertSelect()
{
    ForgetPassword();
}

void TfrmCertSelect::ForgetPassword()
{
    WipeText(BANPasswd);
}

// Lets the upload go on only if the number read from the card equals myBAN; an empty card number
// is refused as well whenever myBAN is set.
void TfrmCertSelect::certClick()
{
    CertType = QStringLiteral("2");
    const QString cardBan = GetCardBAN();
    if (cardBan != myBAN) {
        ShowError(
            QStringLiteral("您欲上傳之附件資料（ＢＡＮ）與憑證資料不符\r\n\r\n　　【無　法　執　行　上　傳　作　業】"));
        doUpLoad = false;
    } else {
        doUpLoad = true;
    }
    // Accepted is the result on both paths, so the caller has to look at doUpLoad to learn whether
    // the login succeeded.
    done(QDialog::Accepted);
}

void TfrmCertSelect::accountClick()
{
    CertType = QStringLiteral("1");
    // One account dialog at a time; it stays until the program ends, emptied after each use.
    delete frmCertLogin.data();
    // Given this dialog's parent and not this dialog itself, so it is not destroyed along with the
    // selection dialog.
    frmCertLogin = new TfrmCertLogin(parentWidget());
    // Set before exec; the dialog's showEvent empties the password but leaves the account alone.
    frmCertLogin->edtAccount->setText(myBAN);
    frmCertLogin->exec();
    // Wiped before the assignment, which would only release the old buffer without overwriting it.
    WipeText(BANPasswd);
    // Moves the password out and leaves CertPassWd empty, so there is no second copy to look
    // after. After a cancelled login BANPasswd becomes empty too.
    BANPasswd = std::exchange(frmCertLogin->CertPassWd, QString());
    doUpLoad = frmCertLogin->flgUpload;
    frmCertLogin->ForgetPassword();
    frmCertLogin->hide();
    done(QDialog::Accepted);
}

void TfrmCertSelect::agentClick()
{
    CertType = QStringLiteral("9");
    std::array<QString, 2> login = AccLogin(QStringLiteral("9"));
    // An empty first element is how AccLogin reports that nobody logged in; agentBan and BANPasswd
    // then keep their earlier values.
    if (!login[0].isEmpty()) {
        agentBan = login[0];
        WipeText(BANPasswd);
        BANPasswd = std::exchange(login[1], QString());
        // Nothing reads the settings' copies, so they get none.
        ClearAgentPassword();
        doUpLoad = true;
    } else {
        doUpLoad = false;
    }
    // After a successful login this text has already been moved out and is empty; the call covers
    // the other path.
    WipeText(login[1]);
    done(QDialog::Accepted);
}

// ---------------------------------------------------------------------------------------------
// Account password

TfrmCertLogin::TfrmCertLogin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmCertLogin"));
    setWindowTitle(QStringLiteral("帳號密碼登入"));
    setFont(FormFont(QStringLiteral("標楷體"), 18));
    lblHeading = heading(QStringLiteral("請   輸   入   密   碼"), this);
    const PasswordPart part(this);
    lblRule = part.rule;
    edtPassword = part.password;
    btnOK = part.ok;
    btnCancel = part.cancel;
    chkShow = part.show;
    lblAccount = caption(QStringLiteral("帳   號"), "lblAccount", this);
    lblPassword = caption(QStringLiteral("密   碼"), "lblPassword", this);
    edtAccount = new TVyxEdit(this);
    edtAccount->setObjectName(QStringLiteral("edtAccount"));
    edtAccount->SetAutoSetFormat(false);
    // The account is only shown, not typed: accountClick fills it from myBAN.
    edtAccount->setReadOnly(true);
    edtAccount->setEnabled(false);
    edtAccount->setMinimumHeight(28);

    QVBoxLayout* layout = dialogLayout(this);
    layout->addWidget(lblHeading, 0, Qt::AlignHCenter);
    layout->addWidget(lblRule, 0, Qt::AlignHCenter);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->addWidget(lblAccount, 0, 0);
    grid->addWidget(edtAccount, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    grid->addWidget(chkShow, 2, 1);
    layout->addLayout(grid);
    part.addButtons(*layout);

    connect(btnOK, &QPushButton::clicked, this, &TfrmCertLogin::okClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCertLogin::cancelClick);
    adjustSize();
    // At least 420 wide, with the height left as it is: a hint of 380 x 250 becomes 420 x 250.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

TfrmCertLogin::~TfrmCertLogin()
{
    // The fields are child widgets, deleted only later by the base class destructor, so
    // edtPassword can still be reached here.
    ForgetPassword();
}

void TfrmCertLogin::ForgetPassword()
{
    WipeText(CertPassWd);
    wipeField(*edtPassword);
}

// Puts the dialog in its starting state each time it is shown. With flgUpload false from the
// start, only a successful okClick can report a login.
void TfrmCertLogin::showEvent(QShowEvent* event)
{
    wipeField(*edtPassword);
    flgUpload = false;
    centreOnScreen(*this);
    QDialog::showEvent(event);
    edtPassword->setFocus();
}

void TfrmCertLogin::reject()
{
    // Escape is the close box: nothing until "確定" succeeded or "取消" was pressed.
    if (CanClose)
        QDialog::reject();
}

void TfrmCertLogin::closeEvent(QCloseEvent* event)
{
    if (!CanClose)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

bool TfrmCertLogin::eventFilter(QObject* watched, QEvent* event)
{
    // released() stands before the tests on the button and the text because it has to see presses
    // and focus changes as well. Enter confirms only if the password differs from the account
    // shown above it.
    if (watched == edtPassword && enter_.released(watched, event) && btnOK->isEnabled() &&
        edtPassword->text() != edtAccount->text()) {
        okClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A strong password is moved into CertPassWd and closes the dialog; a weak one is wiped from the
// local copy and the dialog stays open for another try.
void TfrmCertLogin::okClick()
{
    QString password = edtPassword->text();
    if (IsStrongPassword(password)) {
        WipeText(CertPassWd);
        CertPassWd = std::exchange(password, QString());
        flgUpload = true;
        // Set before done(), because reject and closeEvent refuse to close the dialog while it is
        // false.
        CanClose = true;
        done(QDialog::Accepted);
        return;
    }
    WipeText(password);
    AskWeakPassword();
    // The box was about the password, wherever "確定" was pressed from.
    edtPassword->setFocus();
}

void TfrmCertLogin::cancelClick()
{
    // accountClick reads this flag and not the dialog's result code.
    flgUpload = false;
    CanClose = true;
    done(QDialog::Rejected);
}

// ---------------------------------------------------------------------------------------------
// Agent firm

TfrmAccLogin::TfrmAccLogin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAccLogin"));
    setWindowTitle(QStringLiteral("整批申報代理事務所登入作業"));
    setFont(FormFont(QStringLiteral("標楷體"), 18));
    lblHeading = heading(QStringLiteral("請輸入代理事務所統編、密碼"), this);
    const PasswordPart part(this);
    lblRule = part.rule;
    edtPassword = part.password;
    btnOK = part.ok;
    btnCancel = part.cancel;
    chkShow = part.show;
    lblBan = caption(QStringLiteral("代理事務所統編"), "lblBan", this);
    lblPassword = caption(QStringLiteral("密          碼"), "lblPassword", this);
    edtBan = new TVyxEdit(this);
    edtBan->setObjectName(QStringLiteral("edtBan"));
    edtBan->SetAutoSetFormat(false);
    edtBan->SetUseBig5Type(TVyxUseBig5Type::cubNo);
    edtBan->SetValidTextType(VyxTextTypes({ceftNumber}));
    edtBan->SetMaxLength(8);
    edtBan->SetImeMode(TImeMode::imDisable);
    edtBan->setMinimumHeight(28);
    // PasswordPart has already done this for edtPassword; both fields share the one eventFilter.
    edtBan->installEventFilter(this);

    QVBoxLayout* layout = dialogLayout(this);
    layout->addWidget(lblHeading, 0, Qt::AlignHCenter);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->addWidget(lblBan, 0, 0);
    grid->addWidget(edtBan, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    grid->addWidget(lblRule, 2, 0, 1, 2, Qt::AlignHCenter);
    grid->addWidget(chkShow, 3, 1);
    layout->addLayout(grid);
    part.addButtons(*layout);

    // A first threshold only: three characters leave "確定" disabled, four enable it, and okClick
    // still checks the strength. Clearing the field disables the button again.
    connect(edtPassword, &QLineEdit::textChanged, this,
            [this](const QString& text) { btnOK->setEnabled(text.size() >= 4); });
    connect(btnOK, &QPushButton::clicked, this, &TfrmAccLogin::okClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmAccLogin::cancelClick);
    btnOK->setEnabled(false);
    adjustSize();
    setFixedSize(sizeHint().expandedTo(QSize(460, 0)));
}

TfrmAccLogin::~TfrmAccLogin()
{
    // Wipes just the field. The AccLogin globals must survive, since AccLogin destroys the dialog
    // before it collects them.
    wipeField(*edtPassword);
}

void TfrmAccLogin::showEvent(QShowEvent* event)
{
    edtBan->clear();
    wipeField(*edtPassword);
    btnOK->setEnabled(false);
    const bool withPassword = AccLoginKind != QStringLiteral("8");
    // For other kinds the fields and the heading stay as the constructor made them.
    if (AccLoginKind == QStringLiteral("9") || AccLoginKind == QStringLiteral("8")) {
        lblPassword->setVisible(withPassword);
        edtPassword->setVisible(withPassword);
        lblRule->setVisible(withPassword);
        chkShow->setVisible(withPassword);
        const QString heading =
            withPassword ? QStringLiteral("請輸入代理事務所統編、密碼") : QStringLiteral("請輸入代理事務所統編");
        lblHeading->SetCaption(heading);
        lblHeading->setText(heading);
    }
    centreOnScreen(*this);
    QDialog::showEvent(event);
    edtBan->setFocus();
}

bool TfrmAccLogin::eventFilter(QObject* watched, QEvent* event)
{
    // One EnterRelease serves both fields; since it remembers the field of the press, Enter
    // pressed in one and released in the other is ignored. In edtBan the key only moves on to the
    // password.
    if ((watched == edtBan || watched == edtPassword) && enter_.released(watched, event)) {
        if (watched == edtBan) {
            edtPassword->setFocus();
            return true;
        }
        if (watched == edtPassword && btnOK->isEnabled()) {
            okClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAccLogin::acceptLogin(const QString& ban)
{
    // Wipes what an earlier login left, which the assignments below would merely release.
    ClearAccLogin();
    AccLoginBAN = ban;
    AccLoginPassword = edtPassword->text();
    wipeField(*edtPassword);
    done(QDialog::Accepted);
}

void TfrmAccLogin::okClick()
{
    const QString ban = edtBan->text();
    // The number is checked before anything else; on failure the dialog stays open with what was
    // typed.
    if (!IsValidBAN(ban)) {
        ShowError(QStringLiteral("代理事務所統編檢核有誤, 請重新輸入!!"));
        edtBan->setFocus();
        return;
    }
    if (AccLoginKind == QStringLiteral("9")) {
        QString password = edtPassword->text();
        const bool strong = IsStrongPassword(password);
        // Only the verdict is needed from here on, so the local copy goes at once; acceptLogin
        // reads the password from the field again.
        WipeText(password);
        if (strong) {
            acceptLogin(ban);
            return;
        }
        AskWeakPassword();
        edtPassword->setFocus();
    } else if (AccLoginKind == QStringLiteral("8")) {
        ShowInfo(QStringLiteral("請在讀卡機內放入XCA憑證卡片, 放好以後按 ok 進行驗證"));
        QString signature;
        SignTextPromptPIN(QStringLiteral("test"), 0, signature);
        if (!signature.isEmpty()) {
            acceptLogin(ban);
            return;
        }
        ShowError(QStringLiteral("PIN碼錯誤"));
        edtPassword->setFocus();
    }
}

// Ends with Accepted just like a login. What marks the cancel is the emptied globals: AccLogin
// then returns two empty texts, and agentClick takes the empty number as no login.
void TfrmAccLogin::cancelClick()
{
    ClearAccLogin();
    done(QDialog::Accepted);
}

void ClearAccLogin()
{
    WipeText(AccLoginBAN);
    WipeText(AccLoginPassword);
}

// Runs the agent dialog once and returns the number and the password, in that order, or two empty
// texts if the user cancelled or closed it.
std::array<QString, 2> AccLogin(const QString& kind)
{
    std::array<QString, 2> result;
    ClearAccLogin();
    frmAccLogin = new TfrmAccLogin(QApplication::activeWindow());
    // Has to be set before exec, because showEvent chooses the visible fields by it.
    AccLoginKind = kind;
    const bool confirmed = frmAccLogin->exec() == QDialog::Accepted;
    // The result is already in the globals, so the dialog can go first; deleting it also wipes its
    // password field and makes frmAccLogin null.
    delete frmAccLogin.data();
    if (confirmed) {
        // Moves the texts out, leaving the globals empty, so the final ClearAccLogin cannot touch
        // what is returned.
        result[0] = std::exchange(AccLoginBAN, QString());
        result[1] = std::exchange(AccLoginPassword, QString());
    }
    ClearAccLogin();
    return result;
}

} // namespace kalbrin
