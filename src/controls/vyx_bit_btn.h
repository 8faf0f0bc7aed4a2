#pragma once

#include "controls/vyx_kernel_link.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>

namespace kalbrin {

// The first ten share their positions with the kernel's action types.
enum class TVyxBitBtnKind {
    cbkAppend,
    cbkUpdate,
    cbkDelete,
    cbkClearShow,
    cbkQuery,
    cbkFirst,
    cbkPrior,
    cbkNext,
    cbkLast,
    cbkQuit,
    cbkHelp,
    cbkCustom
};

// The caption a kind brings; empty for cbkCustom.
QString VyxBitBtnKindCaption(TVyxBitBtnKind kind);

// A push button that runs one action of its data-control kernel and follows the kernel's state.
// Without a kernel it is a plain button that disables itself while its OnClick runs.
class TVyxBitBtn : public QPushButton, public VyxKernelClient {
    Q_OBJECT
public:
    explicit TVyxBitBtn(QWidget* parent = nullptr);
    explicit TVyxBitBtn(const QString& caption, QWidget* parent = nullptr);

    using TVyxBitBtnBeforeClickEvent = std::function<void(QObject* sender, TVyxBitBtnKind kind, bool& canActive)>;
    using TVyxBitBtnAfterClickEvent = std::function<void(QObject* sender, TVyxBitBtnKind kind)>;
    TVyxBitBtnBeforeClickEvent BeforeClick;
    TVyxBitBtnAfterClickEvent AfterClick;
    // The plain click's handler.
    std::function<void()> OnClick;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TVyxBitBtnKind Kind() const { return FKind; }
    void SetKind(TVyxBitBtnKind kind);
    // The requested state; the button is enabled when this and the kernel's permission both hold.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool ActionEnabled() const { return FActionEnabled; }
    bool Active() const { return FActive; }
    void SetActive(bool value);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int n) { FNumGlyphs = n; }
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int v) { FModalResult = v; }
    VyxKernelLink* VyxKernel() const { return FVyxKernel; }
    virtual void SetKernel(VyxKernelLink* kernel);

    // Recomposes the shown text from Caption, the kernel's clear mode and the action's shortcut.
    void ComposeText();
    void KernelNotifyMessage(TKernelNotifyMessage& message) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void init();
    void onClicked();
    void runAction();
    void plainClick();
    void setActionEnabled(bool allowed);

    TVyxBitBtnKind FKind = TVyxBitBtnKind::cbkCustom;
    bool FActive = false;
    bool FEnabled = true;
    bool FActionEnabled = true;
    VyxKernelLink* FVyxKernel = nullptr;
    QString FCaption;
    int FNumGlyphs = 2;
    int FModalResult = 0;
};

// Shows an error that ended a click or an action in the default error box, so it does not reach
// the event loop.
void ReportClickError(const std::exception_ptr& error);

// Opens a help context through the application; the help button calls it. Unset: no help.
extern std::function<void(int helpContext)> ApplicationHelpContext;

// The hint that shows a field's error text just above its control, for at most five seconds, and
// goes at once when another window comes to the front or the control disappears.
class TWarningWindow final : public QLabel {
    Q_OBJECT
public:
    TWarningWindow();
    void ShowWarning(int left, int top, const QString& msg, QWidget* followControl);
    void Close();

private:
    void tick();

    QTimer FTimer;
    int FClock = 0;
    QPointer<QWidget> FForegroundWindow;
    QPointer<QWidget> FFollowControl;
};

// The one warning hint of the program, made on first use and freed when the application ends.
TWarningWindow& WarningWindow();

// Shows a warning for a control: a message box when asked for or when an assistive technology
// is active (a screen reader does not read a hint), the hint above the control otherwise.
void ShowControlWarning(QWidget* control, const QString& msg, bool useMessageBox);
void CloseControlWarning();

} // namespace kalbrin
