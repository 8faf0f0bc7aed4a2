/*
 * Reads one declaration the user picks and puts out two forms made from it, a label and a delivery
 * form, as PDF, preview or print. readDeclaration makes a private working copy, decrypts it when
 * needed, loads it into the shared data module and only then enables the print buttons. Those lead
 * through printButtonClick, PreviewPrint and RunPrintJob to the two PrintRpt methods, which leave
 * the common steps to guardedOutput and the destination to outputReport. BAN, IntCnt and the
 * module's records carry the state from reading to printing, so a successful read has to come
 * first.
 */
#include "shell/verify_printer.h"

#include "checks/field_separator.h"
#include "checks/page_data_module.h"
#include "checks/page_helpers.h"
#include "checks/verify_pipeline.h"
#include "controls/dir_dialog.h"
#include "controls/grad_btn.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "platform/secure_wipe.h"
#include "platform/text_files.h"
#include "platform/ui.h"
#include "records/struct_field.h"
#include "records/struct_file.h"
#include "records/struct_record.h"
#include "reports/form_fonts.h"
#include "services/file_services.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "shell/pdf_password_dialog.h"
#include "shell/report_preview.h"
#include "shell/verify_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

namespace kalbrin {

// guardedOutput makes each report on first use. The list for a combined PDF holds pointers into
// these objects, so neither may be reset before that file is written.
std::unique_ptr<TQRP03A4> QRP03A4;
std::unique_ptr<TQRP04A4> QRP04A4;
QPointer<TVerifyPrinter> VerifyPrinter;

namespace {

// The values are the positions of the items in rgPrnType, so reordering those items means changing
// these numbers as well.
enum PrnType { PdfFile = 0, Preview = 1, DirectPrint = 2 };

const QString kLabel = QStringLiteral("RptP03A4");
const QString kDeliveryForm = QStringLiteral("RptP04A4");
const QString kAll = QStringLiteral("All");

struct Palette {
    TColor hilite, shadow;
    int frame;
    TColor begin, end;
};
constexpr Palette kOpenPalette{rgb(206, 206, 255), rgb(0, 0, 160), 2, rgb(0, 0, 255), rgb(196, 196, 255)};
constexpr Palette kClosePalette{rgb(128, 255, 128), rgb(0, 128, 0), 2, rgb(0, 196, 0), rgb(176, 249, 179)};
constexpr Palette kPrintPalette{rgb(0, 255, 255), rgb(0, 0, 160), 2, rgb(0, 128, 255), rgb(202, 255, 255)};
constexpr Palette kHoverPalette{rgb(255, 255, 0), rgb(128, 0, 64), 2, rgb(255, 128, 64), rgb(255, 255, 128)};

void applyPalette(TGradBtn& b, const Palette& p)
{
    b.SetBtnHiliteClr(p.hilite);
    b.SetBtnShadowClr(p.shadow);
    b.SetBtnFrameSize(p.frame);
    b.SetBeginColor(p.begin);
    b.SetEndColor(p.end);
}

TGradBtn* gradButton(const char* name, const QString& caption, const Palette& palette, QWidget* parent)
{
    auto* b = new TGradBtn(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(460, 36);
    applyPalette(*b, palette);
    return b;
}

// True when a line of the file has the key as its second "|" field (a detail card's serial).
bool hasKeyLine(const QString& fileName, const QString& key)
{
    // In "x|0000001|y" the second field is "0000001", and a match has to be exact. A line without
    // a "|" yields an empty field and so never matches a key that has text.
    for (const QString& line : TextToLines(DecodeText(ReadFileBytes(fileName), TextEncoding::Utf8)))
        if (line.section(u'|', 1, 1) == key)
            return true;
    return false;
}

void showFailure(const std::exception& error)
{
    // The program's own exceptions carry their text as a QString, which is shown unchanged; for
    // others the text of what() is read as UTF-8.
    const auto* own = dynamic_cast<const Exception*>(&error);
    ShowError(own ? own->message() : QString::fromUtf8(error.what()));
}

// One report's output: its button is disabled meanwhile and enabled again however it ends; the
// report is made on first use, filled, prepared and put out. False, after showing why, when any
// of it failed. `gather` runs before the report is made.
template <class Report>
bool guardedOutput(TGradBtn& button, std::unique_ptr<Report>& report, const std::function<void(Report&)>& fill,
                   const std::function<bool(Report&)>& output, const std::function<void()>& gather = {})
{
    // Disabling the button and handling events before the work starts lets the change be drawn and
    // keeps a second click from starting the same report again.
    button.setEnabled(false);
    ui().processEvents();
    auto enable = qScopeGuard([&button] {
        button.setEnabled(true);
        ui().processEvents();
    });
    try {
        // Runs inside the try block, so a field that cannot be read is reported like any other
        // failure and no report is made for it.
        if (gather)
            gather();
        if (!report)
            report = std::make_unique<Report>();
        ui().processEvents();
        fill(*report);
        // Prepare needs the headings that fill has just set, and output needs the pages that
        // Prepare makes, so the three steps cannot change places.
        report->Prepare();
        return output(*report);
    } catch (const std::exception& e) {
        // The report object is kept after a failure; the next attempt fills and prepares it again.
        showFailure(e);
    }
    return false;
}

} // namespace

QString NoPrinterText()
{
    return QStringLiteral("【您的電腦目前沒有任何印表機之作業環境，無法執行列印作業】");
}

QString DeliveryFormTitle()
{
    return QStringLiteral("公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報表");
}

// ---------------------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int itemIndex, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setObjectName(QStringLiteral("item%1").arg(i));
        // Each button's id is its position in items, which is what lets ItemIndex return checkedId
        // directly. With nothing checked the result is -1.
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    SetItemIndex(itemIndex);
    // idClicked comes from clicks and not from setChecked, so SetItemIndex does not call OnClick.
    // The handler is tested at the time of the click, so it may be assigned after construction.
    connect(group_, &QButtonGroup::idClicked, this, [this](int) {
        if (OnClick)
            OnClick();
    });
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // An index without a button changes nothing, and the earlier selection stays.
    if (QAbstractButton* b = group_->button(index))
        b->setChecked(true);
}

// Null when no button has this index.
QRadioButton* TRadioGroup::Item(int index) const
{
    return static_cast<QRadioButton*>(group_->button(index));
}

// ---------------------------------------------------------------------------------------------

TVerifyPrinter::TVerifyPrinter(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      printer_(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("VerifyPrinter"));
    setWindowTitle(QStringLiteral("營利事業所得稅結(決)算審核作業【媒體申報列印】報表列印"));
    setFont(FormFont(QStringLiteral("標楷體"), 16));

    rgCaseType =
        new TRadioGroup(QStringLiteral("列印選項"), {QStringLiteral("結算案件"), QStringLiteral("決算案件")}, 0, this);
    rgCaseType->setObjectName(QStringLiteral("rgCaseType"));
    rgPrnType =
        new TRadioGroup(QStringLiteral("列印方式"),
                        {QStringLiteral("另存PDF檔"), QStringLiteral("預覽列印"), QStringLiteral("直接列印")}, 0, this);
    rgPrnType->setObjectName(QStringLiteral("rgPrnType"));
    rgPrnPage =
        new TRadioGroup(QStringLiteral("列印份數"), {QStringLiteral("一式一份"), QStringLiteral("一式二份")}, 0, this);
    rgPrnPage->setObjectName(QStringLiteral("rgPrnPage"));
    rgPrnPage->hide();
    rgPdfPassWd =
        new TRadioGroup(QStringLiteral("PDF檔案加密"), {QStringLiteral("加密"), QStringLiteral("不加密")}, 1, this);
    rgPdfPassWd->setObjectName(QStringLiteral("rgPdfPassWd"));
    rgPdfPassWd->hide();
    GroupBox1 = new QGroupBox(QStringLiteral("列印規格"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    {
        auto* layout = new QVBoxLayout(GroupBox1);
        auto* a4 = new QRadioButton(QStringLiteral("Ａ４紙張格式"), GroupBox1);
        a4->setChecked(true);
        layout->addWidget(a4);
        layout->addWidget(new QRadioButton(QStringLiteral("Ｂ４紙張格式"), GroupBox1));
    }
    GroupBox1->hide();

    OpenFileBtn = gradButton("OpenFileBtn", QStringLiteral("　 讀　　　　　　　　　　檔"), kOpenPalette, this);
    btn8 = gradButton("btn8", QStringLiteral(" 媒         體         外         標         籤"), kPrintPalette, this);
    btn9 = gradButton("btn9", QStringLiteral("  媒     體     檔     案     遞     送     單"), kPrintPalette, this);
    AllPrintBtn = gradButton("AllPrintBtn", QStringLiteral("　　 全　　　　部　　　　列　　　　印 &AllPrint"),
                             kPrintPalette, this);
    CloseBtn = gradButton("CloseBtn", QStringLiteral("　 結　　　　　　　　　　束 &Close"), kClosePalette, this);
    // Nothing can be printed until a declaration has been read; readDeclaration turns the buttons
    // on.
    setPrintButtons(false);

    PrintDialog1 = new QPrintDialog(&printer_, this);
    PrintDialog1->setObjectName(QStringLiteral("PrintDialog1"));
    DirDialog1 = new TDirDialog(this);
    DirDialog1->SetTitle(QStringLiteral("選擇存放００１檔目錄名稱"));

    auto* options = new QHBoxLayout;
    options->addWidget(rgCaseType);
    options->addWidget(rgPrnType);
    options->addWidget(rgPrnPage);
    options->addWidget(rgPdfPassWd);
    options->addWidget(GroupBox1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    for (TGradBtn* b : {OpenFileBtn, btn8, btn9, AllPrintBtn, CloseBtn})
        layout->addWidget(b);
    // Makes the dialog follow its content, so it grows and shrinks when prnTypeRule shows or hides
    // an option group.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    rgPrnType->OnClick = [this] { prnTypeRule(); };
    connect(OpenFileBtn, &QPushButton::clicked, this, [this] { OpenFileBtnClick(); });
    connect(btn8, &QPushButton::clicked, this, [this] { printButtonClick(kLabel); });
    connect(btn9, &QPushButton::clicked, this, [this] { printButtonClick(kDeliveryForm); });
    connect(AllPrintBtn, &QPushButton::clicked, this, [this] { printButtonClick(kAll); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
}

// The reports are globals and would otherwise live on until the program's static objects are
// destroyed.
TVerifyPrinter::~TVerifyPrinter()
{
    QRP03A4.reset();
    QRP04A4.reset();
}

// Showing the dialog again starts over: the print buttons stay off until a file is read, even if
// one was read before.
void TVerifyPrinter::showEvent(QShowEvent* event)
{
    CheckAllPrint = false;
    setPrintButtons(false);
    prnTypeRule();
    QDialog::showEvent(event);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TVerifyPrinter::setPrintButtons(bool enabled)
{
    for (TGradBtn* b : {btn8, btn9, AllPrintBtn})
        b->setEnabled(enabled);
}

// Printing offers the number of copies, PDF offers encryption, and preview offers neither. The
// visibility counts for more than looks: RunPrintJob asks for a password only while the encryption
// group is visible.
void TVerifyPrinter::prnTypeRule()
{
    rgPrnPage->setVisible(rgPrnType->ItemIndex() == DirectPrint);
    rgPdfPassWd->setVisible(rgPrnType->ItemIndex() == PdfFile);
}

void TVerifyPrinter::GradBtnMouseEnter(TGradBtn& button)
{
    applyPalette(button, kHoverPalette);
}

// Finds the button's normal colours by its identity, so a button with a palette of its own needs a
// case here as well.
void TVerifyPrinter::GradBtnMouseLeave(TGradBtn& button)
{
    applyPalette(button, &button == OpenFileBtn ? kOpenPalette : &button == CloseBtn ? kClosePalette : kPrintPalette);
}

// ---------------------------------------------------------------------------------------------
// Reading a declaration

void TVerifyPrinter::OpenFileBtnClick()
{
    try {
        readDeclaration();
    } catch (const std::exception& e) {
        showFailure(e);
    }
}

void TVerifyPrinter::readDeclaration()
{
    TdmAllPages& m = *dmAllPages;
    // The earlier file is closed and the buttons go off before anything is asked, so a cancelled
    // choice or a failed read leaves nothing to print.
    m.sfA01()->Close();
    setPrintButtons(false);

    Ui::FileDialog open;
    open.directory = appPaths().parentDir;
    open.filters = {QStringLiteral("*.A01 (*.A01)"), QStringLiteral("*.* (*)")};
    const QString picked = ui().getOpenFileName(open);
    if (picked.isEmpty())
        return;
    // The number is taken from the file's name, not from its contents, and later becomes part of
    // the PDF names.
    BAN = CutAtFirstDot(QFileInfo(picked).fileName());
    TfrmGetRek& getRek = EnsureGetRek();

    // The data module is shared, so the error state left by an earlier run is reset before this
    // file is loaded.
    m.FatalErrorMessage.clear();
    m.FatalErrorCount = 0;
    m.FatalError = false;
    m.FMainBAN = BAN;

    // The working copy lives in a private folder of its own below the program's Temp folder,
    // removed with everything in it however the read ends.
    SweepLeftWorkFolders();
    privatefiles::LockedFolder work(WorkFolderParent(), WorkFolderPrefix());
    const QString copy =
        work.path() + QStringLiteral("QELA") + QString::number(QRandomGenerator::global()->bounded(100000));
    // Declared after the work folder, so it runs before the folder goes: the data file is closed
    // and its name dropped while the file still exists.
    auto closeFile = qScopeGuard([&m] {
        m.sfA01()->Close();
        m.sfA01()->SetDataFileName(QString());
    });

    // A file that passes this test is copied as it stands. Any other is taken as encrypted, and
    // the user is asked for the registration number to decrypt it with.
    if (CheckMediaFileBAN(picked, BAN)) {
        privatefiles::copyIntoPrivateFile(picked, copy);
    } else {
        // Set up before the dialog opens, so the number is forgotten after a cancel, after a
        // failed decryption and after success alike.
        auto forget = qScopeGuard([&getRek] { getRek.ClearRekNo(); });
        if (getRek.exec() != QDialog::Accepted)
            return;
        // Building the string from pointer and length gives it a buffer of its own. A plain copy
        // would share its characters with RekNo, and wiping would then not act on this copy alone.
        QString number(getRek.RekNo.constData(), getRek.RekNo.size());
        auto wipe = qScopeGuard([&number] { WipeText(number); });
        m.Decrypt001(copy, picked, number);
    }

    // A declaration without detail cards has no record to count.
    const bool hasDetails = hasKeyLine(copy, QStringLiteral("0000001"));
    IntCnt = TruncateAfterKey(copy, QStringLiteral("0000001"));
    if (!hasDetails)
        IntCnt = 0;
    InsertFieldSeparator(copy);
    // The copy gets its field separators before the data module is pointed at it, and the records
    // of the previous declaration are cleared before Execute loads the new ones.
    m.sfA01()->SetDataFileName(copy);
    m.Clear();
    m.sfA01()->Execute();
    // Comes last, so an exception in any step above leaves the print buttons disabled.
    setPrintButtons(true);
}

// ---------------------------------------------------------------------------------------------
// Printing

void TVerifyPrinter::printButtonClick(const QString& isPage)
{
    // Our pages draw themselves, so a PDF file needs no printer; preview and print do.
    if (rgPrnType->ItemIndex() != PdfFile && ui().printerNames().isEmpty()) {
        ShowError(NoPrinterText());
        return;
    }
    try {
        PreviewPrint(isPage);
    } catch (const std::exception& e) {
        showFailure(e);
    }
}

void TVerifyPrinter::PreviewPrint(const QString& isPage)
{
    // With DataYear "114" the path ends in "PDF/114/A01/". It is made for every kind of output,
    // and mkpath adds missing parent folders too.
    sRPTPath = GetUploadPath() + QStringLiteral("PDF/") + DataYear + QStringLiteral("/A01/");
    if (!QFileInfo(sRPTPath).isDir() && !QDir().mkpath(sRPTPath))
        throw Exception(DelphiFormat(u"無法產生申報成功報表檔案存放目錄:%s", {sRPTPath}));
    // Asked once per click, so both forms of a complete print use the same printer settings.
    // Cancelling ends the job before any report is made.
    if (rgPrnType->ItemIndex() == DirectPrint && PrintDialog1->exec() != QDialog::Accepted)
        return;
    RunPrintJob(isPage);
}

void TVerifyPrinter::RunPrintJob(const QString& isPage)
{
    QString password;
    auto wipe = qScopeGuard([&password] { WipeText(password); });
    // Index 0 is the choice to encrypt. An empty password ends the job instead of writing a file
    // without encryption.
    if (rgPdfPassWd->isVisible() && rgPdfPassWd->ItemIndex() == 0) {
        password = AskPdfPassword(QString());
        if (password.isEmpty())
            return;
    }
    if (isPage == kLabel) {
        PrintRptP03A4(true, password);
    } else if (isPage == kDeliveryForm) {
        PrintRptP04A4(true, password);
    } else if (isPage == kAll) {
        const bool pdf = rgPrnType->ItemIndex() == PdfFile;
        if (pdf)
            slQReport.emplace();
        // The list holds bare pointers to the reports, so it is dropped however this block ends.
        // Its presence also tells outputReport to collect pages.
        auto freeList = qScopeGuard([this] { slQReport.reset(); });
        // The second form is tried even when the first one failed, and each shows its own error.
        // For a PDF, both only add their pages to the list, and one file such as
        // "114-12345678-A01-全部報表.pdf" is written at the end.
        const bool label = PrintRptP03A4(false, password);
        ui().processEvents();
        const bool form = PrintRptP04A4(false, password);
        ui().processEvents();
        // A combined file without one of its reports would pass for the whole set.
        if (pdf && label && form)
            QRPagesToPdf(*slQReport,
                         sRPTPath + QStringLiteral("114") + QStringLiteral("-") + BAN +
                             QStringLiteral("-A01-全部報表.pdf"),
                         password, 1);
    }
}

// Sends a prepared report to the chosen destination. Failures arrive as exceptions, which
// guardedOutput turns into false, so reaching the end means success.
bool TVerifyPrinter::outputReport(TQRMediaForm& report, bool blnFlg, const QString& pdfName, const QString& pdfPW,
                                  const std::function<void()>& freeReport)
{
    switch (rgPrnType->ItemIndex()) {
    case Preview:
        PreviewReport(report.QRPrinter(), this);
        // Destroys the object that report refers to, so nothing may use report after this call.
        freeReport();
        break;
    case DirectPrint:
        PrintReport(report.QRPrinter(), printer_, report.Copies);
        freeReport();
        break;
    default:
        // A single form is written at once. For the combined file only a pointer is stored, and
        // the report is not freed, because its pages are needed until QRPagesToPdf has run.
        if (blnFlg)
            QRPrinterToPdf(report.QRPrinter(), pdfName, pdfPW, 1);
        else if (slQReport)
            slQReport->push_back(&report.QRPrinter());
        break;
    }
    return true;
}

bool TVerifyPrinter::PrintRptP03A4(bool blnFlg, const QString& pdfPW)
{
    return guardedOutput<TQRP03A4>(
        *btn8, QRP03A4,
        [this](TQRP03A4& report) {
            // Index 1 means two copies. outputReport uses the number for direct printing only.
            report.Copies = rgPrnPage->ItemIndex() == 1 ? 2 : 1;
            report.SetHeading(*dmAllPages->srPage12C1(), rgCaseType->ItemIndex());
        },
        [&](TQRP03A4& report) {
            return outputReport(report, blnFlg,
                                sRPTPath + QStringLiteral("114-") + BAN + QStringLiteral("-A01-媒體外標籤") +
                                    QStringLiteral(".pdf"),
                                pdfPW, [] { QRP03A4.reset(); });
        });
}

bool TVerifyPrinter::PrintRptP04A4(bool blnFlg, const QString& pdfPW)
{
    TdmAllPages& m = *dmAllPages;
    // Filled by the gather step at the end of the call, which guardedOutput runs before the fill
    // step that reads it. Both lambdas hold it by reference.
    QString year;
    return guardedOutput<TQRP04A4>(
        *btn9, QRP04A4,
        [&](TQRP04A4& report) {
            report.Copies = rgPrnPage->ItemIndex() == 1 ? 2 : 1;
            const QString count = QString::number(IntCnt);
            // Records in srPage12C0 take precedence for the heading; srPage12C1 is used when there
            // are none. The year comes from srPage12C1 in both cases.
            if (m.srPage12C0()->Count() > 0)
                report.SetHeading(*m.srPage12C0(), true, year, count, DeliveryFormTitle());
            else
                report.SetHeading(*m.srPage12C1(), false, year, count, DeliveryFormTitle());
        },
        [&](TQRP04A4& report) {
            return outputReport(report, blnFlg,
                                sRPTPath + QStringLiteral("114-") + BAN + QStringLiteral("-A01-媒體檔案遞送單") +
                                    QStringLiteral(".pdf"),
                                pdfPW, [] { QRP04A4.reset(); });
        },
        [&] { year = m.srPage12C1()->FieldByName(u"A_8").AsString(); });
}

} // namespace kalbrin
