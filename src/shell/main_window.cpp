/*
 * Builds the main window with its menus and painted background, and sends the menu actions through
 * runCommand, which keeps a second command from starting inside a running one. The constructor
 * ends in FormCreate, which loads the built-in format definition into globals and creates checks_,
 * the page checker and error list that the checking methods work on. SetData binds the loaded
 * records to the checker and raises the lines no layout took as an exception; InportError turns
 * the checker's errors into the error dialog or a message that there are none. The destructor
 * takes the global definition down again.
 */
#include "shell/main_window.h"

#include "checks/definition_check.h"
#include "checks/error_list.h"
#include "checks/page_data_module.h"
#include "checks/page_rules.h"
#include "kalbrin/build_settings.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/ui.h"
#include "records/struct_record.h"
#include "reports/form_fonts.h"
#include "services/message_boxes.h"
#include "services/roc_dates.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/receipt_select.h"
#include "shell/shell_support.h"
#include "shell/verify_command.h"
#include "shell/verify_dialogs.h"
#include "shell/verify_printer.h"
#include "shell/version_dialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QStyleOption>

namespace kalbrin {

// The constructor does not set this pointer, so it stays null until other code assigns it.
TQelVerifyForm* QelVerifyForm = nullptr;

// The page checker and the main window's error list.
struct TQelVerifyForm::CheckState {
    // Defined here so that the header can get by with a forward declaration. Both members last as
    // long as the window, so errors taken in by one step are still there for the next until
    // Errors.Clear().
    TQEL_PAGE120 QEL_PAGE120;
    TError Errors;
};

// Has to be defined where CheckState is a complete type, because the unique_ptr deletes it here.
// checks_ is destroyed after this body, when the format definition is already gone.
TQelVerifyForm::~TQelVerifyForm()
{
    // The raw pointer refers into what FormatDefinitionJson owns, so it is cleared before the
    // owner is reset and never dangles.
    ActiveFormatDefinition = nullptr;
    FormatDefinitionJson.reset();
}

void TQelVerifyForm::Clear()
{
    checks_->QEL_PAGE120.Clear();
}

void TQelVerifyForm::Verify()
{
    checks_->QEL_PAGE120.Verify();
}

// Lays the numbers out seven to a row and at most ten rows: 15 numbers give rows of 7, 7 and 1. An
// empty list gives an empty text, which SetData reads as nothing to report.
QString TQelVerifyForm::GarbageLinesText(const QString& ban, const QStringList& lineNumbers)
{
    if (lineNumbers.isEmpty())
        return {};
    QString text = QStringLiteral("【檔　　案：   ") + ban + QStringLiteral(".A01") + QStringLiteral("】") +
                   QStringLiteral("\r\n") + QStringLiteral("　行　　數： ");
    QStringList rows;
    for (qsizetype at = 0; at < lineNumbers.size(); at += 7) {
        // Reached with ten rows only if an eleventh is due. Exactly 70 numbers end the loop at 70
        // without the notice; with 71, the pass at 70 writes the ten rows and then the notice.
        // Clearing rows keeps the join after the loop from writing them twice.
        if (rows.size() == 10) {
            text += rows.join(QStringLiteral("\r\n　　　　　　 "));
            rows.clear();
            text += QStringLiteral("\r\n") + QStringLiteral("　　錯誤資料超過７０筆，以下資料行數不詳列！") +
                    QStringLiteral("\r\n");
            break;
        }
        QString row;
        // mid() stops at the end of the list, so a last row of fewer than seven needs no check.
        for (const QString& number : lineNumbers.mid(at, 7))
            row += QStringLiteral("  ") + number;
        rows << row;
    }
    text += rows.join(QStringLiteral("\r\n　　　　　　 "));
    return text + QStringLiteral("\r\n") + QStringLiteral("　　　　　　資料格式有誤，無法審核！　　　　　　　　　");
}

void TQelVerifyForm::SetData()
{
    // The layouts are bound before the leftover lines are looked at, so the checker has its data
    // even when the exception below is thrown.
    checks_->QEL_PAGE120.SetData(dmAllPages->srPage12C1(), dmAllPages->srPage12C2());
    TStructRecord* garbage = dmAllPages->srGarbage();
    QStringList lines;
    if (garbage->Count() > 0) {
        // The field is looked up once, before the loop, and read again for each record that Next()
        // moves to.
        TXField& lineNo = garbage->FieldByName(u"FromLineNo");
        for (garbage->First(); !garbage->Eof(); garbage->Next())
            lines << DelphiTrim(lineNo.AsString());
    }
    const QString text = GarbageLinesText(dmAllPages->FMainBAN, lines);
    if (!text.isEmpty())
        throw Exception(text);
}

void TQelVerifyForm::InportError()
{
    // Emptied first, or the errors of an earlier run would be counted and shown again.
    checks_->Errors.Clear();
    checks_->Errors.InportError(checks_->QEL_PAGE120.ClassError());
    if (checks_->Errors.Count() == 0) {
        ShowInfo(NoErrorsText(dmAllPages->FMainBAN, QStringLiteral(".A01")));
        return;
    }
    // The number is set before ShowErrorList so that the dialog already has it when the list is
    // shown.
    frmErrorDialog->MainBAN = dmAllPages->FMainBAN;
    frmErrorDialog->ShowErrorList(checks_->Errors.ComposeErrorStr(), QStringLiteral("2"), checks_->Errors.Count());
    ShowError(QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞發 現 錯 誤】"));
}

void TQelVerifyForm::verifyCommand()
{
    RunVerifyCommand(*this, checks_->QEL_PAGE120, checks_->Errors);
}

namespace {

QString settingText(const char* value)
{
    return QString::fromUtf8(value);
}

QString webPage(const QString& page)
{
    // The slash is settled here, so the configured address may be written with or without one at
    // its end.
    return IncludeTrailingSlash(settingText(settings::TaxAuthorityWebAddress)) + page;
}

// Opens one of the tax authority's pages in the browser; says so when no browser could be started.
void openWebPage(const QString& page)
{
    const QString address = webPage(page);
    if (!ui().shellOpen(address))
        ShowError(QStringLiteral("無法開啟網頁：") + address);
}

// The menu bar answers Alt (and the underlined letters) as on any desktop, whatever the style.
class MenuKeysStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Answers these two hints itself, whatever the base style says; other hints pass through
        // to it.
        if (hint == SH_MenuBar_AltKeyNavigation || hint == SH_UnderlineShortcut)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    // The item the keyboard reached (after Alt or an arrow key) is the one Enter runs: it is drawn
    // as the item of an open menu is. The style marks it only while its menu is open.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // The cast gives null when the option is not a menu item's, hence the test of item before
        // its state is read.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected)) {
            // The option is const and belongs to the caller, so the sunken state is set on a copy.
            QStyleOptionMenuItem keyed = *item;
            keyed.state |= State_Sunken;
            QProxyStyle::drawControl(element, &keyed, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The client area paints the window's background itself: a white page with the logo and the two
// text blocks.
class BackgroundArea final : public QMdiArea {
public:
    // The logo is rendered once and kept, so a repaint only copies the pixmap.
    explicit BackgroundArea(QWidget* parent) : QMdiArea(parent), logo_(LogoPicture()) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An MDI area is a scroll area, so painting goes to its viewport and not to the widget
        // itself.
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), Qt::white);
        p.drawPixmap(20, 20, logo_);
        p.setFont(FormFont(QStringLiteral("新細明體"), 11));
        const QScreen* screen = this->screen();
        const QSize screenSize = screen ? screen->geometry().size() : viewport()->size();
        const int x = screenSize.width() - 330;
        const int y0 = screenSize.height() - 280;
        const QStringList right = TQelVerifyForm::RightBlockLines();
        const QStringList left = TQelVerifyForm::LeftBlockLines();
        for (int i = 0; i < right.size(); ++i)
            raised(p, x, y0 + 17 * i - 50, right.at(i), (i >= 3 && i <= 5) ? Qt::blue : Qt::black);
        for (int i = 0; i < left.size(); ++i)
            raised(p, x - 420, y0 + 17 * i - 50, left.at(i), (i >= 3 && i <= 6) ? Qt::red : Qt::black);
    }

private:
    // Text drawn three times for a raised look; y is the top of the character cell.
    static void raised(QPainter& p, int x, int y, const QString& text, const QColor& colour)
    {
        // drawText takes the baseline, so the font's ascent is added to the top of the cell.
        const int base = y + p.fontMetrics().ascent();
        p.setPen(Qt::white);
        p.drawText(x - 1, base - 1, text);
        p.setPen(QColor(192, 192, 192));
        p.drawText(x + 1, base + 1, text);
        // The real colour comes last so that it covers the white and grey copies, which then show
        // only at the edges.
        p.setPen(colour);
        p.drawText(x, base, text);
    }

    QPixmap logo_;
};

} // namespace

