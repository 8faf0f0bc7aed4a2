#pragma once

#include <QDialog>
#include <QPrinter>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QListWidget;
class QPrintDialog;

namespace kalbrin {

class TGradBtn;

// The receipts of this command: the folder they are read from, the folder of their PDF files and
// the form code given to ShowReceiptSelection.
extern QString ReceiptDir;
extern QString ReceiptPdfDir;
extern QString ReceiptMediaType;

// Lists the kept receipts of the data year and prints, previews or saves as PDF files those the
// user ticks.
class TfrmRptSelect final : public QDialog {
    Q_OBJECT
public:
    // The choices of "列印方式".
    enum PrintKind { SavePdf = 0, Preview = 1, DirectPrint = 2 };

    explicit TfrmRptSelect(QWidget* parent = nullptr);
    ~TfrmRptSelect() override;

    // Lists the receipts of ReceiptDir.
    void FillReceiptList();
    // Adds the item unless an equal one is listed.
    void AddUniqueItem(const QString& item);
    // Appends the ticked items, in list order.
    void CollectCheckedItems(QStringList& list) const;

    int PrintKindIndex() const;
    void SetPrintKindIndex(int index);
    // 0 "加密", 1 "不加密".
    int PdfEncryptIndex() const;
    void SetPdfEncryptIndex(int index);

    // The printer a direct print goes to, as PrintDialog1 leaves it.
    QPrinter& Printer() { return printer_; }

    void btnSelectAllClick();
    void btnClearAllClick();
    void btnPrintClick();

    QGroupBox* rgPrintKind;
    QGroupBox* rgPdfEncrypt;
    QLabel* pnlReceipts;
    QListWidget* clbReceipts;
    TGradBtn* btnSelectAll;
    TGradBtn* btnClearAll;
    TGradBtn* btnPrint;
    TGradBtn* btnClose;
    QPrintDialog* PrintDialog1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void printKindClick();

    QButtonGroup* printKinds_;
    QButtonGroup* pdfEncrypt_;
    QPrinter printer_{QPrinter::HighResolution};
};

// Sets the globals for the form code ("A01"), then shows the dialog with its list filled, modally,
// and frees it.
void ShowReceiptSelection(const QString& mediaType);

} // namespace kalbrin
