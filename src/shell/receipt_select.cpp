/*
 * Runs the modal dialog in which the user ticks kept receipts and saves them as PDF files,
 * previews them or prints them directly. ShowReceiptSelection sets three globals, fills the list
 * from the receipt folder and then runs the dialog, so the globals must be set before the list is
 * filled and stay unchanged until the dialog closes. The print button gathers the ticked rows,
 * asks for a password if one is wanted, and takes the receipts one by one through a single report
 * object. A receipt that fails is logged and the run goes on to the next; the failed ones are
 * named together at the end.
 */
#include "shell/receipt_select.h"

#include "controls/grad_btn.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "platform/secure_wipe.h"
#include "reports/pdf_export.h"
#include "reports/receipt_report.h"
#include "services/action_log.h"
#include "services/message_boxes.h"
#include "shell/pdf_password_dialog.h"
#include "shell/report_preview.h"
#include "upload/receipt_files.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPrintDialog>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace kalbrin {

// FillReceiltList reads this folder when listing and btnPrintClick reads it again when printing,
// so a change in between would look for the listed items in another folder.
QString ReceiptDir;
QString ReceiptPdfDir;
QString ReceiptMediaType;

namespace {

// Builds a titled box of radio buttons and hands its button group back through the reference
// parameter. A button's id is its position in items, which lets checkedId() serve directly as the
// choice's index; reordering the captions therefore changes what the indexes mean. Object names
// take the same number, as in "rgPrintKind0" for the first choice.
QGroupBox* radioGroup(const char* name, const QString& caption, const QStringList& items, int chosen,
                      QButtonGroup*& group, QWidget* parent)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    group = new QButtonGroup(box);
    auto* layout = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], box);
        button->setObjectName(QString::fromLatin1(name) + QString::number(i));
        button->setChecked(i == chosen);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return box;
}

TGradBtn* button(const char* name, const QString& caption, const QString& hint, const TGradBtnColours& colours,
                 QWidget* parent)
{
    auto* b = new TGradBtn(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    DressDialogButton(*b, colours);
    return b;
}

// mkpath also makes missing parent folders. The exception is caught in btnPrintClick's loop, so a
// folder that cannot be made counts as a failure of the receipt at hand.
void ensurePdfFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw Exception(DelphiFormat(u"無法產生PDF報表檔案存放目錄:%s", {folder}));
}

} // namespace

