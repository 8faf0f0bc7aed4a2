#pragma once

// The data-control kernel: a panel that binds the data-entry controls and action buttons inside it
// to one record source. Every access to the data goes through the virtual operations below, which
// a descendant supplies, or through the Do... events a form assigns.

#include "checks/validator.h"
#include "controls/vyx_controls.h"
#include "controls/vyx_kernel_link.h"
#include "platform/exception.h"

#include <QAction>
#include <QFrame>
#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class QPainter;

namespace kalbrin {

enum class TVyxStateType {
    csttAppend,
    csttUpdate,
    csttDelete,
    csttClear,
    csttShow,
    csttQuery,
    csttFirst,
    csttPrior,
    csttNext,
    csttLast,
    csttQuit,
    csttHelp,
    csttNone
};
enum class TVyxActionType {
    cactAppend,
    cactUpdate,
    cactDelete,
    cactClearShow,
    cactQuery,
    cactFirst,
    cactPrior,
    cactNext,
    cactLast,
    cactQuit
};
inline constexpr int kVyxActionCount = 10;

// An operation the kernel declares and a descendant did not supply.
class AbstractError : public Exception {
public:
    AbstractError() : Exception(QStringLiteral("Abstract Error")) {}
};

class TVyxKernel;

using TNotifyEvent = std::function<void(QObject* sender)>;
using TCheckEvent = std::function<void(QObject* sender, bool& allowAction)>;
using TDoResultEvent = std::function<bool(QObject* sender)>;
using TCheckAllData = std::function<void(QObject* sender, QString& errorMsg, bool& hasError)>;
using TCheckErrorResult = std::function<void(QObject* sender, QWidget* control, const QString& fieldName,
                                             const QString& errorMsg, bool& allowAction)>;
using TWarningEvent = std::function<void(QWidget* sender, const QString& errorMsg)>;
using TActionSuccessEvent = std::function<void(TVyxKernel* sender, TVyxStateType stateType)>;
using TErrorEvent = std::function<void(QObject* sender, const std::exception& e, bool& showException)>;

// One of the kernel's ten keyboard actions.
class TVyxExtAction : public QAction {
    Q_OBJECT
public:
    TVyxExtAction(TVyxActionType type, TVyxKernel* kernel, QObject* parent);

    TVyxActionType FActionType;
    TVyxKernel* FVyxKernel;

    // False when another kernel of the form holds the focus; errors reach the caller.
    bool Execute();

private:
    // A shortcut's run ends here: an error shows in the default error box.
    void triggeredByUser();
};

class TVyxKernel : public QFrame, public VyxKernelLink {
    Q_OBJECT
public:
    explicit TVyxKernel(QWidget* parent = nullptr);
    ~TVyxKernel() override;

