#include "controls/vyx_kernel.h"

#include "controls/vyx_bit_btn.h"
#include "platform/form_faces.h"
#include "platform/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <exception>

namespace kalbrin {

namespace {

TVyxKernel* nearestKernel(QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (auto* k = qobject_cast<TVyxKernel*>(w))
            return k;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// The text a control of the set stands for in a record check.
QString valueText(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return QString();
}

void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scopes: the end of every action runs, an error or not.

class TVyxKernel::UpdatingScope {
public:
    explicit UpdatingScope(const TVyxKernel& k) : k_(k), old_(k.FUpdating) { k_.FUpdating = true; }
    ~UpdatingScope() { k_.FUpdating = old_; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;
    bool old() const { return old_; }

private:
    const TVyxKernel& k_;
    bool old_;
};

class TVyxKernel::ActionScope {
public:
    enum class Updating { Keep, OnThenOff, OnThenRestore };
    ActionScope(TVyxKernel& k, TVyxStateType state, Updating updating, bool disablePanel = false)
        : k_(k), updating_(updating), oldUpdating_(k.FUpdating), disablePanel_(disablePanel)
    {
        if (updating != Updating::Keep)
            k_.FUpdating = true;
        if (disablePanel_) {
            // Disabling the panel would push the focus out of it; it comes back afterwards.
            focus_ = QApplication::focusWidget();
            k_.setEnabled(false);
        }
        k_.FStateType = state;
    }
    ~ActionScope()
    {
        k_.FStateType = TVyxStateType::csttNone;
        if (disablePanel_) {
            k_.setEnabled(true);
            if (focus_ && k_.isAncestorOf(focus_) && focus_->isEnabled() && focus_->isVisible())
                focus_->setFocus(Qt::OtherFocusReason);
        }
        if (updating_ == Updating::OnThenOff)
            k_.FUpdating = false;
        else if (updating_ == Updating::OnThenRestore)
            k_.FUpdating = oldUpdating_;
        if (std::uncaught_exceptions() == 0)
            processPendingEvents();
    }
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;
    bool oldUpdating() const { return oldUpdating_; }

private:
    TVyxKernel& k_;
    Updating updating_;
    bool oldUpdating_;
    bool disablePanel_;
    QPointer<QWidget> focus_;
};

// ---------------------------------------------------------------------------------------------
// Actions

TVyxExtAction::TVyxExtAction(TVyxActionType type, TVyxKernel* kernel, QObject* parent)
    : QAction(parent), FActionType(type), FVyxKernel(kernel)
{
    // Only the kernel that holds the focus hears its shortcuts.
    setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(this, &QAction::triggered, this, &TVyxExtAction::triggeredByUser);
}

bool TVyxExtAction::Execute()
{
    TVyxKernel& k = *FVyxKernel;
    QWidget* form = k.window();
    if (form->findChildren<TVyxKernel*>().size() > 1) {
        QWidget* active = QApplication::focusWidget();
        if (!active || active->window() != form)
            active = form->focusWidget();
        if (!active || nearestKernel(active->parentWidget()) != &k)
            return false;
    }
    switch (FActionType) {
    case TVyxActionType::cactAppend:
        k.DBAppend();
        break;
    case TVyxActionType::cactUpdate:
        k.DBUpdate();
        break;
    case TVyxActionType::cactDelete:
        k.DBDelete();
        break;
    case TVyxActionType::cactClearShow:
        k.DBClearShow();
        break;
    case TVyxActionType::cactQuery:
        k.SetInQuery(!k.InQuery());
        break;
    case TVyxActionType::cactFirst:
        k.DBFirst();
        break;
    case TVyxActionType::cactPrior:
        k.DBPrior();
        break;
    case TVyxActionType::cactNext:
        k.DBNext();
        break;
    case TVyxActionType::cactLast:
        k.DBLast();
        break;
    case TVyxActionType::cactQuit:
        if (form != &k)
            form->close();
        break;
    }
    return true;
}

void TVyxExtAction::triggeredByUser()
{
    try {
        Execute();
    } catch (...) {
        ReportClickError(std::current_exception());
    }
}

// ---------------------------------------------------------------------------------------------
// Kernel

TVyxKernel::TVyxKernel(QWidget* parent) : QFrame(parent)
{
    QFont f;
    f.setFamilies(FormFontFamilies(QStringLiteral("細明體")));
    f.setPointSize(9);
    setFont(f);
    setFocusPolicy(Qt::NoFocus);
    resize(400, 300);
    if (parent) {
        FActionListOwner = new QObject(this);
        for (int i = 0; i < kVyxActionCount; ++i) {
            auto* action = new TVyxExtAction(TVyxActionType(i), this, FActionListOwner);
            addAction(action);
            FActionList.push_back(action);
        }
    }
}

TVyxKernel::~TVyxKernel()
{
    FDestroying = true;
    WarningClose();
    // The controls go while the kernel they call is still whole.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QString TVyxKernel::dialogTitle() const
{
    return QApplication::applicationName();
}

void TVyxKernel::SetBevelInner(TBevelCut v)
{
    FBevelInner = v;
    update();
}

void TVyxKernel::SetBevelOuter(TBevelCut v)
{
    FBevelOuter = v;
    update();
}

void TVyxKernel::SetBevelWidth(int v)
{
    FBevelWidth = v;
    update();
}

QKeySequence TVyxKernel::ShortCut(TVyxActionType type) const
{
    const auto i = size_t(type);
    return i < FActionList.size() ? FActionList[i]->shortcut() : QKeySequence();
}

void TVyxKernel::SetShortCut(TVyxActionType type, const QKeySequence& key)
{
    const auto i = size_t(type);
    if (i < FActionList.size())
        FActionList[i]->setShortcut(key);
}

QString TVyxKernel::ActionShortCutText(int actionPosition) const
{
    if (actionPosition < 0 || actionPosition >= kVyxActionCount)
        return QString();
    return ShortCut(TVyxActionType(actionPosition)).toString(QKeySequence::NativeText);
}

// ---- notices to the controls

void TVyxKernel::broadcastKernelNotify(int code)
{
    const std::function<void(QWidget*)> visit = [&](QWidget* parent) {
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || qobject_cast<TVyxKernel*>(w))
                continue;
            if (auto* client = dynamic_cast<VyxKernelClient*>(w)) {
                TKernelNotifyMessage m{code, 0, 0};
                client->KernelNotifyMessage(m);
            }
            visit(w);
        }
    };
    visit(this);
}

void TVyxKernel::ResetData()
{
    if (FReading)
        return;
    if (BeforeResetData)
        BeforeResetData(this);
    FInClear = false;
    if (!FDestroying)
        broadcastKernelNotify(KernelResetData);
    if (AfterResetData)
        AfterResetData(this);
}

void TVyxKernel::ResetState()
{
    if (FReading)
        return;
    broadcastKernelNotify(KernelResetState);
}

void TVyxKernel::RewriteData()
{
    if (FReading)
        return;
    if (BeforeRewriteData)
        BeforeRewriteData(this);
    broadcastKernelNotify(KernelRewriteData);
    if (AfterRewriteData)
        AfterRewriteData(this);
}

void TVyxKernel::ClearData()
{
    FInClear = true;
    broadcastKernelNotify(KernelClearData);
}

// ---- checks

QList<QWidget*> TVyxKernel::checkedControls() const
{
    QList<QWidget*> controls;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || qobject_cast<TVyxKernel*>(w) || qobject_cast<QLabel*>(w))
            continue;
        if (nearestKernel(w->parentWidget()) != this)
            continue;
        if (w->isHidden() || !w->isEnabledTo(w->parentWidget()))
            continue;
        controls << w;
    }
    return controls;
}

bool TVyxKernel::reportKernelError(QWidget* control)
{
    if (OnCheckErrorResult) {
        bool allow = true;
        const auto* data = dynamic_cast<const VyxDataControl*>(control);
        OnCheckErrorResult(this, control, data ? data->VyxDataField() : QString(), FLastErrorMsg, allow);
        return !allow;
    }
    WarningClose();
    ui().messageBox(Ui::Icon::Error, dialogTitle(), FLastErrorMsg, Ui::Ok);
    if (control && (control->focusPolicy() & Qt::TabFocus) && control->isEnabled() && control->isVisible())
        control->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TVyxKernel::checkKernelControls()
{
    for (QWidget* control : checkedControls()) {
        auto* client = dynamic_cast<VyxKernelClient*>(control);
        if (!client)
            continue;
        FLastErrorMsg.clear();
        TKernelNotifyMessage m{KernelCheckData, 0, 0};
        client->KernelNotifyMessage(m);
        if (m.result != 1)
            continue;
        if (FLastErrorMsg.isEmpty()) {
            const auto* data = dynamic_cast<const VyxDataControl*>(control);
            FLastErrorMsg =
                BuildFieldErrorText(GetFieldLabel(data ? data->VyxDataField() : QString()), true, true, false);
        }
        if (reportKernelError(control))
            return true;
    }
    return false;
}

QStringList TVyxKernel::collectFieldValues() const
{
    QStringList values;
    for (QWidget* control : checkedControls()) {
        const auto* data = dynamic_cast<const VyxDataControl*>(control);
        if (!data || data->VyxDataField().isEmpty())
            continue;
        values << data->VyxDataField() << valueText(control);
    }
    return values;
}

bool TVyxKernel::HasError()
{
    bool err = checkKernelControls();
    if (!err && OnCheckAllData) {
        OnCheckAllData(this, FLastErrorMsg, err);
        if (err)
            err = reportKernelError(nullptr);
    }
    if (!err && FValidator) {
        err = !ValidateRecord(collectFieldValues(), FLastErrorMsg);
        if (err)
            err = reportKernelError(nullptr);
    }
    return err;
}

// ---- append, update, delete

bool TVyxKernel::appendOrUpdate(TVyxStateType state, const TCheckEvent& before, const TDoResultEvent& doStart,
                                const TDoResultEvent& doEnd, bool (TVyxKernel::*start)(), bool (TVyxKernel::*end)(),
                                const TNotifyEvent& after)
{
    ActionScope scope(*this, state, ActionScope::Updating::OnThenOff);
    if (HasError())
        return false;
    bool allow = true;
    if (before)
        before(this, allow);
    if (!allow)
        return false;
    bool result = false;
    const bool byEvents = doStart && doEnd;
    if (byEvents ? doStart(this) : (this->*start)()) {
        RewriteData();
        if (byEvents ? doEnd(this) : (this->*end)()) {
            ResetData();
            ResetState();
            result = true;
        }
    }
    if (after)
        after(this);
    if (OnActionSuccess)
        OnActionSuccess(this, state);
    return result;
}

bool TVyxKernel::DBAppend()
{
    if (FSingleRecord)
        return false;
    return appendOrUpdate(TVyxStateType::csttAppend, BeforeAppend, DoDBAppendStart, DoDBAppendEnd,
                          &TVyxKernel::DataAppendStart, &TVyxKernel::DataAppendEnd, AfterAppend);
}

bool TVyxKernel::DBUpdate()
{
    return appendOrUpdate(TVyxStateType::csttUpdate, BeforeUpdate, DoDBUpdateStart, DoDBUpdateEnd,
                          &TVyxKernel::DataUpdateStart, &TVyxKernel::DataUpdateEnd, AfterUpdate);
}

bool TVyxKernel::DBDelete()
{
    WarningClose();
    ActionScope scope(*this, TVyxStateType::csttDelete, ActionScope::Updating::OnThenOff);
    bool allow = true;
    if (BeforeDelete)
        BeforeDelete(this, allow);
    if (!allow)
        return false;
    if (FConfirmDelete &&
        ui().messageBox(Ui::Icon::Question, dialogTitle(), FConfirmDeleteMsg, Ui::Yes | Ui::No) != Ui::Yes)
        return false;
    bool result = false;
    if (DoDBDelete ? DoDBDelete(this) : DataDelete()) {
        ResetData();
        ResetState();
        result = true;
    }
    if (AfterDelete)
        AfterDelete(this);
    if (OnActionSuccess)
        OnActionSuccess(this, TVyxStateType::csttDelete);
    return result;
}

// ---- clear and show

bool TVyxKernel::DBClear()
{
    WarningClose();
    ActionScope scope(*this, TVyxStateType::csttClear, ActionScope::Updating::Keep);
    bool allow = true;
    if (BeforeClear)
        BeforeClear(this, allow);
    if (allow) {
        if (DoDBClear)
            DoDBClear(this);
        else
            ClearData();
        if (AfterClear)
            AfterClear(this);
        focusFirstControl();
    }
    if (OnActionSuccess)
        OnActionSuccess(this, TVyxStateType::csttClear);
    return true;
}

bool TVyxKernel::DBShow()
{
    WarningClose();
    ActionScope scope(*this, TVyxStateType::csttShow, ActionScope::Updating::Keep);
    ResetData();
    if (OnActionSuccess)
        OnActionSuccess(this, TVyxStateType::csttShow);
    return true;
}

bool TVyxKernel::DBClearShow()
{
    return FInClear ? DBShow() : DBClear();
}

void TVyxKernel::SetInClear(bool value)
{
    if (value)
        DBClear();
    else
        DBShow();
}

// ---- query mode

void TVyxKernel::AddQueryFilter(const QString& fieldName, const QString& queryData)
{
    FQueryFilter << fieldName + u'=' + queryData;
}

bool TVyxKernel::MatchesQueryFilter()
{
    for (const QString& line : std::as_const(FQueryFilter)) {
        const QString name = line.section(u'=', 0, 0);
        // A name given twice counts with its first value.
        QString value;
        for (const QString& other : std::as_const(FQueryFilter))
            if (SameTextAscii(other.section(u'=', 0, 0), name)) {
                value = other.section(u'=', 1);
                break;
            }
        const QString wanted = DelphiTrim(value);
        if (!wanted.isEmpty()) {
            if (!AsciiUpper(GetFieldText(name)).contains(AsciiUpper(wanted)))
                return false;
        } else if (FQueryNull && !GetFieldText(name).isEmpty()) {
            return false;
        }
    }
    return true;
}

void TVyxKernel::SetInQuery(bool value)
{
    if (FSingleRecord) {
        DBFirst();
        FInQuery = false;
        return;
    }
    bool askClear = false;
    if (value) {
        bool allow = true;
        if (BeforeQuery)
            BeforeQuery(this, allow);
        if (allow) {
            {
                UpdatingScope updating(*this);
                ResetQueryFilter();
                broadcastKernelNotify(KernelCollectQuery);
            }
            FUpdating = false;
            FInQuery = true;
            if (DoDBQuery) {
                bool found = false;
                try {
                    found = DoDBQuery(this) && GetRecordCount() != 0;
                } catch (...) {
                    // The source's own query failed: the kernel leaves query mode, the user sees the record.
                    found = false;
                }
                if (!found)
                    FInQuery = false;
            } else {
                UpdatingScope updating(*this);
                const bool found = FindNext() || FindFirst();
                if (!found && !MatchesQueryFilter()) {
                    FInQuery = false;
                    askClear =
                        ui().messageBox(Ui::Icon::Information, dialogTitle(),
                                        QStringLiteral("無符合條件資料! 請問您要清空畫面, 再重新輸入查詢條件嗎?"),
                                        Ui::Yes | Ui::No) == Ui::Yes;
                }
            }
            FUpdating = false;
        }
    } else {
        if (DoDBUnQuery) {
            try {
                DoDBUnQuery(this);
            } catch (...) {
                // Leaving query mode goes on whatever the source says.
            }
        }
        if (AfterQuery && FInQuery)
            AfterQuery(this);
        FInQuery = false;
    }
    if (askClear) {
        DBClear();
    } else {
        ResetData();
        ResetState();
    }
    broadcastKernelNotify(KernelQueryChanged);
}

bool TVyxKernel::DBQuery()
{
    if (FSingleRecord)
        return false;
    SetInQuery(true);
    if (OnActionSuccess)
        OnActionSuccess(this, TVyxStateType::csttQuery);
    const bool result = FInQuery;
    processPendingEvents();
    return result;
}

// ---- moves and searches

bool TVyxKernel::move(TVyxStateType state, bool (TVyxKernel::*findOp)(), const TDoResultEvent& doMove,
                      bool (TVyxKernel::*data)())
{
    WarningClose();
    ActionScope scope(*this, state, ActionScope::Updating::OnThenRestore, true);
    bool allow = true;
    if (BeforeScroll)
        BeforeScroll(this, allow);
    if (!allow)
        return false;
    bool result;
    if (FInQuery && !DoDBQuery)
        result = (this->*findOp)();
    else if (doMove)
        result = doMove(this);
    else
        result = (this->*data)();
    if (!scope.oldUpdating())
        ResetData();
    if (AfterScroll)
        AfterScroll(this);
    if (OnActionSuccess)
        OnActionSuccess(this, state);
    return result;
}

bool TVyxKernel::DBFirst()
{
    return move(TVyxStateType::csttFirst, &TVyxKernel::FindFirst, DoDBFirst, &TVyxKernel::DataFirst);
}

bool TVyxKernel::DBPrior()
{
    if (FSingleRecord) {
        DBFirst();
        return false;
    }
    return move(TVyxStateType::csttPrior, &TVyxKernel::FindPrior, DoDBPrior, &TVyxKernel::DataPrior);
}

bool TVyxKernel::DBNext()
{
    if (FSingleRecord) {
        DBFirst();
        return false;
    }
    return move(TVyxStateType::csttNext, &TVyxKernel::FindNext, DoDBNext, &TVyxKernel::DataNext);
}

bool TVyxKernel::DBLast()
{
    if (FSingleRecord) {
        DBFirst();
        return false;
    }
    return move(TVyxStateType::csttLast, &TVyxKernel::FindLast, DoDBLast, &TVyxKernel::DataLast);
}

bool TVyxKernel::find(const TDoResultEvent& doFind, bool fromEnd, bool forwards)
{
    WarningClose();
    const bool oldUpdating = FUpdating;
    FUpdating = true;
    bool found = false;
    std::exception_ptr error;
    try {
        DisableControls();
        SavePosition();
        found = doFind ? doFind(this) : findMatch(fromEnd, forwards);
        if (!found)
            RestorePosition();
    } catch (...) {
        error = std::current_exception();
    }
    // The source's notifications and the remembered position are released on every path.
    try {
        EnableControls();
        FreePosition();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    FUpdating = oldUpdating;
    if (error)
        std::rethrow_exception(error);
    processPendingEvents();
    return found;
}

bool TVyxKernel::findMatch(bool fromEnd, bool forwards)
{
    bool found = false;
    if (forwards) {
        if (fromEnd)
            DataFirst();
        else
            DataNext();
        while (!DataEof()) {
            if (MatchesQueryFilter()) {
                found = true;
                break;
            }
            DataNext();
        }
        FFindBof = false;
        FFindEof = !found;
    } else {
        if (fromEnd)
            DataLast();
        else
            DataPrior();
        while (!DataBof()) {
            if (MatchesQueryFilter()) {
                found = true;
                break;
            }
            DataPrior();
        }
        FFindBof = !found;
        FFindEof = false;
    }
    return found;
}

bool TVyxKernel::FindFirst()
{
    return find(DoFindFirst, true, true);
}

bool TVyxKernel::FindPrior()
{
    return find(DoFindPrior, false, false);
}

bool TVyxKernel::FindNext()
{
    return find(DoFindNext, false, true);
}

bool TVyxKernel::FindLast()
{
    return find(DoFindLast, true, false);
}

bool TVyxKernel::edge(bool findFlag, bool (TVyxKernel::*data)() const) const
{
    if (FSingleRecord)
        return true;
    if (FInQuery)
        return findFlag;
    UpdatingScope updating(*this);
    return GetActive() && (this->*data)();
}

bool TVyxKernel::Bof() const
{
    return edge(FFindBof, &TVyxKernel::DataBof);
}

bool TVyxKernel::Eof() const
{
    return edge(FFindEof, &TVyxKernel::DataEof);
}

// ---- opening

bool TVyxKernel::Open()
{
    if (DoOpen)
        return DoOpen(this);
    if (!GetActive())
        SetActive(true);
    return GetActive();
}

bool TVyxKernel::Close()
{
    if (DoClose)
        return DoClose(this);
    if (GetActive())
        SetActive(false);
    return !GetActive();
}

void TVyxKernel::Loaded()
{
    FLoaded = true;
    FReading = false;
    if (FAutoActive) {
        try {
            SetActive(true);
        } catch (const Exception& e) {
            ui().messageBox(Ui::Icon::Error, dialogTitle(), e.message(), Ui::Ok);
        }
    }
    if (GetActive())
        ResetData();
    else
        ClearData();
    ResetState();
}

void TVyxKernel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    filterChildren(this);
    if (!FLoaded)
        Loaded();
    ResetData();
}

// ---- focus and keys

QWidget* TVyxKernel::nextTabStop(QWidget* from, bool forwards) const
{
    QWidget* start = from ? from : const_cast<TVyxKernel*>(this);
    for (QWidget* w = forwards ? start->nextInFocusChain() : start->previousInFocusChain(); w && w != start;
         w = forwards ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (!isAncestorOf(w) || nearestKernel(w->parentWidget()) != this)
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible())
            return w;
    }
    return nullptr;
}

void TVyxKernel::focusStep(bool forwards)
{
    QWidget* active = QApplication::focusWidget();
    if (!active || active->window() != window())
        active = window()->focusWidget();
    if (QWidget* next = nextTabStop(active, forwards))
        next->setFocus(forwards ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void TVyxKernel::FocusNext()
{
    focusStep(true);
}

void TVyxKernel::FocusPrior()
{
    focusStep(false);
}

void TVyxKernel::focusFirstControl()
{
    if (QWidget* first = nextTabStop(nullptr, true))
        first->setFocus(Qt::OtherFocusReason);
}

void TVyxKernel::filterChildren(QObject* root)
{
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || qobject_cast<TVyxKernel*>(w))
            continue;
        w->installEventFilter(this);
        filterChildren(w);
    }
}

bool TVyxKernel::event(QEvent* e)
{
    if (e->type() == QEvent::ChildAdded)
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child());
            w && !qobject_cast<TVyxKernel*>(w)) {
            w->installEventFilter(this);
            filterChildren(w);
        }
    return QFrame::event(e);
}

