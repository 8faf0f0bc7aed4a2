#pragma once

#include "controls/grad_btn.h"
#include "controls/vyx_bit_btn.h"
#include "controls/vyx_controls.h"

#include "platform/ui.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QSpacerItem;

namespace kalbrin {

class PlainTextView;

// Kind dialog: settlement ("1"), final settlement ("2") or cancel ("0").
class TfrmVerifyTypeChoose final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVerifyTypeChoose(QWidget* parent = nullptr);
    // The choice; "0" until a button is pressed, so closing the dialog otherwise counts as cancel.
    QString Choice = QStringLiteral("0");

    QLabel* Label1;
    QPushButton* btnSettlement;
    QPushButton* btnFinal;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose(const QString& kind);
};

// Shows the kind dialog modally and leaves the choice in VerifyType; returns it as well.
QString ShowVerifyTypeChoose();

// Asks for the tax registration number with which an encrypted declaration is decrypted.
class TfrmGetRek final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGetRek(QWidget* parent = nullptr);
    // The number entered (set by "確定"). The caller clears it with ClearRekNo once it has been used.
    QString RekNo;
    // Forgets the number: RekNo and the edit box.
    void ClearRekNo();

    QLabel* Label1;
    TVyxEdit* Rek;
    TGradBtn* btnOK;
    TGradBtn* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void okClick();
    void cancelClick();
};

// The number box's input filter: ASCII letters, digits and punctuation; full-width forms are taken
// to half width first, anything else is dropped. caret follows the kept characters.
QString FilterRekText(const QString& text, int& caret);

// The message board that shows the definition check's findings.
class TfrmMsgDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsgDialog(QWidget* parent = nullptr);
    // Cuts every line of a text into pieces of CharPerLine characters joined by CR LF.
    static QString shrinkString(const QString& originalStr, int CharPerLine);

    PlainTextView* RichEdit1;
    QPushButton* btnClose;
};

// Creates the message board on first use, shows the text in it modally.
void ShowMsgBoard(const QString& text);

// Confirmation dialog at the end of an error-free check.
class TfrmConfMsg final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfMsg(QWidget* parent = nullptr);
    QString ConfMsg;
    QString confMediaTp;
    QString confVerifyTp;
    int ConfType = 0; // 0 close, 1 upload, 2 print the verification notice

    TVyxLabel* clabMsg;
    TGradBtn* btnUpload;
    TGradBtn* btnNotice;
    TGradBtn* btnClose;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose(int type);
    QSpacerItem* lead_; // room left of the close button when it stands alone
};

// Shows the confirmation dialog for the text, media type and kind; returns the choice.
int ShowConfMsg(const QString& text, const QString& mediaType, const QString& verifyType);

// The modeless wait dialog shown around long steps.
class TfrmWait final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWait(QWidget* parent = nullptr);

    QWidget* Animate1;
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    TVyxBitBtn* btnCancel; // shown only over work that can be broken off (RunWithWaitForm)
    // The user answered Yes to "是否中斷目前作業？".
    bool Interrupted = false;
    // Set while work that can be broken off runs behind the dialog: closing it then asks as the
    // cancel button does.
    bool Breakable = false;

    void startAnimation();
    void stopAnimation();

protected:
    void reject() override;

private:
    void cancelClick();
};

// The start-up dialogs of this unit, reached through these globals once CreateVerifyDialogs has run.
// Each dialog is owned by its Qt parent; a pointer reads null once its dialog is gone.
extern QPointer<TfrmGetRek> frmGetRek;
extern QPointer<TfrmWait> frmWait;
extern QPointer<TfrmMsgDialog> frmMsgDialog;

// Creates frmGetRek and frmWait (owner: the given window); FreeVerifyDialogs frees all three globals.
void CreateVerifyDialogs(QWidget* owner);
void FreeVerifyDialogs();
// frmGetRek, created when it does not exist yet.
TfrmGetRek& EnsureGetRek();
// Puts a new wait dialog in frmWait, replacing (and freeing) the one there.
TfrmWait& NewWaitForm();

void ShowWaitForm(const QString& message);
void CloseWaitForm();

// Runs work in a thread of its own behind a modal wait dialog of its own, which shows the work's
// progress (its bar and text) and its cancel button, while every window goes on being drawn.
// Returns once the work has ended: false when the user broke it off, true otherwise; what the
// work raised is raised here. The window layer's Ui::runWork.
bool RunWithWaitForm(const std::function<void(WorkProgress&)>& work);

} // namespace kalbrin
