/*
 * Asks for the card PIN in a frameless modal box and passes it to the card client through two
 * callbacks. InstallInputPinPrompt registers them: one builds a fresh TfmInputPIN per request, the
 * other turns the wait cursor on and off. Within the dialog a confirmed PIN moves from the field
 * to pin_, and takePin then moves it to the caller; cancelling wipes pin_ and empties the field.
 * The language has to be set before exec, because showEvent reads it.
 */
#include "shell/input_pin_dialog.h"

#include "platform/secure_wipe.h"
#include "upload/card_client.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kalbrin {

TfmInputPIN::TfmInputPIN(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmInputPIN"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    lblPIN = new QLabel(QStringLiteral("請輸入 PIN 碼："), this);
    lblPIN->setObjectName(QStringLiteral("lblPIN"));
    edtPIN = new QLineEdit(this);
    edtPIN->setObjectName(QStringLiteral("edtPIN"));
    edtPIN->setEchoMode(QLineEdit::Password);
    // 42 is the code of the asterisk, fixed here so the mask does not vary with the platform
    // style.
    edtPIN->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    edtPIN->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtPIN->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    btnOK = new QPushButton(QStringLiteral("確定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter in the PIN field is "確定", whichever button has the focus.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    auto* row = new QHBoxLayout;
    row->addWidget(lblPIN);
    row->addWidget(edtPIN, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(edtPIN, &QLineEdit::returnPressed, this, &TfmInputPIN::okClick);
    connect(btnOK, &QPushButton::clicked, this, &TfmInputPIN::okClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfmInputPIN::reject);
}

TfmInputPIN::~TfmInputPIN()
{
    WipeText(pin_);
}

QString TfmInputPIN::takePin()
{
    // Moving the string out leaves pin_ empty, so a second call returns an empty PIN.
    return std::exchange(pin_, QString());
}

void TfmInputPIN::showEvent(QShowEvent* event)
{
    if (piLanguage == 1) {
        lblPIN->setText(QStringLiteral("Enter PIN："));
        btnOK->setText(QStringLiteral("Confirm"));
        btnCancel->setText(QStringLiteral("Cancel"));
    }
    // The new texts change the widths, so the size is settled before the centring below uses
    // rect().
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    edtPIN->setFocus();
}

void TfmInputPIN::okClick()
{
    // The old PIN is wiped before the assignment, which would otherwise let go of its buffer. An
    // empty field is accepted as it is.
    WipeText(pin_);
    pin_ = edtPIN->text();
    edtPIN->clear();
    accept();
}

void TfmInputPIN::reject()
{
    WipeText(pin_);
    edtPIN->clear();
    QDialog::reject();
}

void InstallInputPinPrompt()
{
    SetCardPinPrompt({[](int language, QString& pin) {
                          TfmInputPIN dialog;
                          dialog.piLanguage = language;
                          const bool confirmed = dialog.exec() == QDialog::Accepted;
                          // After a cancel this overwrites pin with an empty string, and the
                          // result is false.
                          pin = dialog.takePin();
                          return confirmed;
                      },
                      [](bool busy) {
                          // Qt stacks override cursors, so a busy call needs one matching idle
                          // call to bring the old cursor back.
                          if (busy)
                              QGuiApplication::setOverrideCursor(Qt::WaitCursor);
                          else if (QGuiApplication::overrideCursor())
                              QGuiApplication::restoreOverrideCursor();
                      }});
}

} // namespace kalbrin