// Draws the picture in code, so no image file is needed. It uses a pixmap and fonts, so the
// QApplication must exist already.
QPixmap LogoPicture()
{
    // The same size is fixed for imgLogo in the constructor; the coordinates below are laid out
    // for it, with the band inset by 4 on each side (428 - 8 = 420, 281 - 8 = 273).
    QPixmap pixmap(428, 281);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 428, 281);
    band.setColorAt(0, QColor(0, 70, 150));
    band.setColorAt(1, QColor(80, 160, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(4, 4, 420, 273), 24, 24);
    p.setPen(Qt::white);
    p.setFont(FormFont(QStringLiteral("標楷體"), 64, true));
    p.drawText(QRect(0, 24, 428, 110), Qt::AlignCenter, QStringLiteral("A01"));
    p.setFont(FormFont(QStringLiteral("標楷體"), 26, true));
    p.drawText(QRect(10, 140, 408, 44), Qt::AlignCenter, QStringLiteral("股東股份轉讓通報"));
    p.drawText(QRect(10, 190, 408, 44), Qt::AlignCenter, QStringLiteral("媒體申報審核"));
    return pixmap;
}

QString NoFileOpenCaption()
{
    return QStringLiteral("檢查資料: 審核檔案尚未開啟！");
}

// BackgroundArea paints these lines by index, and the empty one leaves a gap of one line before
// the offices.
QStringList TQelVerifyForm::RightBlockLines()
{
    const QString version = ProgramVersionText();
    const QString date = ProgramVersionDate();
    return {settingText(settings::ContactOrganiser),
            settingText(settings::ContactDesigner),
            QStringLiteral("版　　本: ") + version,
            settingText(settings::ContactSupportNotice),
            settingText(settings::ContactPhoneFiling),
            settingText(settings::ContactPhoneOffSeason),
            settingText(settings::ContactFax),
            settingText(settings::ContactEmail),
            settingText(settings::TaxAuthorityWebAddress),
            QStringLiteral("更新日期: ") + FormatRocDate(date, u""),
            QString(),
            QStringLiteral("稅務申報問題請洽各地區") + settingText(settings::ContactOffices),
            settingText(settings::ContactOfficesPhone)};
}

