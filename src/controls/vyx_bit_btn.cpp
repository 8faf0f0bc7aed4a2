/*
 * Gives a push button that runs one data action on the kernel found among its parents, and the
 * hint window that shows a field's error above its control. A click passes through onClicked,
 * which calls BeforeClick, disables the button, lets runAction choose the kernel call or the plain
 * click, then calls AfterClick and enables the button again. Kernel messages arrive at
 * KernelNotifyMessage, which sets the kernel's permission and the shown text. The hint is a single
 * window shared by ShowControlWarning and CloseControlWarning, and it closes itself from a timer.
 */
#include "controls/vyx_bit_btn.h"

#include "platform/exception.h"
#include "platform/form_faces.h"
#include "platform/ui.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QScreen>

#include <exception>

namespace kalbrin {

std::function<void(int)> ApplicationHelpContext;

// The kind's number is the index, so the strings must stay in the order of the enum, with the
// empty one last for cbkCustom. The clear kind carries two captions split by a bar, of which
// ComposeText shows one.
QString VyxBitBtnKindCaption(TVyxBitBtnKind kind)
{
    static const char16_t* const captions[] = {u"新增",   u"修改",   u"刪除",     u"清除|顯示", u"查詢", u"第一筆",
                                               u"上一筆", u"下一筆", u"最後一筆", u"離開",      u"說明", u""};
    return QString::fromUtf16(captions[int(kind)]);
}

// An error out of a click ends here, in the default error box, not in the event loop.
void ReportClickError(const std::exception_ptr& error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    ui().messageBox(Ui::Icon::Error, QApplication::applicationName(), text, Ui::Ok);
}

TVyxBitBtn::TVyxBitBtn(QWidget* parent) : QPushButton(parent)
{
    init();
}

TVyxBitBtn::TVyxBitBtn(const QString& caption, QWidget* parent) : QPushButton(parent)
{
    init();
    SetCaption(caption);
}

// The virtual SetKernel called here is this class's own, since an override is not yet in force
// during construction.
void TVyxBitBtn::init()
{
    resize(108, height());
    SetKernel(FindKernel(parentWidget()));
    connect(this, &QAbstractButton::clicked, this, &TVyxBitBtn::onClicked);
}

void TVyxBitBtn::SetCaption(const QString& caption)
{
    // An empty caption goes on even when unchanged, so the text is composed again.
    if (caption == FCaption && !caption.isEmpty())
        return;
    FCaption = caption;
    ComposeText();
}

void TVyxBitBtn::SetKind(TVyxBitBtnKind kind)
{
    if (kind == FKind)
        return;
    // cbkCustom keeps the caption and modal result already there; the other kinds replace both,
    // and all but cbkQuit set the result to 0.
    if (kind != TVyxBitBtnKind::cbkCustom) {
        FCaption = VyxBitBtnKindCaption(kind);
        FModalResult = kind == TVyxBitBtnKind::cbkQuit ? 3 : 0;
    }
    FNumGlyphs = 2;
    FKind = kind;
    ComposeText();
    update();
}

void TVyxBitBtn::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    // Both flags must hold: a button the kernel forbids stays disabled when the caller enables it,
    // and setActionEnabled does the same from its side.
    setEnabled(value && FActionEnabled);
}

void TVyxBitBtn::setActionEnabled(bool allowed)
{
    if (allowed == FActionEnabled)
        return;
    FActionEnabled = allowed;
    setEnabled(FEnabled && allowed);
}

void TVyxBitBtn::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    update();
}

void TVyxBitBtn::SetKernel(VyxKernelLink* kernel)
{
    if (kernel != FVyxKernel)
        FVyxKernel = kernel;
}

void TVyxBitBtn::ComposeText()
{
    QString t = FCaption;
    // The part before the bar shows normally, the part after it while the kernel is in clear mode.
    // Without a kernel the first part shows. Further down, a shortcut text of F5 would turn 查詢
    // into 查詢[F5].
    if (FKind == TVyxBitBtnKind::cbkClearShow && t.contains(u'|')) {
        const qsizetype bar = t.indexOf(u'|');
        t = FVyxKernel && FVyxKernel->InClear() ? t.mid(bar + 1) : t.left(bar);
    }
    if (FKind != TVyxBitBtnKind::cbkCustom && FVyxKernel) {
        const QString shortcut = FVyxKernel->ActionShortCutText(int(FKind));
        if (!shortcut.isEmpty())
            t += u'[' + shortcut + u']';
    }
    setText(t);
}