    // ---- published properties
    bool AutoActive() const { return FAutoActive; }
    void SetAutoActive(bool v) { FAutoActive = v; }
    QString About() const { return FAboutComp; }
    void SetAbout(const QString&) {}
    bool ConfirmDelete() const { return FConfirmDelete; }
    void SetConfirmDelete(bool v) { FConfirmDelete = v; }
    QString ConfirmDeleteMsg() const { return FConfirmDeleteMsg; }
    void SetConfirmDeleteMsg(const QString& v) { FConfirmDeleteMsg = v; }
    bool GoEnter() const { return FGoEnter; }
    void SetGoEnter(bool v) { FGoEnter = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool ScrollLock() const { return FScrollLockLock; }
    void SetScrollLock(bool v) { FScrollLockLock = v; }
    bool SingleRecord() const { return FSingleRecord; }
    void SetSingleRecord(bool v) { FSingleRecord = v; }
    bool QueryNull() const { return FQueryNull; }
    void SetQueryNull(bool v) { FQueryNull = v; }
    bool WarningForBlindPeople() const { return FWarningForBlindPeople; }
    void SetWarningForBlindPeople(bool v) { FWarningForBlindPeople = v; }
    TValidator* Validator() const { return FValidator; }
    void SetValidator(TValidator* v) { FValidator = v; }
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut v);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut v);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v);

    // The shortcut of the action at a position (0 to 9, in the order of TVyxActionType).
    QKeySequence ShortCut(TVyxActionType type) const;
    void SetShortCut(TVyxActionType type, const QKeySequence& key);
    QKeySequence ShortCutAppend() const { return ShortCut(TVyxActionType::cactAppend); }
    void SetShortCutAppend(const QKeySequence& k) { SetShortCut(TVyxActionType::cactAppend, k); }
    QKeySequence ShortCutUpdate() const { return ShortCut(TVyxActionType::cactUpdate); }
    void SetShortCutUpdate(const QKeySequence& k) { SetShortCut(TVyxActionType::cactUpdate, k); }
    QKeySequence ShortCutDelete() const { return ShortCut(TVyxActionType::cactDelete); }
    void SetShortCutDelete(const QKeySequence& k) { SetShortCut(TVyxActionType::cactDelete, k); }
    QKeySequence ShortCutClearShow() const { return ShortCut(TVyxActionType::cactClearShow); }
    void SetShortCutClearShow(const QKeySequence& k) { SetShortCut(TVyxActionType::cactClearShow, k); }
    QKeySequence ShortCutQuery() const { return ShortCut(TVyxActionType::cactQuery); }
    void SetShortCutQuery(const QKeySequence& k) { SetShortCut(TVyxActionType::cactQuery, k); }
    QKeySequence ShortCutFirst() const { return ShortCut(TVyxActionType::cactFirst); }
    void SetShortCutFirst(const QKeySequence& k) { SetShortCut(TVyxActionType::cactFirst, k); }
    QKeySequence ShortCutPrior() const { return ShortCut(TVyxActionType::cactPrior); }
    void SetShortCutPrior(const QKeySequence& k) { SetShortCut(TVyxActionType::cactPrior, k); }
    QKeySequence ShortCutNext() const { return ShortCut(TVyxActionType::cactNext); }
    void SetShortCutNext(const QKeySequence& k) { SetShortCut(TVyxActionType::cactNext, k); }
    QKeySequence ShortCutLast() const { return ShortCut(TVyxActionType::cactLast); }
    void SetShortCutLast(const QKeySequence& k) { SetShortCut(TVyxActionType::cactLast, k); }
    QKeySequence ShortCutQuit() const { return ShortCut(TVyxActionType::cactQuit); }
    void SetShortCutQuit(const QKeySequence& k) { SetShortCut(TVyxActionType::cactQuit, k); }
    // The ten actions (empty when the kernel was made without an owner).
    const std::vector<TVyxExtAction*>& ActionList() const { return FActionList; }

    TCheckEvent BeforeScroll, BeforeAppend, BeforeUpdate, BeforeDelete, BeforeQuery, BeforeClear;
    TNotifyEvent AfterScroll, AfterAppend, AfterUpdate, AfterDelete, AfterQuery, AfterClear;
    TNotifyEvent BeforeResetData, AfterResetData, BeforeRewriteData, AfterRewriteData;
    TDoResultEvent DoOpen, DoClose, DoDBAppendStart, DoDBAppendEnd, DoDBUpdateStart, DoDBUpdateEnd, DoDBDelete,
        DoDBQuery, DoDBUnQuery, DoDBClear, DoDBFirst, DoDBPrior, DoDBNext, DoDBLast, DoFindFirst, DoFindPrior,
        DoFindNext, DoFindLast;
    TActionSuccessEvent OnActionSuccess;
    TCheckErrorResult OnCheckErrorResult;
    TCheckAllData OnCheckAllData;
    TWarningEvent OnWarning;
    TNotifyEvent OnPaint;
    // Kept for the form; the kernel never raises it.
    TErrorEvent OnError;

    // ---- public properties
    bool Active() const override { return GetActive(); }
    bool CanModify() const override { return GetCanModify(); }
    TVyxStateType State() const { return FStateType; }
    // Nothing sets it.
    QObject* DataSource() const { return FDataSource; }
    bool InQuery() const override { return FInQuery; }
    void SetInQuery(bool value) override;
    bool InClear() const override { return FInClear; }
    // True clears the controls, False shows the record.
    void SetInClear(bool value);
    bool Bof() const override;
    bool Eof() const override;
    bool IsEmpty() const override { return GetIsEmpty(); }
    int RecordCount() const { return GetRecordCount(); }
    int RecNo() const { return GetRecNo(); }
    // Nothing sets it.
    bool Modified() const { return FModified; }
    // The painter of the paint under way (OnPaint); null otherwise.
    QPainter* Canvas() const { return FCanvas; }
    QString LastErrorMessage() const override { return FLastErrorMsg; }
    void SetLastErrorMessage(const QString& msg) override { FLastErrorMsg = msg; }
    bool Updating() const { return FUpdating; }
    bool IsReading() const override { return FReading; }
    // Set while a form builds the kernel and its controls; Loaded ends it.
    void SetReading(bool v) { FReading = v; }
    // The indexed properties, by field name.
    QVariant Value(const QString& fieldName) { return GetFieldValue(fieldName); }
    void SetValue(const QString& fieldName, const QVariant& v) { SetFieldValue(fieldName, v); }
    QString Text(const QString& fieldName) { return GetFieldText(fieldName); }
    void SetText(const QString& fieldName, const QString& v) { SetFieldText(fieldName, v); }
    int FieldType(const QString& fieldName) { return GetFieldType(fieldName); }
    int FieldMaxLength(const QString& fieldName) { return GetFieldMaxLength(fieldName); }
    int FieldPercision(const QString& fieldName) { return GetFieldPercision(fieldName); }
    QString FieldLabel(const QString& fieldName) { return GetFieldLabel(fieldName); }
    Qt::Alignment FieldAlignment(const QString& fieldName) { return GetFieldAlignment(fieldName); }

    // ---- operations
    bool Open();
    bool Close();
    // The check of every control, the record check and the validator; True when an error stands.
    bool HasError();
    bool DBAppend() override;
    bool DBUpdate() override;
    bool DBDelete() override;
    bool DBQuery();
    bool DBShow();
    bool DBClearShow() override;
    bool DBClear();
    bool DBFirst() override;
    bool DBPrior() override;
    bool DBNext() override;
    bool DBLast() override;
    bool FindFirst();
    bool FindPrior();
    bool FindNext();
    bool FindLast();
    void ResetData();
    void ResetState();
    void RewriteData();
    void ClearData();
    void AddQueryFilter(const QString& fieldName, const QString& queryData) override;
    void ResetQueryFilter() { FQueryFilter.clear(); }
    const QStringList& QueryFilter() const { return FQueryFilter; }
    // True when the current record meets every query condition.
    bool MatchesQueryFilter();
    void FocusNext();
    void FocusPrior();
    void Warning(QWidget* sender, const QString& msg) override;
    void WarningClose();
    QString GetCurrentVersionInfo() const;
    // Once the form has set the kernel up (runs on first show when not called before).
    virtual void Loaded();

    // ---- the record source, supplied by a descendant
    virtual QVariant GetFieldValue(const QString& fieldName);
    virtual void SetFieldValue(const QString& fieldName, const QVariant& value);
    QString GetFieldText(const QString& fieldName) override;
    void SetFieldText(const QString& fieldName, const QString& value) override;
    int GetFieldType(const QString& fieldName) override;
    int GetFieldMaxLength(const QString& fieldName) override;
    int GetFieldPercision(const QString& fieldName) override;
    QString GetFieldLabel(const QString& fieldName) override;
    virtual void SetFieldLabel(const QString& fieldName, const QString& value);
    Qt::Alignment GetFieldAlignment(const QString& fieldName) override;
    virtual bool GetActive() const;
    virtual void SetActive(bool value);
    virtual bool GetCanModify() const;
    virtual bool DataBof() const;
    virtual bool DataEof() const;
    virtual bool GetIsEmpty() const;
    virtual int GetRecordCount() const;
    virtual int GetRecNo() const;
    virtual void SetRecNo(int value);
    virtual bool DataAppendStart();
    virtual bool DataAppendEnd();
    virtual bool DataUpdateStart();
    virtual bool DataUpdateEnd();
    virtual bool DataDelete();
    virtual bool DataFirst();
    virtual bool DataPrior();
    virtual bool DataNext();
    virtual bool DataLast();
    virtual void SavePosition();
    virtual void RestorePosition();
    virtual void FreePosition();
    bool ValidateField(const QString& fieldName, const QString& value, QString& errorMsg) override;
    // values: field name and value, alternately.
    virtual bool ValidateRecord(const QStringList& values, QString& errorMsg);
    virtual void GetFieldNames(QStringList& fieldNames);
    virtual bool DisableControls();
    virtual bool EnableControls();
    bool IsRegExMatch(const QString& fieldName, const QString& value) override;

    bool HasValidator() const override { return FValidator != nullptr; }
    QString ActionShortCutText(int actionPosition) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TVyxExtAction;
    class ActionScope;
    class UpdatingScope;

    // The notice to every control of this kernel (a nested kernel and its controls are skipped).
    void broadcastKernelNotify(int code);
    // The controls that take part in the checks: windowed, of this kernel, enabled and visible,
    // in tab order.
    QList<QWidget*> checkedControls() const;
    QStringList collectFieldValues() const;
    // True when the error stands.
    bool reportKernelError(QWidget* control);
    bool checkKernelControls();
    bool appendOrUpdate(TVyxStateType state, const TCheckEvent& before, const TDoResultEvent& doStart,
                        const TDoResultEvent& doEnd, bool (TVyxKernel::*start)(), bool (TVyxKernel::*end)(),
                        const TNotifyEvent& after);
    bool move(TVyxStateType state, bool (TVyxKernel::*find)(), const TDoResultEvent& doMove,
              bool (TVyxKernel::*data)());
    bool find(const TDoResultEvent& doFind, bool fromEnd, bool forwards);
    bool findMatch(bool fromEnd, bool forwards);
    bool edge(bool findFlag, bool (TVyxKernel::*data)() const) const;
    void focusFirstControl();
    void focusStep(bool forwards);
    // The first tab stop of this kernel after the widget in the focus chain.
    QWidget* nextTabStop(QWidget* from, bool forwards) const;
    void filterChildren(QObject* root);
    QString dialogTitle() const;

    QString FAboutComp = QStringLiteral("VyxControls");
    QObject* FDataSource = nullptr;
    mutable bool FUpdating = false;
    QStringList FQueryFilter;
    bool FInQuery = false;
    bool FInClear = false;
    bool FQueryNull = false;
    bool FConfirmDelete = true;
    bool FGoEnter = true;
    QString FLastErrorMsg;
    TVyxStateType FStateType = TVyxStateType::csttNone;
    QObject* FActionListOwner = nullptr;
    std::vector<TVyxExtAction*> FActionList;
    bool FFindBof = false;
    bool FFindEof = false;
    bool FReadOnly = false;
    bool FScrollLockLock = false;
    bool FModified = false;
    bool FSingleRecord = false;
    bool FAutoActive = false;
    QString FConfirmDeleteMsg = QStringLiteral("您確定要刪除資料嗎?");
    bool FWarningForBlindPeople = false;
    TValidator* FValidator = nullptr;
    TBevelCut FBevelInner = TBevelCut::bvNone;
    TBevelCut FBevelOuter = TBevelCut::bvNone;
    int FBevelWidth = 1;
    QPainter* FCanvas = nullptr;
    bool FReading = false;
    bool FLoaded = false;
    bool FDestroying = false;
};

} // namespace kalbrin
