#pragma once

#include "checks/page_rules.h"
#include "reports/media_forms.h"
#include "reports/pdf_export.h"

#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QPrintDialog;
class QRadioButton;

namespace kalbrin {

class TDirDialog;
class TGradBtn;

// A titled group of option buttons, one of which is chosen.
class TRadioGroup final : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int itemIndex, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const;
    std::function<void()> OnClick;

private:
    QButtonGroup* group_;
};

// The print command: reads a declaration into the page layouts without any check and prints the
// media label and the delivery form, or saves them as PDF files, or shows them in a preview.
class TVerifyPrinter final : public QDialog {
    Q_OBJECT
public:
    explicit TVerifyPrinter(QWidget* parent = nullptr);
    ~TVerifyPrinter() override;

    QString BAN;
    int IntCnt = 0;
    QString sRPTPath;
    // The reports of a combined PDF job, while one runs.
    std::optional<TQRPageList> slQReport;
    bool CheckAllPrint = false;

    TRadioGroup* rgCaseType;
    TRadioGroup* rgPrnType;
    TRadioGroup* rgPrnPage;
    TRadioGroup* rgPdfPassWd;
    QGroupBox* GroupBox1;
    TGradBtn* OpenFileBtn;
    TGradBtn* btn8;
    TGradBtn* btn9;
    TGradBtn* AllPrintBtn;
    TGradBtn* CloseBtn;
    QPrintDialog* PrintDialog1;
    TDirDialog* DirDialog1;

    // The printer a direct print goes to, as PrintDialog1 leaves it.
    QPrinter& Printer() { return printer_; }

    void OpenFileBtnClick();
    // "RptP03A4" the media label, "RptP04A4" the delivery form, "All" both.
    void PreviewPrint(const QString& isPage);
    void RunPrintJob(const QString& isPage);
    // Each outputs one report in the chosen kind: of its own (blnFlg) or as part of "All". False
    // when it failed; the failure was shown.
    bool PrintRptP03A4(bool blnFlg, const QString& pdfPW);
    bool PrintRptP04A4(bool blnFlg, const QString& pdfPW);

    // The pointer-over colours of the gradient buttons and their design colours; no button is
    // bound to them.
    void GradBtnMouseEnter(TGradBtn& button);
    void GradBtnMouseLeave(TGradBtn& button);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setPrintButtons(bool enabled);
    void prnTypeRule();
    void printButtonClick(const QString& isPage);
    void readDeclaration();
    // Outputs a prepared report in the chosen kind; freeReport runs after a preview or a print.
    bool outputReport(TQRMediaForm& report, bool blnFlg, const QString& pdfName, const QString& pdfPW,
                      const std::function<void()>& freeReport);

    TQEL_PAGE120 checker_; // the form's own, never used
    QPrinter printer_;
};

// The media label and the delivery form of the print command: made on first use, freed after a
// preview or a direct print, kept and filled again after a PDF export.
extern std::unique_ptr<TQRP03A4> QRP03A4;
extern std::unique_ptr<TQRP04A4> QRP04A4;

// The dialog made at start-up (owned by its Qt parent).
extern QPointer<TVerifyPrinter> VerifyPrinter;
// The texts the command shows.
QString NoPrinterText();
QString DeliveryFormTitle();

} // namespace kalbrin