void TVyxBitBtn::KernelNotifyMessage(TKernelNotifyMessage& m)
{
    if (!FormIsShowing(this))
        return;
    using K = TVyxBitBtnKind;
    switch (m.code) {
    case KernelResetData:
        if (FVyxKernel) {
            if (FKind == K::cbkFirst || FKind == K::cbkPrior)
                setActionEnabled(!FVyxKernel->Bof());
            else if (FKind == K::cbkNext || FKind == K::cbkLast)
                setActionEnabled(!FVyxKernel->Eof());
            ComposeText();
        }
        break;
    case KernelResetState: {
        if (!FVyxKernel) {
            setActionEnabled(false);
            break;
        }
        // An active kernel is the first condition for every kind but cbkCustom. The switch below
        // only narrows it, so kinds without a case, such as cbkHelp, keep this answer.
        if (FKind != K::cbkCustom)
            setActionEnabled(FVyxKernel->Active());
        if (!FActionEnabled)
            break;
        const VyxKernelLink& k = *FVyxKernel;
        switch (FKind) {
        case K::cbkAppend:
        case K::cbkUpdate:
            setActionEnabled(k.CanModify());
            break;
        case K::cbkDelete:
            setActionEnabled(k.CanModify() && !k.IsEmpty());
            break;
        case K::cbkQuery:
            setActionEnabled(!k.IsEmpty());
            break;
        case K::cbkFirst:
        case K::cbkPrior:
            setActionEnabled(!k.Bof() && !k.IsEmpty());
            break;
        case K::cbkNext:
        case K::cbkLast:
            setActionEnabled(!k.Eof() && !k.IsEmpty());
            break;
        default:
            break;
        }
        ComposeText();
        break;
    }
    case KernelClearData:
        ComposeText();
        break;
    case KernelQueryChanged:
        if (FVyxKernel && FKind == K::cbkQuery)
            SetActive(FVyxKernel->InQuery());
        break;
    default:
        break;
    }
}

void TVyxBitBtn::onClicked()
{
    bool canActive = true;
    try {
        if (BeforeClick)
            BeforeClick(this, FKind, canActive);
    } catch (...) {
        ReportClickError(std::current_exception());
        return;
    }
    // The action or AfterClick may delete this button, for example along with its form, so self is
    // tested before members are used again.
    QPointer<TVyxBitBtn> self(this);
    SetEnabled(false);
    std::exception_ptr error;
    try {
        if (canActive)
            runAction();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        return;
    // AfterClick runs even when the action failed. Its own error is reported only if the action
    // raised none, so the first one wins.
    try {
        if (AfterClick)
            AfterClick(this, FKind);
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (self)
        SetEnabled(true);
    if (error)
        ReportClickError(error);
}

void TVyxBitBtn::runAction()
{
    using K = TVyxBitBtnKind;
    if (!FVyxKernel) {
        plainClick();
        return;
    }
    VyxKernelLink& k = *FVyxKernel;
    switch (FKind) {
    case K::cbkAppend:
        k.DBAppend();
        break;
    case K::cbkUpdate:
        k.DBUpdate();
        break;
    case K::cbkDelete:
        k.DBDelete();
        break;
    case K::cbkClearShow:
        k.DBClearShow();
        break;
    case K::cbkQuery:
        k.SetInQuery(!k.InQuery());
        break;
    case K::cbkFirst:
        k.DBFirst();
        break;
    case K::cbkPrior:
        k.DBPrior();
        break;
    case K::cbkNext:
        k.DBNext();
        break;
    case K::cbkLast:
        k.DBLast();
        break;
    case K::cbkQuit:
        // A button that is itself the top-level window has no form to close and does the plain
        // click instead.
        if (window() != this)
            window()->close();
        else
            plainClick();
        break;
    case K::cbkHelp: {
        int context = 0;
        // The nearest nonzero HelpContext from the button upwards counts. One found with no
        // ApplicationHelpContext set does nothing; none found falls back to the plain click.
        for (QWidget* w = this; w && !context; w = w->parentWidget())
            context = w->property("HelpContext").toInt();
        if (context && ApplicationHelpContext)
            ApplicationHelpContext(context);
        else if (!context)
            plainClick();
        break;
    }
    case K::cbkCustom:
        plainClick();
        break;
    }
}

void TVyxBitBtn::plainClick()
{
    QPointer<TVyxBitBtn> self(this);
    if (OnClick)
        OnClick();
    // done() closes a dialog with this result; 0 leaves it open. self is tested first because
    // OnClick may have deleted the button.
    if (self && FModalResult > 0)
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->done(FModalResult);
}

void TVyxBitBtn::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!FActive)
        return;
    QPainter p(this);
    p.setPen(QPen(QColor(0, 0, 255), 1));
    p.setBrush(Qt::NoBrush);
    // Two one-pixel frames, one inside the other, make a two-pixel border. drawRect's outline
    // reaches one pixel past the rectangle, hence -3 and not -2: at width 108 the outer line runs
    // from 2 to 105.
    p.drawRect(rect().adjusted(2, 2, -3, -3));
    p.drawRect(rect().adjusted(3, 3, -4, -4));
}

