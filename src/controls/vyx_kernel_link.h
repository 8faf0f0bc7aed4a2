#pragma once

#include "records/parsing_fields.h"

#include <QString>
#include <Qt>

class QWidget;

namespace kalbrin {

// Field types of a record source are those of the record tables (ftSmallint, ftInteger, ...).

// The notice a kernel sends the controls inside it (message KernelNotify); result starts at 0.
inline constexpr int KernelNotify = 0x1400;
struct TKernelNotifyMessage {
    int code = 0;
    qintptr param = 0;
    int result = 0;
};
inline constexpr int KernelResetData = 1;
inline constexpr int KernelResetState = 2;
inline constexpr int KernelRewriteData = 3;
inline constexpr int KernelClearData = 4;
inline constexpr int KernelCollectQuery = 5;
inline constexpr int KernelCheckData = 6;
inline constexpr int KernelQueryChanged = 7;

// What the data-entry controls and action buttons call on the data-control kernel that holds
// them. The kernel is a panel; the controls find it up their parent chain (FindKernel).
class VyxKernelLink {
public:
    virtual ~VyxKernelLink() = default;

    virtual QString GetFieldText(const QString& fieldName) = 0;
    virtual void SetFieldText(const QString& fieldName, const QString& value) = 0;
    virtual int GetFieldType(const QString& fieldName) = 0;
    virtual int GetFieldMaxLength(const QString& fieldName) = 0;
    virtual int GetFieldPercision(const QString& fieldName) = 0;
    virtual QString GetFieldLabel(const QString& fieldName) = 0;
    virtual Qt::Alignment GetFieldAlignment(const QString& fieldName) = 0;
    virtual bool IsRegExMatch(const QString& fieldName, const QString& value) = 0;
    // True when a validator is assigned.
    virtual bool HasValidator() const = 0;
    virtual bool ValidateField(const QString& fieldName, const QString& value, QString& errorMsg) = 0;
    virtual void AddQueryFilter(const QString& fieldName, const QString& queryData) = 0;
    virtual void Warning(QWidget* sender, const QString& msg) = 0;
    virtual QString LastErrorMessage() const = 0;
    virtual void SetLastErrorMessage(const QString& msg) = 0;
    // True while the kernel is still being set up by its form.
    virtual bool IsReading() const { return false; }

    // Record position and state, for the action buttons.
    virtual bool Active() const = 0;
    virtual bool Bof() const = 0;
    virtual bool Eof() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool CanModify() const = 0;
    virtual bool InQuery() const = 0;
    virtual void SetInQuery(bool inQuery) = 0;
    virtual bool InClear() const = 0;
    // The shortcut text of the action at a position of the action types ("F2"); empty without one.
    virtual QString ActionShortCutText(int actionPosition) const = 0;

    virtual bool DBAppend() = 0;
    virtual bool DBUpdate() = 0;
    virtual bool DBDelete() = 0;
    virtual bool DBClearShow() = 0;
    virtual bool DBFirst() = 0;
    virtual bool DBPrior() = 0;
    virtual bool DBNext() = 0;
    virtual bool DBLast() = 0;
};

// A control that acts on the kernel's notices.
class VyxKernelClient {
public:
    virtual ~VyxKernelClient() = default;
    virtual void KernelNotifyMessage(TKernelNotifyMessage& message) = 0;
};

// The nearest kernel that is the control itself or one of its parents, or null.
VyxKernelLink* FindKernel(QWidget* control);

// True while the nearest window up the control's parent chain is showing: only then does a
// control act on a kernel notice.
bool FormIsShowing(const QWidget* control);

} // namespace kalbrin
