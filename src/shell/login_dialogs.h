#pragma once

#include "controls/grad_btn.h"
#include "controls/vyx_controls.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>

class QCheckBox;

namespace kalbrin {

// The password field of both password dialogs: at most 12 letters, digits and "!@#$^*()", masked
// with "*", no input method.
void SetUpPasswordEdit(TVyxEdit& edit);
// The weak-password question; on Yes the password-reset page opens in the browser.
void AskWeakPassword();
// The question's text and the reset page's address.
QString WeakPasswordQuestion();
QString PasswordResetAddress();

// Follows the Enter key in a dialog's fields, which act on its release: a release counts only in
// the field that had the key's press. A press that chose a dialog or closed a box elsewhere must
// not act where its release happens to land.
class EnterRelease {
public:
    // True for the release of an Enter whose press went to this field; the field's events pass
    // through here.
    bool released(QObject* field, QEvent* event);

private:
    QPointer<QObject> pressedIn_;
    int key_ = 0;
};

// How the filer logs in: "2" certificate card, "1" account password, "9" agent firm.
class TfrmCertSelect final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCertSelect(QWidget* parent = nullptr);
    ~TfrmCertSelect() override;

    QString CertType;
    bool doUpLoad = false;
    QString myBAN; // set by the caller
    QString agentBan;
    QString BANPasswd;
    QString REK;
    int finalMr = 0;

    // Wipes the password this dialog holds.
    void ForgetPassword();

    TVyxCaption* lblHeading;
    TGradBtn* btnCert;
    TGradBtn* btnAccount;
    TGradBtn* btnAgent;

private:
    void certClick();
    void accountClick();
    void agentClick();
};

// The company's own account: the business number shown, the password asked for.
class TfrmCertLogin final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCertLogin(QWidget* parent = nullptr);
    ~TfrmCertLogin() override;

    QString CertBAN;
    QString CertPassWd; // the accepted password
    bool CanClose = false;
    bool flgUpload = false;

    // Wipes the accepted password and empties the field.
    void ForgetPassword();

    TVyxCaption* lblHeading;
    TVyxCaption* lblRule;
    TVyxCaption* lblAccount;
    TVyxCaption* lblPassword;
    TVyxEdit* edtAccount;
    TVyxEdit* edtPassword;
    TGradBtn* btnOK;
    TGradBtn* btnCancel;
    QCheckBox* chkShow;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void okClick();
    void cancelClick();

    EnterRelease enter_;
};

// The agent firm's business number and password (kind "9"), or its number and a card test ("8").
class TfrmAccLogin final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAccLogin(QWidget* parent = nullptr);
    ~TfrmAccLogin() override;

    TVyxCaption* lblHeading;
    TVyxCaption* lblBan;
    TVyxCaption* lblPassword;
    TVyxCaption* lblRule;
    TVyxEdit* edtBan;
    TVyxEdit* edtPassword;
    TGradBtn* btnOK;
    TGradBtn* btnCancel;
    QCheckBox* chkShow;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void okClick();
    void cancelClick();
    void acceptLogin(const QString& ban);

    EnterRelease enter_;
};

// The login kind AccLogin was given, and the accepted values (empty unless confirmed).
extern QString AccLoginKind;
extern QString AccLoginBAN;
extern QString AccLoginPassword;
// Wipes AccLoginBAN and AccLoginPassword.
void ClearAccLogin();

// Shows the agent dialog for the kind; the account and password when it was confirmed, else two
// empty texts. The globals are handed over, so they hold nothing afterwards.
std::array<QString, 2> AccLogin(const QString& kind);

// The dialogs while they exist; frmCertLogin stays until the program ends (without a password
// once the upload is over).
extern QPointer<TfrmCertSelect> frmCertSelect;
extern QPointer<TfrmCertLogin> frmCertLogin;
extern QPointer<TfrmAccLogin> frmAccLogin;

} // namespace kalbrin
