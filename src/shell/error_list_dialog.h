#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QPushButton;

namespace kalbrin {

class PlainTextView;

// The error list of a failed check: a heading block, the errors, and a closing block; printed or
// saved as a text file from here.
class TfrmErrorDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmErrorDialog(QWidget* parent = nullptr);

    // Fills the dialog and shows it modally. kind "1": data format errors, any other: data content.
    void ShowErrorList(const QString& text, const QString& kind, int count);
    // The heading and closing blocks for the kind and count of the current ShowErrorList call,
    // appended to S.
    void BuildErrListHeader(QString& S) const;
    void BuildErrListFooter(QString& S) const;
    // The whole text ShowErrorList puts in the box (without showing anything).
    QString ComposeErrorList(const QString& text, const QString& kind, int count);

    // The company's business number the list is about.
    QString MainBAN;
    int ErrTitleCnt = 0;

    PlainTextView* Memo1;
    QPushButton* BitBtn1; // print
    QPushButton* BitBtn3; // save
    QPushButton* BitBtn2; // close

    // Saves the box's lines to a file in code page 950, each ended by CR LF; false when it cannot.
    bool SaveLines(const QString& path) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void printClick();
    void saveClick();

    QString kind_;
    int count_ = 0;
};

// The separator line of the error list.
QString ErrListSeparator();

extern QPointer<TfrmErrorDialog> frmErrorDialog;

} // namespace kalbrin