bool TVyxKernel::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress || !FGoEnter)
        return QFrame::eventFilter(watched, e);
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || nearestKernel(w) != this)
        return false;
    QWidget* active = QApplication::focusWidget();
    if (!qobject_cast<QLineEdit*>(active) && !qobject_cast<QAbstractButton*>(active) &&
        !qobject_cast<QComboBox*>(active))
        return false;
    FocusNext();
    return true;
}

// ---- warnings

void TVyxKernel::Warning(QWidget* sender, const QString& msg)
{
    if (sender) {
        QWidget* active = QApplication::focusWidget();
        if (!active || active->window() != window())
            active = window()->focusWidget();
        bool adjacent = false;
        if (active) {
            adjacent = nextTabStop(sender, true) == active;
            // Or the focus went into the sibling that follows the sender in the tab order.
            for (QWidget* a = active; !adjacent && a && a != sender; a = a->parentWidget()) {
                if (a->parentWidget() != sender->parentWidget())
                    continue;
                QWidget* following = nullptr;
                for (QWidget* w = sender->nextInFocusChain(); w && w != sender; w = w->nextInFocusChain())
                    if (w->parentWidget() == sender->parentWidget() && !qobject_cast<QLabel*>(w)) {
                        following = w;
                        break;
                    }
                adjacent = following == a;
                break;
            }
        }
        if (!adjacent)
            return;
    }
    QWidget* s = sender ? sender : this;
    if (OnWarning)
        OnWarning(s, msg);
    else
        ShowControlWarning(s, msg, FWarningForBlindPeople);
}

