/*
 * Builds the dialogs used around checking a declaration and runs them: the kind question, the
 * registration number, the message board, the confirmation and the wait dialog. The modal
 * questions share one pattern: a button stores its answer in a public member and closes the
 * dialog, and whoever called exec reads that member afterwards. The number, board and wait dialogs
 * sit in global guarded pointers and are made again on demand under the owner that
 * CreateVerifyDialogs recorded. ShowWaitForm and CloseWaitForm bracket work done on the calling
 * thread. RunWithWaitForm instead moves the work to a second thread, whose progress comes back
 * through a locked object that a timer reads.
 */
#include "shell/verify_dialogs.h"

#include "platform/secure_wipe.h"
#include "platform/text_files.h"

#include "controls/grad_btn.h"
#include "controls/plain_text_view.h"
#include "controls/vyx_bit_btn.h"
#include "controls/vyx_controls.h"
#include "platform/ui.h"
#include "reports/form_fonts.h"
#include "services/action_log.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "shell/shell_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace kalbrin {

// Null at load, because no widget can be made before the QApplication exists. CreateVerifyDialogs
// fills the first two, and the first ShowMsgBoard fills the third.
QPointer<TfrmGetRek> frmGetRek;
QPointer<TfrmWait> frmWait;
QPointer<TfrmMsgDialog> frmMsgDialog;