TfrmRptSelect::TfrmRptSelect(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRptSelect"));
    setWindowTitle(QStringLiteral("列印收執聯"));

    rgPrintKind = radioGroup("rgPrintKind", QStringLiteral("列印方式"),
                             {QStringLiteral("另存PDF檔"), QStringLiteral("預覽列印"), QStringLiteral("直接列印")}, 0,
                             printKinds_, this);
    rgPdfEncrypt = radioGroup("rgPdfEncrypt", QStringLiteral("PDF檔案加密"),
                              {QStringLiteral("加密"), QStringLiteral("不加密")}, 1, pdfEncrypt_, this);
    pnlReceipts = new QLabel(QStringLiteral("公司統一編號+公司名稱選項"), this);
    pnlReceipts->setObjectName(QStringLiteral("pnlReceipts"));
    pnlReceipts->setAlignment(Qt::AlignCenter);
    pnlReceipts->setFrameStyle(QFrame::Panel | QFrame::Raised);
    clbReceipts = new QListWidget(this);
    clbReceipts->setObjectName(QStringLiteral("clbReceipts"));
    clbReceipts->setToolTip(QStringLiteral("點選單筆可進行報表預覽列印；點選多筆可進行批次列印"));
    // Rows are kept sorted by their text, so the order in which items are added does not decide
    // the order of printing.
    clbReceipts->setSortingEnabled(true);
    clbReceipts->setMinimumSize(420, 220);

    btnSelectAll =
        button("btnSelectAll", QStringLiteral("全選"), QStringLiteral("選擇全部紀錄"), kDialogActionColours, this);
    btnClearAll =
        button("btnClearAll", QStringLiteral("取消"), QStringLiteral("清除勾選項目"), kDialogActionColours, this);
    btnPrint = button("btnPrint", QStringLiteral(" 列印"), QStringLiteral("列印網路申報單位明細表"),
                      kDialogActionColours, this);
    btnClose = button("btnClose", QStringLiteral(" 結束"), QString(), kDialogCloseColours, this);

    // The dialog works on printer_ itself, so what the user accepts there is what PaintReport
    // draws on, and it carries over to the next receipt.
    PrintDialog1 = new QPrintDialog(&printer_, this);
    PrintDialog1->setObjectName(QStringLiteral("PrintDialog1"));

    auto* options = new QHBoxLayout;
    options->addWidget(rgPrintKind, 0, Qt::AlignTop);
    options->addWidget(rgPdfEncrypt, 0, Qt::AlignTop);
    options->addStretch();
    auto* buttons = new QHBoxLayout;
    for (TGradBtn* b : {btnSelectAll, btnClearAll, btnPrint, btnClose})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addWidget(pnlReceipts);
    layout->addWidget(clbReceipts, 1);
    layout->addLayout(buttons);

    // idClicked comes from clicks and not from setChecked(), which is why SetPrintKindIndex calls
    // printKindClick itself.
    connect(printKinds_, &QButtonGroup::idClicked, this, [this] { printKindClick(); });
    connect(btnSelectAll, &QPushButton::clicked, this, &TfrmRptSelect::btnSelectAllClick);
    connect(btnClearAll, &QPushButton::clicked, this, &TfrmRptSelect::btnClearAllClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmRptSelect::btnPrintClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    printKindClick();
}

TfrmRptSelect::~TfrmRptSelect() = default;

void TfrmRptSelect::showEvent(QShowEvent* event)
{
    printKindClick();
    // The top left corner goes half the dialog's size up and left of the centre of the usable
    // screen area: a width of 600 puts it 300 pixels left of the centre.
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

void TfrmRptSelect::printKindClick()
{
    // Hiding the box keeps the choice made in it, so that choice returns when the user goes back
    // to saving PDF files.
    rgPdfEncrypt->setVisible(PrintKindIndex() == SavePdf);
}

int TfrmRptSelect::PrintKindIndex() const
{
    return printKinds_->checkedId();
}

void TfrmRptSelect::SetPrintKindIndex(int index)
{
    // The index must be 0, 1 or 2: button() returns null for an unknown id, and the result is used
    // unchecked.
    printKinds_->button(index)->setChecked(true);
    printKindClick();
}

int TfrmRptSelect::PdfEncryptIndex() const
{
    return pdfEncrypt_->checkedId();
}

void TfrmRptSelect::SetPdfEncryptIndex(int index)
{
    pdfEncrypt_->button(index)->setChecked(true);
}

void TfrmRptSelect::FillReceiptList()
{
    clbReceipts->clear();
    for (const QString& item : ReceiptListItems(ReceiptDir))
        AddUniqueItem(item);
}

void TfrmRptSelect::AddUniqueItem(const QString& item)
{
    // Case counts in the comparison, so two texts that differ only in case are both listed.
    if (!clbReceipts->findItems(item, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        return;
    auto* row = new QListWidgetItem(item, clbReceipts);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // The row shows a check box only once it has a check state; the flag alone lets the user
    // change it.
    row->setCheckState(Qt::Unchecked);
}

void TfrmRptSelect::CollectCheckedItems(QStringList& list) const
{
    for (int i = 0; i < clbReceipts->count(); ++i)
        if (clbReceipts->item(i)->checkState() == Qt::Checked)
            list << clbReceipts->item(i)->text();
}

void TfrmRptSelect::btnSelectAllClick()
{
    for (int i = 0; i < clbReceipts->count(); ++i)
        clbReceipts->item(i)->setCheckState(Qt::Checked);
}

void TfrmRptSelect::btnClearAllClick()
{
    for (int i = 0; i < clbReceipts->count(); ++i)
        clbReceipts->item(i)->setCheckState(Qt::Unchecked);
}

void TfrmRptSelect::btnPrintClick()
{
    QStringList items;
    CollectCheckedItems(items);
    if (items.isEmpty())
        return;
    QString password;
    // Wipes the password however the function is left, including the early return below.
    auto wipe = qScopeGuard([&password] { WipeText(password); });
    // isVisibleTo asks whether the box would show if the dialog did, so the test also holds while
    // the dialog itself is not on screen. An encryption choice left in the hidden box is ignored
    // for previews and direct prints. An empty password ends the run before any receipt is read.
    if (rgPdfEncrypt->isVisibleTo(this) && PdfEncryptIndex() == 0) {
        password = AskPdfPassword(QString());
        if (password.isEmpty())
            return;
    }
    // Working folders a killed run left go before this run makes its own.
    privatefiles::SweepUnlockedFolders(appPaths().programDir + QStringLiteral("Temp"), ReceiptWorkPrefix());
    const int kind = PrintKindIndex();
    QStringList failed;
    {
        // One report serves the whole run, and the enclosing block destroys it before the error
        // box opens.
        TQRP05A4 report;
        for (const QString& item : items) {
            // The try stands inside the loop so that one bad receipt does not stop those after it.
            try {
                const QStringList f = ReadReceiptFields(ReceiptDir, item, report.WorkFolder());
                // The fields are not passed in their stored order, and indexes up to f[9] are
                // read, so the list must hold at least ten entries.
                report.SetHeading(f[5], f[6], f[7], f[4], f[2], f[3], f[1], f[0], ReceiptMediaType, f[8], f[9]);
                if (kind == SavePdf) {
                    ensurePdfFolder(ReceiptPdfDir);
                    report.Prepare();
                    // Each receipt of the run, and each of an earlier run, keeps its own file: the
                    // name holds only the business number, which one company's receipts share.
                    QRPrinterToPdf(report.QRPrinter(), FreeReceiptPdfPath(ReceiptPdfDir, f[0], ReceiptMediaType),
                                   password, 1);
                } else if (kind == Preview) {
                    report.Prepare();
                    PreviewReport(report.QRPrinter(), this);
                } else {
                    // The printer dialog opens for each receipt, ahead of Prepare(), so a
                    // cancelled one is not prepared. Cancelling leaves the loop without marking
                    // anything as failed, yet earlier failures are still reported.
                    if (PrintDialog1->exec() != QDialog::Accepted)
                        break; // the rest of the run is not printed
                    report.Prepare();
                    PaintReport(report.QRPrinter(), printer_);
                }
            } catch (const Exception& e) {
                WriteActionLog(QStringLiteral("收執聯無法列印: ") + item + QStringLiteral(" ") + e.message());
                failed << item;
            } catch (const std::exception& e) {
                // what() gives plain bytes, read here in the system's local encoding, while the
                // program's own Exception above supplies its text as a QString.
                WriteActionLog(QStringLiteral("收執聯無法列印: ") + item + QStringLiteral(" ") +
                               QString::fromLocal8Bit(e.what()));
                failed << item;
            }
        }
    }
    // Said once, at the end: the others were printed.
    if (!failed.isEmpty())
        ShowError(QStringLiteral("以下收執聯檔案無法讀取或列印:\r\n") + failed.join(QStringLiteral("\r\n")));
}

void ShowReceiptSelection(const QString& mediaType)
{
    ReceiptMediaType = mediaType;
    ReceiptDir = ReceiptFormFolder(mediaType);
    ReceiptPdfDir = ReceiptPdfFolder(mediaType);
    // The unique_ptr frees the dialog as soon as this function ends, rather than leaving it to the
    // parent window, which may live much longer or be null.
    auto dialog = std::make_unique<TfrmRptSelect>(QApplication::activeWindow());
    dialog->FillReceiptList();
    dialog->exec();
}

} // namespace kalbrin