QStringList TQelVerifyForm::LeftBlockLines()
{
    return {QStringLiteral("納稅人網路報稅注意事項："),
            QStringLiteral("1.勿在不明的網站上報稅或下載報稅軟體，"),
            QStringLiteral("   正確網址為 ") + settingText(settings::TaxAuthorityFilingAddress),
            QStringLiteral("2.報稅及機敏資料勿於安裝P2P共享軟體（如：Foxy、"),
            QStringLiteral("   eMule、BitTorrent、BitComet等等數十種）的電腦"),
            QStringLiteral("   環境中使用；並於報稅完成後，將個人報稅資料"),
            QStringLiteral("   自電腦硬碟中移除，以確保個人資料安全。"),
            QStringLiteral("3.勿在公眾電腦（如網咖）上報稅。"),
            QStringLiteral("4.勿在未安裝防毒軟體、防火牆的電腦環境上報稅。"),
            QStringLiteral("5.請隨時更新電腦上的修補程式及病毒碼，報稅前"),
            QStringLiteral("   掃毒以確認電腦安全。"),
            QStringLiteral("6.報稅後可至網路申報系統之申報狀況查詢功能，"),
            QStringLiteral("   查詢資料上傳情形。")};
}

TQelVerifyForm::TQelVerifyForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("QelVerifyForm"));
    setWindowTitle(settingText(settings::ProgramFullTitle));
    setFont(FormFont(QStringLiteral("標楷體"), 16));
    ClientArea = new BackgroundArea(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(428, 281);
    imgLogo->hide(); // the background draws the logo

    // Makes an action owned by the window and ties it to a handler through runCommand. A new menu
    // item should be made here as well, since a direct connection to its handler would pass by the
    // one-command guard.
    auto action = [this](const QString& name, const QString& caption, void (TQelVerifyForm::*handler)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, handler] { runCommand(handler); });
        return a;
    };
    MenuFunctions = menuBar()->addMenu(QStringLiteral("　功能表選項　"));
    MenuFunctions->setObjectName(QStringLiteral("MenuFunctions"));
    N3 = action(QStringLiteral("N3"), QStringLiteral("前端審核及申報上傳 &Verify"), &TQelVerifyForm::N3Click);
    MenuFunctions->addAction(N3);
    MenuFunctions->addSeparator()->setObjectName(QStringLiteral("N5"));
    Print1 = action(QStringLiteral("Print1"), QStringLiteral("列  印  報  表  &Print"), &TQelVerifyForm::Print1Click);
    MenuFunctions->addAction(Print1);
    MenuFunctions->addSeparator()->setObjectName(QStringLiteral("N4"));
    N9 = action(QStringLiteral("N9"), QStringLiteral("列印申報成功收執聯"), &TQelVerifyForm::N9Click);
    MenuFunctions->addAction(N9);
    MenuFunctions->addSeparator()->setObjectName(QStringLiteral("N8"));
    Exit1 = action(QStringLiteral("Exit1"), QStringLiteral("離              開 &Exit"), &TQelVerifyForm::Exit1Click);
    MenuFunctions->addAction(Exit1);
    MenuHelp = menuBar()->addMenu(QStringLiteral("　說　　明　"));
    MenuHelp->setObjectName(QStringLiteral("MenuHelp"));
    N6 = action(QStringLiteral("N6"), QStringLiteral("使　用　說　明"), &TQelVerifyForm::N6Click);
    MenuHelp->addAction(N6);
    N7 = action(QStringLiteral("N7"), QStringLiteral("版　本　說　明"), &TQelVerifyForm::N7Click);
    MenuHelp->addAction(N7);
    N10 = action(QStringLiteral("N10"), QStringLiteral("簡易認證密碼申請"), &TQelVerifyForm::N10Click);
    // Added to the bar itself, so a click runs the command without opening a menu.
    menuBar()->addAction(N10);
    N11 = action(QStringLiteral("N11"), QStringLiteral("網路申報狀況查詢"), &TQelVerifyForm::N11Click);
    menuBar()->addAction(N11);

    // Keyboard: Alt moves to the menu bar, F10 opens its first menu, and the underlined letters
    // pick an item of an open menu.
    auto* keys = new MenuKeysStyle;
    // setStyle does not take ownership of the style, so the menu bar is made its parent and
    // deletes it.
    keys->setParent(menuBar());
    menuBar()->setStyle(keys);
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        // The shortcut belongs to the window and still fires while runCommand has the menu bar
        // disabled, hence the test.
        if (menuBar()->isEnabled())
            menuBar()->setActiveAction(MenuFunctions->menuAction());
    });

    // checks_ is null until this call, and the checking methods use it without a test, so none of
    // them may be called earlier in the constructor.
    FormCreate();
}