namespace {

// The window that owns the dialogs made later (null: they are freed by FreeVerifyDialogs).
QPointer<QWidget> dialogOwner;

// Uses the available area, which leaves out task bars and panels. The window needs its final size
// before the call: a 424 x 211 dialog in a 1920 x 1040 area at the origin has the centre (959,
// 519) and goes to (747, 414). Without a screen the window stays where it is.
void centreOnScreen(QWidget& w)
{
    const QScreen* screen = QApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
}

// A missing or hidden owner gives no useful position, so the screen's centre is taken instead. The
// owner's frame, title bar included, is what the dialog is centred on.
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

// A gradient button as the dialogs set it up, with a dark font.
TGradBtn* gradButton(const QString& caption, const TGradBtnColours& colours, const QFont& font, QWidget* parent)
{
    auto* b = new TGradBtn(caption, parent);
    b->setFont(font);
    // A widget hands out its palette read-only, so a copy is changed and set back. Only the button
    // text role differs from the inherited colours.
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, QColor(0x00, 0x00, 0x40));
    b->setPalette(pal);
    DressDialogButton(*b, colours);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kind dialog

TfrmVerifyTypeChoose::TfrmVerifyTypeChoose(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The window flags above give a title bar without a close button, so the answer normally comes
    // from the three buttons. Escape still rejects the dialog and leaves Choice at its initial
    // value.
    setObjectName(QStringLiteral("frmVerifyTypeChoose"));
    setWindowTitle(QStringLiteral("審核申報作業"));
    setFont(FormFont(QStringLiteral("標楷體"), 20));
    setFixedSize(424, 211);
    Label1 = new QLabel(QStringLiteral("請選擇年制別："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    btnSettlement = new QPushButton(QStringLiteral("結算審核與申報作業"), this);
    btnSettlement->setObjectName(QStringLiteral("btnSettlement"));
    btnFinal = new QPushButton(QStringLiteral("決算審核與申報作業"), this);
    btnFinal->setObjectName(QStringLiteral("btnFinal"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Three 50-pixel buttons 300 wide, 10 apart, in the 424 x 211 client.
    auto* layout = new QVBoxLayout(this);
    // 62 on each side leaves 424 - 124 = 300 across; 20 above and 21 below leave 170, which is 3 x
    // 50 + 2 x 10. The sum works only while Label1 is hidden, since a hidden widget takes no room
    // in the layout.
    layout->setContentsMargins(62, 20, 62, 21);
    layout->setSpacing(10);
    layout->addWidget(Label1);
    for (QPushButton* b : {btnSettlement, btnFinal, btnCancel}) {
        b->setMinimumHeight(50);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(btnSettlement, &QPushButton::clicked, this, [this] { choose(QStringLiteral("1")); });
    connect(btnFinal, &QPushButton::clicked, this, [this] { choose(QStringLiteral("2")); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { choose(QStringLiteral("0")); });
}

// The label goes and the caption changes before the base class handles the event, so the first
// paint already shows the final form. The caption given to btnFinal in the constructor is replaced
// here, so its visible wording has to be changed in this method.
void TfrmVerifyTypeChoose::showEvent(QShowEvent* event)
{
    Label1->hide();
    btnFinal->setText(QStringLiteral("決算審核作業"));
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

// Cancel also ends in accept, so the result of exec does not tell a cancelled dialog from an
// answered one; only Choice does.
void TfrmVerifyTypeChoose::choose(const QString& kind)
{
    Choice = kind;
    accept();
}

// VerifyType is overwritten on cancel too: it then holds "0", and a kind chosen earlier does not
// survive.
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

// The number box: letters, digits and the ASCII symbols, wide forms taken to half width, at most 9.
constexpr TVyxValidTextType kRekTextTypes = VyxTextTypes({ceftUpperCase, ceftLowerCase, ceftNumber, ceftSymbol});

} // namespace

// Applies the number box's rules to a plain string, without a widget. The Big5 mode is given here
// and again in the TfrmGetRek constructor, so the two have to change together. No length limit is
// passed, since the limit of 9 belongs to the edit box.
QString FilterRekText(const QString& text, int& caret)
{
    return FilterEditText(text, caret, TVyxUseBig5Type::cubNo, kVyxDefaultSymbols, kRekTextTypes);
}

TfrmGetRek::TfrmGetRek(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGetRek"));
    setWindowTitle(QStringLiteral("請輸入稅籍編號"));
    setFont(FormFont(QStringLiteral("標楷體"), 18));
    setFixedSize(400, 150);
    Label1 = new QLabel(QStringLiteral("請輸入本營利事業單位之稅籍編號："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Rek = new TVyxEdit(this);
    Rek->setObjectName(QStringLiteral("Rek"));
    Rek->SetAutoSetFormat(false);
    Rek->SetPercision(0);
    Rek->SetImeMode(TImeMode::imDisable);
    Rek->SetMaxLength(9);
    Rek->SetUseBig5Type(TVyxUseBig5Type::cubNo);
    Rek->SetValidTextType(kRekTextTypes);
    Rek->SetCheckAlways(true);
    Rek->setMinimumHeight(30);
    const QFont buttonFont = FormFont(QStringLiteral("標楷體"), 19, true);
    btnOK = gradButton(QStringLiteral("確定"), kDialogActionColours, buttonFont, this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = gradButton(QStringLiteral("取消"), kDialogCloseColours, buttonFont, this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 18);
    layout->setSpacing(8);
    layout->addWidget(Label1);
    layout->addWidget(Rek);
    layout->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->setSpacing(20);
    for (TGradBtn* b : {btnOK, btnCancel}) {
        b->setMinimumSize(150, 36);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmGetRek::okClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmGetRek::cancelClick);
}

// The dialog object outlives a single question and is shown again, so both places that keep the
// number have to be emptied.
void TfrmGetRek::ClearRekNo()
{
    WipeText(RekNo);
    Rek->clear();
}

// The same dialog object serves several questions, so each showing starts with an empty box. RekNo
// is not touched here: it keeps its value until ClearRekNo or the next accepted entry.
void TfrmGetRek::showEvent(QShowEvent* event)
{
    Rek->clear();
    centreOnOwner(*this);
    QDialog::showEvent(event);
    Rek->setFocus();
}

void TfrmGetRek::okClick()
{
    // With the box limited to 9 characters, more than 8 means exactly nine: "12345678" is refused
    // and "123456789" is taken. A refusal leaves the dialog open with the text still in it, so the
    // user can complete it.
    if (Rek->text().size() > 8) {
        RekNo = Rek->text();
        accept();
        return;
    }
    ShowError(QStringLiteral("請輸入正確之稅籍編號!"));
}

// Clearing comes before reject, so the caller finds RekNo empty as soon as exec returns, even when
// an earlier entry had been accepted.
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
    btnClose = new QPushButton(QStringLiteral("結            束  &Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setMinimumHeight(40);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(4);
    layout->addWidget(RichEdit1, 1);
    layout->addWidget(btnClose);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

// With CharPerLine 3 the line "ABCDEFG" becomes "ABC", "DEF" and "G". A width of zero or less
// leaves the lines whole, which also keeps the loop below from advancing by nothing forever. Lines
// that fit, empty ones included, pass unchanged, and join puts no CR LF after the last piece.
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
    // exec runs an event loop of its own, in which the owner may be destroyed and take the board
    // with it. That is why the pointer is tested again before the text is cleared.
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
    clabMsg = new TVyxLabel(this);
    clabMsg->setObjectName(QStringLiteral("clabMsg"));
    clabMsg->setWordWrap(true);
    clabMsg->setAlignment(Qt::AlignCenter);
    QPalette navy = clabMsg->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    clabMsg->setPalette(navy);
    clabMsg->setFont(FormFont(QStringLiteral("新細明體"), 12));
    const QFont buttonFont = FormFont(QStringLiteral("標楷體"), 16, true);
    btnUpload = gradButton(QStringLiteral("申報上傳"), kDialogActionColours, buttonFont, this);
    btnUpload->setObjectName(QStringLiteral("btnUpload"));
    btnNotice = gradButton(QStringLiteral("列印審核情況通報單"), kDialogActionColours, buttonFont, this);
    btnNotice->setObjectName(QStringLiteral("btnNotice"));
    btnClose = gradButton(QStringLiteral("結　　　　　束"), kDialogCloseColours, buttonFont, this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnUpload, &QPushButton::clicked, this, [this] { choose(1); });
    connect(btnNotice, &QPushButton::clicked, this, [this] { choose(2); });
    connect(btnClose, &QPushButton::clicked, this, [this] { choose(0); });

    // The text above; below it the upload and notice buttons stacked on the left, 189 wide, and
    // the close button beside them (its left edge on their last column).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(4, 2, 4, 3);
    text->addWidget(clabMsg);
    layout->addLayout(text, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // Starts with no width and gets its 100 pixels in showEvent when the close button stands
    // alone. The layout owns the item; lead_ only points to it.
    lead_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(lead_);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    for (TGradBtn* b : {btnUpload, btnNotice}) {
        // 188 here and 189 for the close button make 377, the full width of the dialog. In height,
        // two buttons of 26 match the close button's 52.
        b->setMinimumWidth(188);
        b->setFixedHeight(26);
        left->addWidget(b);
    }
    row->addLayout(left);
    btnClose->setMinimumWidth(189);
    btnClose->setFixedHeight(52);
    row->addWidget(btnClose);
    row->addStretch(1);
    layout->addLayout(row);
}

// Arranges the buttons from the kind and the media type. Kind "1" shows the upload button, 52 high
// alone or 26 high above the notice button for K01. Kind "2" hides it and leaves the notice button
// at 52 for K01, otherwise just the close button. Any other kind keeps the constructor's
// arrangement. Each branch sets only what differs from a new dialog, so the code relies on
// ShowConfMsg making a fresh one every time.
void TfrmConfMsg::showEvent(QShowEvent* event)
{
    clabMsg->setText(ConfMsg);
    const bool k01 = confMediaTp == QStringLiteral("K01");
    if (confVerifyTp == QStringLiteral("1")) {
        btnUpload->show();
        if (!k01) {
            btnUpload->setFixedHeight(52);
            btnNotice->hide();
        } else {
            btnNotice->show();
            btnNotice->setFixedHeight(26);
        }
    } else if (confVerifyTp == QStringLiteral("2")) {
        btnUpload->hide();
        if (!k01) {
            btnNotice->hide();
            // The close button alone, 100 pixels from the left.
            lead_->changeSize(100, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        } else {
            btnNotice->show();
            btnNotice->setFixedHeight(52);
        }
    }
    // Changing the size of a spacer does not tell its layout, so the layout is invalidated by
    // hand. activate then places the buttons at once, before the dialog appears.
    layout()->invalidate();
    layout()->activate();
    centreOnScreen(*this);
    QDialog::showEvent(event);
}

void TfrmConfMsg::choose(int type)
{
    ConfType = type;
    accept();
}

// The three members have to be set before exec, because showEvent reads them to choose the
// buttons. Dismissing the dialog with Escape leaves ConfType at 0, the same answer as the close
// button.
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
        // 16 frames of 80 ms make one journey of 1.28 seconds. The timer needs a running event
        // loop, so the page stands still while the thread is busy.
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            frame_ = (frame_ + 1) % kFrames;
            update();
        });
    }
    void start() { timer_.start(); }
    void stop()
    {
        // Goes back to the middle frame, so a stopped animation shows the page halfway between the
        // folders.
        timer_.stop();
        frame_ = kStopFrame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The lowest 40 pixels are left out of the drawing, because the text label with its
        // minimum height of 40 lies there.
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
        // Multiplying before dividing matters in whole numbers: frame_ / 15 alone would be 0 until
        // the last frame. At a width of 345, travel is 211, so x runs from 40 at frame 0 through
        // 152 at frame 8 to 251 at frame 15, just short of the right folder at 265.
        const int x = 40 + travel * frame_ / (kFrames - 1);
        // Half a sine wave lifts the page: by 0 at both ends and by 23 pixels at frame 8.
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
    // Modeless by default, so ShowWaitForm can show it and return. exec in RunWithWaitForm makes
    // its own instance modal all the same.
    setModal(false);
    setFixedSize(355 + 10, 140 + 10);
    setContentsMargins(5, 5, 5, 5);
    Animate1 = new CopyAnimation(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    // The label, the bar and the button are children of the animation, so they are drawn on top of
    // it rather than beside it.
    Label1 = new QLabel(Animate1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setMinimumHeight(40);
    ProgressBar1 = new QProgressBar(Animate1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(16);
    ProgressBar1->hide();
    btnCancel = new TVyxBitBtn(QStringLiteral("取消"), Animate1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->hide();
    // The animation fills the client; the progress bar and the text lie over its lower part.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(Animate1);
    auto* over = new QVBoxLayout(Animate1);
    over->setContentsMargins(0, 0, 0, 0);
    over->setSpacing(4);
    over->addStretch(1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 0, 10, 0);
    bar->addWidget(ProgressBar1);
    over->addLayout(bar);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label1, 1);
    bottom->addWidget(btnCancel);
    over->addLayout(bottom);
    btnCancel->OnClick = [this] { cancelClick(); };
}

// The header knows Animate1 only as a QWidget, since CopyAnimation is local to this source. The
// cast holds because the constructor puts nothing else there.
void TfrmWait::startAnimation()
{
    static_cast<CopyAnimation*>(Animate1)->start();
}

void TfrmWait::stopAnimation()
{
    static_cast<CopyAnimation*>(Animate1)->stop();
}

// Interrupted is set before the dialog closes, because RunWithWaitForm reads it as soon as exec
// returns. Nothing stops the work here: the flag only records the answer, and after a No the
// dialog stays open.
void TfrmWait::cancelClick()
{
    if (AskYesNo(QStringLiteral("是否中斷目前作業？"))) {
        Interrupted = true;
        QDialog::reject();
        WriteActionLog(QStringLiteral("使用者中斷作業"));
    }
}

// Escape and the window's close button both arrive here. The Interrupted test keeps the question
// from being asked again once it was answered with Yes.
void TfrmWait::reject()
{
    if (Breakable && !Interrupted)
        cancelClick();
    else
        QDialog::reject();
}

// The owner is remembered for dialogs made later, such as the message board. Should it be
// destroyed, dialogOwner turns null and later dialogs are made without a parent.
void CreateVerifyDialogs(QWidget* owner)
{
    dialogOwner = owner;
    frmGetRek = new TfrmGetRek(owner);
    frmWait = new TfrmWait(owner);
}

// Each guarded pointer turns null with its dialog, and deleting null does nothing, so a second
// call has no further effect.
void FreeVerifyDialogs()
{
    // A dialog whose owner already went is gone too; its pointer reads null then.
    delete frmGetRek.data();
    delete frmWait.data();
    delete frmMsgDialog.data();
    dialogOwner = nullptr;
}

// The reference lasts only as long as the dialog, which goes with its owner or in
// FreeVerifyDialogs, so callers should fetch it anew for each use.
TfrmGetRek& EnsureGetRek()
{
    if (!frmGetRek)
        frmGetRek = new TfrmGetRek(dialogOwner);
    return *frmGetRek;
}

// References returned by an earlier call end here, together with the old dialog.
TfrmWait& NewWaitForm()
{
    // The old one goes first, so only one wait dialog ever exists.
    delete frmWait.data();
    frmWait = new TfrmWait(dialogOwner);
    return *frmWait;
}

// Belongs on the GUI thread. A second call while the dialog is up only changes the text and leaves
// the window where the user put it.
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
    // The load that follows keeps the thread busy, so the dialog must be on the screen and drawn
    // before this returns: the window system maps it only after a round trip, and one pass of the
    // event loop ends before that. Wait (briefly, without user input) until it is exposed, then
    // paint it at once.
    QElapsedTimer clock;
    clock.start();
    // The pointer is tested on every pass, since the events handled there may destroy the dialog.
    // The limit of 2000 ms ends the wait where the window is never reported as exposed.
    while (frmWait && frmWait->windowHandle() && !frmWait->windowHandle()->isExposed() && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 20);
    if (frmWait)
        frmWait->repaint();
    ui().processEvents();
    QApplication::sync(); // hand the drawing to the window system before the thread is taken
}

namespace {

// What the work tells the dialog, handed over under a lock; the dialog reads it on its timer.
class WaitFormProgress final : public WorkProgress {
public:
    // Called on the work's thread, so it only stores the values: Qt widgets may be touched from
    // the GUI thread alone. When several reports arrive between two timer ticks, just the last one
    // is shown.
    void setProgress(int done, int total, const QString& text) override
    {
        std::lock_guard lock(mutex_);
        done_ = done;
        total_ = total;
        text_ = text;
        changed_ = true;
    }
    // The work has to ask for this itself; nothing else ends it early.
    bool cancelled() const override { return stop.load(); }
    void showOn(TfrmWait& dialog)
    {
        std::lock_guard lock(mutex_);
        if (!changed_)
            return;
        changed_ = false;
        // A range of 0 to 0 would turn the bar into Qt's endless busy display, so a total of 0
        // becomes a range of 0 to 1.
        dialog.ProgressBar1->setRange(0, std::max(total_, 1));
        dialog.ProgressBar1->setValue(done_);
        dialog.Label1->setText(text_);
    }

    // stop goes from the dialog's thread to the work, ended goes the other way. Both are atomic
    // because they are read without the lock.
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};

private:
    std::mutex mutex_;
    int done_ = 0;
    int total_ = 0;
    QString text_;
    bool changed_ = false;
};

} // namespace

bool RunWithWaitForm(const std::function<void(WorkProgress&)>& work)
{
    TfrmWait dialog(QApplication::activeWindow());
    dialog.Breakable = true;
    dialog.ProgressBar1->setRange(0, 1);
    dialog.ProgressBar1->setValue(0);
    dialog.ProgressBar1->show();
    dialog.btnCancel->show();
    dialog.startAnimation();
    centreOnScreen(dialog);
    // The usual pointer over the dialog, so its button can be seen to be live under a caller's
    // wait cursor.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // A guard rather than a plain call, because the function can also be left by the rethrow near
    // its end.
    auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });

    WaitFormProgress progress;
    std::exception_ptr failure;
    // The thread uses progress, failure and work by reference, so this function may not return
    // before the join. An exception leaving a thread's function would terminate the program, hence
    // the catch for everything.
    std::thread thread([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set last, after failure has been stored, so whoever sees ended true finds the outcome
        // complete.
        progress.ended = true;
    });
    // The dialog follows the work on a timer and closes once it has ended, unless the question
    // whether to break it off is open over it.
    QTimer follow;
    follow.setInterval(50);
    QObject::connect(&follow, &QTimer::timeout, &dialog, [&] {
        progress.showOn(dialog);
        // While the break-off question is open, it is the active modal widget, not this dialog. A
        // later tick closes the dialog once the question has been answered with No.
        if (progress.ended && QApplication::activeModalWidget() == &dialog)
            dialog.accept();
    });
    follow.start();
    dialog.exec();
    follow.stop();
    // A Yes counts even when the work ended while the question was open; the result is then false
    // as well.
    const bool interrupted = dialog.Interrupted;
    if (interrupted)
        progress.stop = true;
    // A work broken off ends within a page or so; the windows are drawn meanwhile.
    while (!progress.ended) {
        // User input is held back, so no click can start anything new while the thread still uses
        // this function's variables. The short sleep keeps the loop from taking a whole processor.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread.join();
    dialog.stopAnimation();
    // An exception raised by work that was broken off is dropped, and the caller just gets false.
    // Otherwise it is raised again here, on the caller's thread.
    if (failure && !interrupted)
        std::rethrow_exception(failure);
    return !interrupted;
}

// The dialog is only hidden, not deleted, so the next ShowWaitForm can use it again.
void CloseWaitForm()
{
    if (frmWait) {
        frmWait->stopAnimation();
        frmWait->close();
    }
    ui().processEvents();
}

} // namespace kalbrin
