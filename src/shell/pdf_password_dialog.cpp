/*
 * Builds and runs the modal dialog that asks for a PDF password, and hands the accepted text to
 * the caller of AskPdfPassword. The check box decides whether both fields hold the offered
 * default, read-only, or are empty for typing; btnLoginClick then applies the same length and
 * equality checks to either. Closing the dialog goes through done(), which empties the fields, so
 * the password outlives them only in result_.
 */
#include "shell/pdf_password_dialog.h"

#include "controls/grad_btn.h"
#include "controls/vyx_controls.h"
#include "platform/secure_wipe.h"
#include "reports/form_fonts.h"
#include "services/message_boxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace kalbrin {

namespace {

// The upper limit is enforced by the fields while typing, the lower one by btnLoginClick when the
// user confirms.
constexpr int kMaxPasswordLength = 10;
constexpr int kMinPasswordLength = 8;
// Shared by the field's setup and the show button's release, so the field returns to the same
// mask.
constexpr QChar kMask = u'*';

// Letters and digits only, at most ten, masked with "*", no input method.
TVyxEdit* passwordEdit(const char* name, QWidget* parent)
{
    auto* edit = new TVyxEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetAutoSetFormat(false);
    edit->SetImeMode(TImeMode::imDisable);
    edit->SetUseBig5Type(TVyxUseBig5Type::cubNo);
    // The restriction to letters and digits rests on this setting; btnLoginClick checks only
    // length and equality.
    edit->SetValidTextType(VyxTextTypes({ceftUpperCase, ceftLowerCase, ceftNumber}));
    edit->SetMaxLength(kMaxPasswordLength);
    edit->SetPasswordChar(kMask);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return edit;
}

// A button that shows the edit's characters while it is held down.
QPushButton* showButton(const char* name, TVyxEdit* edit, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(parent->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    button->setObjectName(QString::fromLatin1(name));
    // Pressing the button leaves the focus, and so the cursor, in the field being typed in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(36);
    // A null character turns the masking off. Qt also emits released when the pointer is dragged
    // off the held button, so the text is masked again then too. With edit as the context object,
    // the connections end when the field is destroyed.
    QObject::connect(button, &QPushButton::pressed, edit, [edit] { edit->SetPasswordChar(QChar()); });
    QObject::connect(button, &QPushButton::released, edit, [edit] { edit->SetPasswordChar(kMask); });
    return button;
}

QLabel* label(const QString& text, const char* name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

TfrmPassWdSetUp::TfrmPassWdSetUp(const QString& defaultPassword, QWidget* parent)
    : QDialog(parent), default_(defaultPassword)
{
    setObjectName(QStringLiteral("frmPassWdSetUp"));
    setWindowTitle(QStringLiteral("密碼設定"));
    setFont(FormFont(QStringLiteral("新細明體"), 16));

    Label1 = label(QStringLiteral("PDF 檔案加密"), "Label1", this);
    QFont heading = font();
    heading.setBold(true);
    Label1->setFont(heading);
    Label1->setAlignment(Qt::AlignCenter);

    PanDefultPW = new QWidget(this);
    PanDefultPW->setObjectName(QStringLiteral("PanDefultPW"));
    Label2 = label(QStringLiteral("使用預設密碼："), "Label2", PanDefultPW);
    cbDefultPW = new QCheckBox(QStringLiteral("是（預設密碼為稅籍編號)"), PanDefultPW);
    cbDefultPW->setObjectName(QStringLiteral("cbDefultPW"));
    auto* panelLayout = new QHBoxLayout(PanDefultPW);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Label2);
    panelLayout->addWidget(cbDefultPW, 1);

    Label4 = label(QStringLiteral("設定密碼："), "Label4", this);
    cedtPasswd = passwordEdit("cedtPasswd", this);
    BitBtn1 = showButton("BitBtn1", cedtPasswd, this);
    Label5 = label(QStringLiteral("請輸入8位以上英文數字"), "Label5", this);
    Label5->setAlignment(Qt::AlignCenter);
    Label3 = label(QStringLiteral("請再次輸入密碼："), "Label3", this);
    cedtConfPasswd = passwordEdit("cedtConfPasswd", this);
    BitBtn2 = showButton("BitBtn2", cedtConfPasswd, this);

    btnLogin = new TGradBtn(QStringLiteral("確定"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    // An Enter that reaches the dialog clicks this button.
    btnLogin->setDefault(true);
    btnCancel = new TGradBtn(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    DressDialogButton(*btnLogin, kDialogActionColours);
    DressDialogButton(*btnCancel, kDialogCloseColours);
    for (TGradBtn* b : {btnLogin, btnCancel}) {
        b->setFont(FormFont(QStringLiteral("標楷體"), 19, true));
        b->setMinimumSize(120, 34);
    }

    auto* fields = new QGridLayout;
    fields->addWidget(Label4, 0, 0, Qt::AlignRight);
    fields->addWidget(cedtPasswd, 0, 1);
    fields->addWidget(BitBtn1, 0, 2);
    fields->addWidget(Label5, 1, 0, 1, 3);
    fields->addWidget(Label3, 2, 0, Qt::AlignRight);
    fields->addWidget(cedtConfPasswd, 2, 1);
    fields->addWidget(BitBtn2, 2, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnLogin);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(Label1);
    layout->addWidget(PanDefultPW);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(cbDefultPW, &QCheckBox::toggled, this, &TfrmPassWdSetUp::cbDefultPWClick);
    connect(btnLogin, &QPushButton::clicked, this, &TfrmPassWdSetUp::btnLoginClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // With an empty default the whole panel is hidden and the box stays unchecked, so the user has
    // to type a password.
    const bool offerDefault = !default_.isEmpty();
    PanDefultPW->setVisible(offerDefault);
    {
        // The click rule runs once for the starting state, whichever it is.
        const QSignalBlocker block(cbDefultPW);
        // setChecked emits toggled only on a change: ticking the box would run the rule, leaving
        // it unticked would not. With the signal blocked, the call below is the single run in both
        // cases.
        cbDefultPW->setChecked(offerDefault);
    }
    cbDefultPWClick();

    // The size has to be final before the move, which centres by rect(). With an available area of
    // 1920 x 1040 at the origin and a dialog of 400 x 300, the position is (959, 519) - (199, 149)
    // = (760, 370).
    adjustSize();
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmPassWdSetUp::~TfrmPassWdSetUp()
{
    WipeText(default_);
    WipeText(result_);
}

// Filling both fields alike lets the default pass the equality check in btnLoginClick. Unticking
// empties them, so the default is not left behind as editable text.
void TfrmPassWdSetUp::cbDefultPWClick()
{
    const bool useDefault = cbDefultPW->isChecked();
    for (TVyxEdit* edit : {cedtPasswd, cedtConfPasswd}) {
        edit->setText(useDefault ? default_ : QString());
        edit->setReadOnly(useDefault);
    }
}

// A failed check shows its message and leaves the dialog open with the fields as they were. Seven
// characters are refused and eight pass, and the default is measured in the same way. The
// comparison is case-sensitive, so "Abc12345" does not match "abc12345".
void TfrmPassWdSetUp::btnLoginClick()
{
    QString password = cedtPasswd->text();
    QString confirmation = cedtConfPasswd->text();
    if (password.size() < kMinPasswordLength) {
        ShowInfo(QStringLiteral("密碼需為8位以上英文數字！"));
        cedtPasswd->setFocus();
    } else if (confirmation != password) {
        ShowInfo(QStringLiteral("兩次輸入的密碼不同，請再次確認！"));
        cedtPasswd->setFocus();
    } else {
        // Stored before accept(), which leads to done(); by the time exec() returns, the fields
        // are empty and result_ is the place to read from.
        result_ = password;
        accept();
    }
    // No branch above returns early, so the local copies are wiped on success and failure alike.
    // An early return added there would skip this.
    WipeText(password);
    WipeText(confirmation);
}

// Accepting, cancelling, Esc and the window's close button all end here, which makes it the one
// place to empty the fields. The check box rule is not run again, so a dialog shown a second time
// would start with empty fields even with the box ticked.
void TfrmPassWdSetUp::done(int r)
{
    // The edits forget what was typed as soon as the dialog closes.
    cedtPasswd->clear();
    cedtConfPasswd->clear();
    QDialog::done(r);
}

// Makes a new dialog for each call. The result of exec() is not needed: result_ is set only on
// acceptance, so giving up returns an empty text. With no active window the dialog simply has no
// parent.
QString AskPdfPassword(const QString& defaultPassword)
{
    TfrmPassWdSetUp dialog(defaultPassword, QApplication::activeWindow());
    dialog.exec();
    return dialog.Password();
}

} // namespace kalbrin