void TQelVerifyForm::N3Click()
{
    verifyCommand();
}

void TQelVerifyForm::FormCreate()
{
    // The built-in definitions of the current year, parsed once; both stay null when they do not
    // parse, and the verify command then refuses to run.
    FormatDefinitionJson = LoadFormatDefinition(QStringLiteral("Qel_Def_114"));
    // A borrowed pointer to the same definition, valid only while FormatDefinitionJson holds it.
    ActiveFormatDefinition = FormatDefinitionJson.get();
    checks_ = std::make_unique<CheckState>();
}

void TQelVerifyForm::showEvent(QShowEvent* event)
{
    // Runs at every show event, so a DebugMode switched on earlier is off again once the window is
    // shown anew.
    DebugMode = false;
    QMainWindow::showEvent(event);
}

// The guard is here and not in the handlers: calling a public handler such as N3Click directly
// neither checks nor sets commandRunning_.
void TQelVerifyForm::runCommand(void (TQelVerifyForm::*step)())
{
    // One command at a time: the modeless wait dialog lets events through, and no menu item may
    // start a second command inside the first.
    if (commandRunning_)
        return;
    // Set after the early return, so a refused call leaves the state of the running command as it
    // is.
    commandRunning_ = true;
    menuBar()->setEnabled(false);
    struct Done {
        TQelVerifyForm* self;
        // Runs however the step ends, also when an exception passes through; otherwise the menu
        // would stay disabled and later commands would be refused.
        ~Done()
        {
            self->commandRunning_ = false;
            self->menuBar()->setEnabled(true);
        }
    } done{this};
    (this->*step)();
}

void TQelVerifyForm::displayErrorMsg(QObject*, const QString& Msg)
{
    ShowMsgBoard(Msg);
}

void TQelVerifyForm::Print1Click()
{
    // Created at the first use with this window as parent, then reused for later prints.
    if (!VerifyPrinter)
        VerifyPrinter = new TVerifyPrinter(this);
    VerifyPrinter->exec();
}

void TQelVerifyForm::N9Click()
{
    ShowReceiptSelection(QStringLiteral("A01"));
}

void TQelVerifyForm::Exit1Click()
{
    close();
}

void TQelVerifyForm::N6Click()
{
    // The message comes first because it tells the user that pressing OK leads to the web site.
    ShowInfo(QStringLiteral("請按下 ok 鍵，至電子報繳稅網站下載使用說明help檔參閱"));
    openWebPage(QStringLiteral("alltax.html?id=4"));
}

void TQelVerifyForm::N7Click()
{
    // Without a version dialog the menu item does nothing.
    if (frmVeriVersion)
        frmVeriVersion->exec();
}

void TQelVerifyForm::N10Click()
{
    openWebPage(QStringLiteral("password.html"));
}

void TQelVerifyForm::N11Click()
{
    openWebPage(QStringLiteral("alltax-declare.html?id=4"));
}

} // namespace kalbrin
