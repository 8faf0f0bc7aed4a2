#include "shell/verify_dialogs.h"

#include "platform/secure_wipe.h"
#include "platform/text_files.h"

#include "platform/ui.h"
#include "services/action_log.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "shell/form_fonts.h"
#include "shell/plain_text_view.h"
#include "shell/shell_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <memory>

namespace kalbrin {

QPointer<TfrmGetRek> frmGetRek;
QPointer<TfrmWait> frmWait;
QPointer<TfrmMsgDialog> frmMsgDialog;

namespace {

// The window that owns the dialogs made later (null: they are freed by FreeVerifyDialogs).
QPointer<QWidget> dialogOwner;

void centreOnScreen(QWidget& w)
{
    const QScreen* screen = QApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
}

void centreOnOwner(QWidget& w)
{
    const QWidget* owner = w.parentWidget();
    if (!owner || !owner->isVisible()) {
        centreOnScreen(w);
        return;
    }
    const QRect frame = owner->frameGeometry();
    w.move(frame.center() - QPoint(w.width() / 2, w.height() / 2));
}

// Colours arrive as the designer wrote them: blue, green, red from the high byte down.
QString bgr(unsigned value)
{
    return QStringLiteral("#%1%2%3")
        .arg(value & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((value >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((value >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

struct Palette {
    unsigned hilite, shadow, begin, end;
};
constexpr Palette kBluePalette{0xFFFF00, 0xA00000, 0xFF8000, 0xFFFFCA};
constexpr Palette kGreenPalette{0x80FF80, 0x008000, 0x00C400, 0xB3F9B0};
constexpr Palette kHoverPalette{0x00FFFF, 0x400080, 0x4080FF, 0x80FFFF};

QString paletteRule(const Palette& p)
{
    return QStringLiteral("background: qradialgradient(cx:0.5, cy:0.5, radius:0.75, fx:0.5, fy:0.5, "
                          "stop:0 %1, stop:1 %2); border-style: solid; border-width: 2px; "
                          "border-top-color: %3; border-left-color: %3; border-bottom-color: %4; "
                          "border-right-color: %4; color: #000040;")
        .arg(bgr(p.end), bgr(p.begin), bgr(p.hilite), bgr(p.shadow));
}

// A plain push button dressed as the dialogs' gradient button: its palette, and the hover palette
// while the pointer is over it.
QPushButton* gradButton(const QString& caption, const Palette& palette, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { %1 } QPushButton:hover { %2 } QPushButton:pressed { "
                                    "border-style: inset; }")
                         .arg(paletteRule(palette), paletteRule(kHoverPalette)));
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kind dialog

TfrmVerifyTypeChoose::TfrmVerifyTypeChoose(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmVerifyTypeChoose"));
    setWindowTitle(QStringLiteral("審核申報作業"));
    setFont(FormFont(QStringLiteral("標楷體"), 20));
    setFixedSize(424, 211);
    Label1 = new QLabel(QStringLiteral("請選擇年制別："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(24, 8, 376, 28);
    btnSettlement = new QPushButton(QStringLiteral("結算審核與申報作業"), this);
    btnSettlement->setObjectName(QStringLiteral("btnSettlement"));
    btnSettlement->setGeometry(62, 20, 300, 50);
    btnFinal = new QPushButton(QStringLiteral("決算審核與申報作業"), this);
    btnFinal->setObjectName(QStringLiteral("btnFinal"));
    btnFinal->setGeometry(62, 80, 300, 50);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(62, 140, 300, 50);
    connect(btnSettlement, &QPushButton::clicked, this, [this] { choose(QStringLiteral("1")); });
    connect(btnFinal, &QPushButton::clicked, this, [this] { choose(QStringLiteral("2")); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { choose(QStringLiteral("0")); });
}

void TfrmVerifyTypeChoose::showEvent(QShowEvent* event)
{
    Label1->hide();
    btnFinal->setText(QStringLiteral("決算審核作業"));
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

void TfrmVerifyTypeChoose::choose(const QString& kind)
{
    Choice = kind;
    accept();
}

QString ShowVerifyTypeChoose()
{
    TfrmVerifyTypeChoose dialog(QApplication::activeWindow());
    dialog.exec();
    VerifyType = dialog.Choice;
    return dialog.Choice;
}

// ---------------------------------------------------------------------------------------------
// Tax registration number

namespace {

// Full-width forms and their half-width counterparts, position by position (the edit's width table).
constexpr char16_t kFullWidth[] = u"\u3000\uFF01\uFF20\uFF03\uFF04\uFF05\uFE3F\uFF06\uFF0A\uFF08\uFF09\uFF3F\uFF0B"
                                  u"\uFF5E\uFF5B\uFF5D\uFF1A\u201D\uFF5C\uFF1C\uFF1E\uFF1F\uFF0D\uFF1D\u2035\u3014"
                                  u"\u3015\uFF1B\u2019\uFF3C\uFF0C\u3002\uFF0F";
constexpr char16_t kHalfWidth[] = u" !@#$%^&*()_+~{}:\"|<>?-=`[];'\\,./";

// The half-width form of a character, or 0 when it has none.
char16_t toHalfWidth(char16_t c)
{
    if (c < 0x80)
        return c;
    if (c >= 0xFF41 && c <= 0xFF5B)
        return char16_t(u'a' + (c - 0xFF41));
    if (c >= 0xFF21 && c <= 0xFF3B)
        return char16_t(u'A' + (c - 0xFF21));
    if (c >= 0xFF10 && c <= 0xFF1A)
        return char16_t(u'0' + (c - 0xFF10));
    for (size_t i = 0; kFullWidth[i]; ++i)
        if (kFullWidth[i] == c)
            return kHalfWidth[i];
    return 0;
}

bool admitted(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    // The symbols: every half-width form of the table but the space.
    for (size_t i = 1; kHalfWidth[i]; ++i)
        if (kHalfWidth[i] == c)
            return true;
    return false;
}

} // namespace

QString FilterRekText(const QString& text, int& caret)
{
    QString out;
    int newCaret = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t half = toHalfWidth(text.at(i).unicode());
        if (half && admitted(half))
            out.append(QChar(half));
        if (i < caret)
            newCaret = int(out.size());
    }
    caret = newCaret;
    return out;
}

TfrmGetRek::TfrmGetRek(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGetRek"));
    setWindowTitle(QStringLiteral("請輸入稅籍編號"));
    setFont(FormFont(QStringLiteral("標楷體"), 18));
    setFixedSize(400, 150);
    Label1 = new QLabel(QStringLiteral("請輸入本營利事業單位之稅籍編號："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 14, 360, 26);
    Rek = new QLineEdit(this);
    Rek->setObjectName(QStringLiteral("Rek"));
    Rek->setGeometry(20, 48, 360, 30);
    Rek->setMaxLength(9);
    Rek->setAttribute(Qt::WA_InputMethodEnabled, false);
    btnOK = gradButton(QStringLiteral("確定"), kBluePalette, this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(40, 96, 150, 36);
    btnCancel = gradButton(QStringLiteral("取消"), kGreenPalette, this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(210, 96, 150, 36);
    connect(Rek, &QLineEdit::textChanged, this, [this](const QString& text) {
        int caret = Rek->cursorPosition();
        const QString filtered = FilterRekText(text, caret);
        if (filtered != text) {
            Rek->setText(filtered);
            Rek->setCursorPosition(caret);
        }
    });
    connect(btnOK, &QPushButton::clicked, this, &TfrmGetRek::okClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmGetRek::cancelClick);
}

void TfrmGetRek::ClearRekNo()
{
    WipeText(RekNo);
    Rek->clear();
}

void TfrmGetRek::showEvent(QShowEvent* event)
{
    Rek->clear();
    centreOnOwner(*this);
    QDialog::showEvent(event);
    Rek->setFocus();
}

void TfrmGetRek::okClick()
{
    if (Rek->text().size() > 8) {
        RekNo = Rek->text();
        accept();
        return;
    }
    ShowError(QStringLiteral("請輸入正確之稅籍編號!"));
}

void TfrmGetRek::cancelClick()
{
    ClearRekNo();
    reject();
}

// ---------------------------------------------------------------------------------------------
// Message board

TfrmMsgDialog::TfrmMsgDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMsgDialog"));
    setWindowTitle(QStringLiteral("Message Board 《 訊   息   清   單 》"));
    setFont(FormFont(QStringLiteral("細明體"), 15));
    setFixedSize(497, 471);
    RichEdit1 = new PlainTextView(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setGeometry(0, 0, 497, 425);
    btnClose = new QPushButton(QStringLiteral("結            束  &Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(0, 429, 497, 40);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmMsgDialog::shrinkString(const QString& originalStr, int CharPerLine)
{
    QStringList pieces;
    const QStringList lines = TextToLines(originalStr);
    for (const QString& line : lines) {
        if (CharPerLine <= 0 || line.size() <= CharPerLine) {
            pieces << line;
            continue;
        }
        for (qsizetype at = 0; at < line.size(); at += CharPerLine)
            pieces << line.mid(at, CharPerLine);
    }
    return pieces.join(QStringLiteral("\r\n"));
}

void ShowMsgBoard(const QString& text)
{
    if (!frmMsgDialog) {
        frmMsgDialog = new TfrmMsgDialog(dialogOwner);
    }
    frmMsgDialog->RichEdit1->setPlainText(text);
    centreOnScreen(*frmMsgDialog);
    frmMsgDialog->exec();
    // A board of a million findings is not kept once it is closed.
    if (frmMsgDialog)
        frmMsgDialog->RichEdit1->clear();
}

// ---------------------------------------------------------------------------------------------
// Confirmation

TfrmConfMsg::TfrmConfMsg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConfMsg"));
    setWindowTitle(QStringLiteral("確認訊息方塊"));
    setFont(FormFont(QStringLiteral("標楷體"), 16));
    setFixedSize(377, 118);
    clabMsg = new QLabel(this);
    clabMsg->setObjectName(QStringLiteral("clabMsg"));
    clabMsg->setWordWrap(true);
    clabMsg->setAlignment(Qt::AlignCenter);
    clabMsg->setStyleSheet(QStringLiteral("color: #000080;"));
    clabMsg->setFont(FormFont(QStringLiteral("新細明體"), 12));
    clabMsg->setGeometry(4, 2, 369, 60);
    btnUpload = gradButton(QStringLiteral("申報上傳"), kBluePalette, this);
    btnUpload->setObjectName(QStringLiteral("btnUpload"));
    btnUpload->setGeometry(0, 65, 189, 26);
    btnNotice = gradButton(QStringLiteral("列印審核情況通報單"), kBluePalette, this);
    btnNotice->setObjectName(QStringLiteral("btnNotice"));
    btnNotice->setGeometry(0, 91, 189, 26);
    btnClose = gradButton(QStringLiteral("結　　　　　束"), kGreenPalette, this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(188, 65, 189, 52);
    connect(btnUpload, &QPushButton::clicked, this, [this] { choose(1); });
    connect(btnNotice, &QPushButton::clicked, this, [this] { choose(2); });
    connect(btnClose, &QPushButton::clicked, this, [this] { choose(0); });
}

void TfrmConfMsg::showEvent(QShowEvent* event)
{
    clabMsg->setText(ConfMsg);
    const bool k01 = confMediaTp == QStringLiteral("K01");
    if (confVerifyTp == QStringLiteral("1")) {
        if (!k01) {
            btnUpload->show();
            btnUpload->resize(btnUpload->width(), 52);
            btnNotice->hide();
            btnClose->move(188, btnClose->y());
        } else {
            btnUpload->show();
            btnNotice->show();
            btnNotice->setGeometry(btnNotice->x(), 91, btnNotice->width(), 26);
        }
    } else if (confVerifyTp == QStringLiteral("2")) {
        btnUpload->hide();
        if (!k01) {
            btnNotice->hide();
            btnClose->move(100, btnClose->y());
        } else {
            btnNotice->show();
            btnNotice->setGeometry(btnNotice->x(), 65, btnNotice->width(), 52);
        }
    }
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

void TfrmConfMsg::choose(int type)
{
    ConfType = type;
    accept();
}

int ShowConfMsg(const QString& text, const QString& mediaType, const QString& verifyType)
{
    TfrmConfMsg dialog(QApplication::activeWindow());
    dialog.ConfMsg = text;
    dialog.confMediaTp = mediaType;
    dialog.confVerifyTp = verifyType;
    dialog.exec();
    return dialog.ConfType;
}

// ---------------------------------------------------------------------------------------------
// Wait dialog

namespace {

// Stands in for the system's copy-files animation: a page that travels from one folder to another.
class CopyAnimation final : public QWidget {
public:
    explicit CopyAnimation(QWidget* parent) : QWidget(parent), timer_(this)
    {
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            frame_ = (frame_ + 1) % kFrames;
            update();
        });
    }
    void start() { timer_.start(); }
    void stop()
    {
        timer_.stop();
        frame_ = kStopFrame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int h = height() - 40;
        auto folder = [&](int x) {
            p.setPen(QColor(120, 90, 0));
            p.setBrush(QColor(250, 210, 80));
            p.drawRect(x, h / 2, 56, 36);
            p.drawRect(x, h / 2 - 6, 22, 6);
        };
        folder(24);
        folder(width() - 80);
        const int travel = width() - 80 - 24 - 30;
        const int x = 40 + travel * frame_ / (kFrames - 1);
        const int y = h / 2 - 10 - int(24 * std::sin(3.14159 * frame_ / (kFrames - 1)));
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(x, y, 22, 28);
    }

private:
    static constexpr int kFrames = 16;
    static constexpr int kStopFrame = 8;
    QTimer timer_;
    int frame_ = kStopFrame;
};

} // namespace

TfrmWait::TfrmWait(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("請稍候...Wait..."));
    setFont(FormFont(QStringLiteral("標楷體"), 16));
    setModal(false);
    setFixedSize(355 + 10, 140 + 10);
    setContentsMargins(5, 5, 5, 5);
    Animate1 = new CopyAnimation(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setGeometry(5, 5, 355, 140);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setGeometry(5, 105, 355, 40);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(15, 85, 335, 16);
    ProgressBar1->hide();
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(280, 110, 70, 30);
    btnCancel->hide();
    connect(btnCancel, &QPushButton::clicked, this, &TfrmWait::cancelClick);
}

void TfrmWait::startAnimation()
{
    static_cast<CopyAnimation*>(Animate1)->start();
}

void TfrmWait::stopAnimation()
{
    static_cast<CopyAnimation*>(Animate1)->stop();
}

void TfrmWait::cancelClick()
{
    if (AskYesNo(QStringLiteral("是否中斷目前作業？"))) {
        close();
        WriteActionLog(QStringLiteral("使用者中斷作業"));
    }
}

void CreateVerifyDialogs(QWidget* owner)
{
    dialogOwner = owner;
    frmGetRek = new TfrmGetRek(owner);
    frmWait = new TfrmWait(owner);
}

void FreeVerifyDialogs()
{
    // A dialog whose owner already went is gone too; its pointer reads null then.
    delete frmGetRek.data();
    delete frmWait.data();
    delete frmMsgDialog.data();
    dialogOwner = nullptr;
}

TfrmGetRek& EnsureGetRek()
{
    if (!frmGetRek)
        frmGetRek = new TfrmGetRek(dialogOwner);
    return *frmGetRek;
}

TfrmWait& NewWaitForm()
{
    // The old one goes first, so only one wait dialog ever exists.
    delete frmWait.data();
    frmWait = new TfrmWait(dialogOwner);
    return *frmWait;
}

void ShowWaitForm(const QString& message)
{
    if (!frmWait)
        NewWaitForm();
    frmWait->ProgressBar1->hide();
    frmWait->startAnimation();
    frmWait->Label1->setText(message);
    if (!frmWait->isVisible()) {
        centreOnScreen(*frmWait);
        frmWait->show();
    }
    ui().processEvents();
}

void CloseWaitForm()
{
    if (frmWait) {
        frmWait->stopAnimation();
        frmWait->close();
    }
    ui().processEvents();
}

} // namespace kalbrin