void TVyxKernel::WarningClose()
{
    CloseControlWarning();
}

QString TVyxKernel::GetCurrentVersionInfo() const
{
    return QStringLiteral("Vyx Controls 0.9 Beta\r"
                          "TVyxKernel 0.90 Beta\r"
                          "Designed by the Kalbrin developers\r");
}

// ---- painting

void TVyxKernel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    auto bevel = [&](TBevelCut cut, int inset) {
        if (cut == TBevelCut::bvNone || cut == TBevelCut::bvSpace)
            return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = cut == TBevelCut::bvRaised ? light : dark;
        const QColor bottomRight = cut == TBevelCut::bvRaised ? dark : light;
        for (int i = 0; i < FBevelWidth; ++i) {
            const QRect r = rect().adjusted(inset + i, inset + i, -inset - i - 1, -inset - i - 1);
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
    };
    bevel(FBevelOuter, 0);
    bevel(FBevelInner, FBevelOuter == TBevelCut::bvNone ? 0 : FBevelWidth);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(palette().window());
    struct CanvasScope {
        QPainter*& canvas;
        ~CanvasScope() { canvas = nullptr; }
    } canvasScope{FCanvas};
    FCanvas = &p;
    if (OnPaint)
        OnPaint(this);
}

// ---- the record source: a descendant supplies these

