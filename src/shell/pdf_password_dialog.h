#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace kalbrin {

class TGradBtn;
class TVyxEdit;

// Asks for the password of a PDF file: 8 to 10 letters and digits, typed twice alike.
class TfrmPassWdSetUp final : public QDialog {
    Q_OBJECT
public:
    // A non-empty default is offered (checked) in place of typing one.
    explicit TfrmPassWdSetUp(const QString& defaultPassword, QWidget* parent = nullptr);
    ~TfrmPassWdSetUp() override;

    // The accepted password; empty until the dialog is accepted.
    QString Password() const { return result_; }

    QLabel* Label1;
    QWidget* PanDefultPW;
    QLabel* Label2;
    QCheckBox* cbDefultPW;
    QLabel* Label4;
    TVyxEdit* cedtPasswd;
    QPushButton* BitBtn1;
    QLabel* Label5;
    QLabel* Label3;
    TVyxEdit* cedtConfPasswd;
    QPushButton* BitBtn2;
    TGradBtn* btnLogin;
    TGradBtn* btnCancel;

protected:
    void done(int r) override;

private:
    void cbDefultPWClick();
    void btnLoginClick();

    QString default_;
    QString result_;
};

// Shows the dialog modally; the accepted password, or empty when the user gave up.
QString AskPdfPassword(const QString& defaultPassword);

} // namespace kalbrin