bool TVyxBitBtn::event(QEvent* e)
{
    const bool handled = QPushButton::event(e);
    if (e->type() == QEvent::ParentChange)
        SetKernel(FindKernel(parentWidget()));
    return handled;
}

// ---------------------------------------------------------------------------------------------
// Warning hint

TWarningWindow::TWarningWindow() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("WarningWindow"));
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(2);
    setWordWrap(true);
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, &TWarningWindow::tick);
}

void TWarningWindow::ShowWarning(int left, int top, const QString& msg, QWidget* followControl)
{
    if (!followControl)
        throw Exception(QStringLiteral("Warning錯誤: FollowControl不得為nil"));
    FClock = 0;
    FForegroundWindow = QApplication::activeWindow();
    FFollowControl = followControl;
    FTimer.stop();
    QFont f;
    f.setFamilies(FormFontFamilies(QStringLiteral("新細明體")));
    f.setPointSize(11);
    setFont(f);
    const int frame = 2 * (frameWidth() + margin());
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, 400, 0), Qt::TextWordWrap, msg);
    const QSize size(text.width() + frame + 2, text.height() + frame);
    // Its bottom edge 3 pixels above the control, whether or not that is on the screen.
    setGeometry(left, top - 3 - size.height(), size.width(), size.height());
    setText(msg);
    show();
    FTimer.start();
}

void TWarningWindow::Close()
{
    hide();
    FTimer.stop();
}

void TWarningWindow::tick()
{
    // FClock grows by 10 a tick: 500 ticks bring it to 5000 and the next one closes the hint. A
    // deleted control reads as null through its QPointer and closes it too.
    if (FClock < 5000 && QApplication::activeWindow() == FForegroundWindow.data() && FFollowControl &&
        FFollowControl->isVisible())
        FClock += 10;
    else
        Close();
}

namespace {

QPointer<TWarningWindow> warningWindow;

void freeWarningWindow()
{
    delete warningWindow.data();
}

} // namespace

TWarningWindow& WarningWindow()
{
    if (!warningWindow) {
        warningWindow = new TWarningWindow;
        // A widget must not outlive the QApplication, so a post routine deletes it when the
        // application object goes.
        qAddPostRoutine(freeWarningWindow);
    }
    return *warningWindow;
}

void CloseControlWarning()
{
    if (warningWindow)
        warningWindow->Close();
}

void ShowControlWarning(QWidget* control, const QString& msg, bool useMessageBox)
{
    CloseControlWarning();
    if (!control)
        throw Exception(QStringLiteral("必須有Sender"));
    if (useMessageBox || QAccessible::isActive()) {
        ShowMessageBox(msg, SysTitle.isEmpty() ? QApplication::applicationName() : SysTitle, MB_OK | MB_ICONWARNING);
        return;
    }
    // The control may still move while pending events run, so its screen position is read
    // afterwards.
    ui().processEvents();
    const QPoint at = control->mapToGlobal(QPoint(0, 0));
    WarningWindow().ShowWarning(at.x(), at.y(), msg, control);
    QApplication::beep();
}

} // namespace kalbrin