QVariant TVyxKernel::GetFieldValue(const QString&)
{
    throw AbstractError();
}
void TVyxKernel::SetFieldValue(const QString&, const QVariant&)
{
    throw AbstractError();
}
QString TVyxKernel::GetFieldText(const QString&)
{
    throw AbstractError();
}
void TVyxKernel::SetFieldText(const QString&, const QString&)
{
    throw AbstractError();
}
int TVyxKernel::GetFieldType(const QString&)
{
    throw AbstractError();
}
int TVyxKernel::GetFieldMaxLength(const QString&)
{
    throw AbstractError();
}
int TVyxKernel::GetFieldPercision(const QString&)
{
    throw AbstractError();
}
QString TVyxKernel::GetFieldLabel(const QString&)
{
    throw AbstractError();
}
void TVyxKernel::SetFieldLabel(const QString&, const QString&)
{
    throw AbstractError();
}
Qt::Alignment TVyxKernel::GetFieldAlignment(const QString&)
{
    throw AbstractError();
}
bool TVyxKernel::GetActive() const
{
    throw AbstractError();
}
void TVyxKernel::SetActive(bool)
{
    throw AbstractError();
}
bool TVyxKernel::GetCanModify() const
{
    throw AbstractError();
}
bool TVyxKernel::DataBof() const
{
    throw AbstractError();
}
bool TVyxKernel::DataEof() const
{
    throw AbstractError();
}
bool TVyxKernel::GetIsEmpty() const
{
    throw AbstractError();
}
int TVyxKernel::GetRecordCount() const
{
    throw AbstractError();
}
int TVyxKernel::GetRecNo() const
{
    throw AbstractError();
}
void TVyxKernel::SetRecNo(int)
{
    throw AbstractError();
}
bool TVyxKernel::DataAppendStart()
{
    throw AbstractError();
}
bool TVyxKernel::DataAppendEnd()
{
    throw AbstractError();
}
bool TVyxKernel::DataUpdateStart()
{
    throw AbstractError();
}
bool TVyxKernel::DataUpdateEnd()
{
    throw AbstractError();
}
bool TVyxKernel::DataDelete()
{
    throw AbstractError();
}
bool TVyxKernel::DataFirst()
{
    throw AbstractError();
}
bool TVyxKernel::DataPrior()
{
    throw AbstractError();
}
bool TVyxKernel::DataNext()
{
    throw AbstractError();
}
bool TVyxKernel::DataLast()
{
    throw AbstractError();
}
void TVyxKernel::SavePosition()
{
    throw AbstractError();
}
void TVyxKernel::RestorePosition()
{
    throw AbstractError();
}
void TVyxKernel::FreePosition()
{
    throw AbstractError();
}
bool TVyxKernel::ValidateField(const QString&, const QString&, QString&)
{
    throw AbstractError();
}
bool TVyxKernel::ValidateRecord(const QStringList&, QString&)
{
    throw AbstractError();
}
void TVyxKernel::GetFieldNames(QStringList&)
{
    throw AbstractError();
}
bool TVyxKernel::DisableControls()
{
    throw AbstractError();
}
bool TVyxKernel::EnableControls()
{
    throw AbstractError();
}
bool TVyxKernel::IsRegExMatch(const QString&, const QString&)
{
    throw AbstractError();
}

} // namespace kalbrin
