#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kalbrin {

// Asks for the card's PIN: no caption, no close box, always on top, centred on the screen. It
// ends through its two buttons (Escape counts as "取消").
class TfmInputPIN final : public QDialog {
    Q_OBJECT
public:
    explicit TfmInputPIN(QWidget* parent = nullptr);
    ~TfmInputPIN() override;
    // 0 Chinese, 1 English; read when the dialog is shown.
    int piLanguage = 0;
    // Hands over the PIN typed (the dialog keeps no copy); empty after "取消".
    QString takePin();

    QLabel* lblPIN;
    QLineEdit* edtPIN;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void okClick();
    QString pin_;
};

// Installs the dialog as the card's PIN prompt, with the wait cursor around each signing.
void InstallInputPinPrompt();

} // namespace kalbrin
