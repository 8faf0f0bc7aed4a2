#pragma once

// Record layouts (one card of a declaration page, declared as text) and their fields.

#include "records/key_set.h"
#include "records/record_store.h"
#include "records/struct_field.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace kalbrin {

class TStructFile;
class TStructRecord;

// Engine settings shared by every layout and record file of the process.
// 1 = UTF-8 (the start value), 2 = the ANSI code page.
extern int StructFileEncoding;
// True while the next stored record is to decide whether records are "|"-delimited.
extern bool StructFileDetectDelimiter;
// The last delimiter decision, reused while StructFileDetectDelimiter is false.
extern bool StructFilePipeDelimited;

// The delimiter decision: a record holding three or more "|" is "|"-delimited. The first record
// judged after StructFileDetectDelimiter was set decides for every later one until it is set again.
bool IsPipeDelimitedRecord(QByteArrayView Record, bool Force);

// Event types of a layout.
using TRecordChangeBytesNotifyEvent =
    std::function<void(TStructRecord* Sender, int LineNo, const QByteArray& CurrentRecord, bool& AcceptData)>;
using TRecordChangeNotifyEvent =
    std::function<void(TStructRecord* Sender, int LineNo, const QString& CurrentRecord, bool& AcceptData)>;
using TRecordBeforeAddRecordNotifyEvent = std::function<void(TStructRecord* Sender, QByteArray& CurrentRecord)>;
using TRecordScrollBytesNotifyEvent = std::function<void(TStructRecord* Sender, const QByteArray& CurrentRecord)>;
using TRecordScrollNotifyEvent = std::function<void(TStructRecord* Sender, const QString& CurrentRecord)>;
using TRecordRequestNotifyEvent =
    std::function<void(TStructRecord* Sender, void* Receiver, const QString& CurrentRecord)>;

// The values the fields of a layout hold, read from the stored compact record they came from
// without a copy: each value without the blanks it is padded with. Valid until the cursor moves
// or a record is stored.
class HeldValues {
public:
    HeldValues(const RecordStore& store, qsizetype index) : store_(&store), index_(index) {}
    QByteArrayView value(int field) const { return store_->value(index_, field); }
    // No byte of the value is above 127.
    bool isAscii(int field) const { return store_->isAscii(index_, field); }

private:
    const RecordStore* store_;
    qsizetype index_;
};

// A record layout: declared as text, it holds every record of its kind that it is handed, keeps a
// cursor over them and loads the record at the cursor into its fields.
//
// Properties set while the layout is being set up (between Loading() and Loaded()) are only
// stored; Loaded() then builds the field list and applies Unique.
class TStructRecord {
public:
    TStructRecord();
    ~TStructRecord();
    TStructRecord(const TStructRecord&) = delete;
    TStructRecord& operator=(const TStructRecord&) = delete;

    // Set-up phase, as when the layout is read from its form.
    void Loading();
    void Loaded();
    bool IsLoading() const { return FLoading; }

    const QStringList& FieldDefineText() const { return FFieldDefText; }
    // Copies the lines when they differ; does not rebuild the fields (Loaded or LoadFieldDefineText do).
    void SetFieldDefineText(const QStringList& Lines);
    const QString& FieldFileName() const { return FFileName; }
    void SetFieldFileName(const QString& Name);
    const QString& RecordName() const { return FFieldId; }
    int RecordLength() const { return FRecordLength; }
    int FieldCount() const { return int(FFields.size()); }
    int Count() const { return FCount; }
    TStructFile* StructFile() const { return FStructFile; }
    void SetStructFile(TStructFile* File);
    const QString& Unique() const { return FUniqueFields; }
    void SetUnique(const QString& Value);
    bool AddReferenceLineNo() const { return FAddReference; }
    void SetAddReferenceLineNo(bool Value) { FAddReference = Value; }
    // Gives back the storage made ready for records to come (at the end of a load).
    void ReleaseSpareStorage() { FStore.releaseSpare(); }
    // How a "|"-delimited record is split into this layout's fields: the line number takes the
    // last one when it is added.
    SplitShape CompactShape() const
    {
        const auto n = qsizetype(FFields.size());
        return SplitShape{n, FAddReference ? n - 1 : -1};
    }
    bool CheckFieldValue() const { return FCheckFieldValue; }
    void SetCheckFieldValue(bool Value) { FCheckFieldValue = Value; }
    bool FetchUniqueError() const { return FFetchUniqueError; }
    void SetFetchUniqueError(bool Value) { FFetchUniqueError = Value; }
    bool LoadDataFromDFS() const { return FLoadDataFromDFS; }
    void SetLoadDataFromDFS(bool Value);
    bool MaintainData() const { return FMaintainData; }
    void SetMaintainData(bool Value) { FMaintainData = Value; }
    int MinLength() const { return FMinLength; }
    // Kept for the component's interface: no list is ever made for it.
    const QStringList* MatchField() const { return nullptr; }

    TRecordChangeBytesNotifyEvent OnRecordFetchBytes;
    TRecordChangeNotifyEvent OnRecordFetch;
    TRecordBeforeAddRecordNotifyEvent OnRecordBeforeAddRecord;
    TRecordScrollBytesNotifyEvent OnRecordScrollBytes;
    TRecordScrollNotifyEvent OnRecordScroll; // declared; never fired
    TRecordRequestNotifyEvent OnDataRequest;

    bool ActiveRecord() const { return FActiveRecord; }
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    int RecNo() const { return FCursor; }
    // The text record at the cursor (records given as text).
    QString CurrentRecord() const;
    // A copy of the byte record at the cursor; empty without a field list or records.
    QByteArray CurrentRecordBytes() const;
    QStringList& DuplicateLines() { return FDuplicateLines; }
    const QList<TRecordDef>& FieldDefine() const { return FFieldDefine; }
    const std::vector<std::unique_ptr<TXField>>& Fields() const { return FFields; }

    // The fields' values as stored, while the fields hold a compact record's values that none
    // has been set over; nullopt otherwise (the fields are then read one by one).
    std::optional<HeldValues> CurrentHeldValues() const
    {
        if (!FPending.compactHeld)
            return std::nullopt;
        return HeldValues(FStore, FPending.index);
    }

    // The values of the stored record at index (from 0), when it is kept compact; nullopt
    // otherwise. It only reads the store, so several threads may call it while nothing is stored.
    std::optional<HeldValues> StoredValues(int index) const
    {
        if (index < 0 || index >= FStore.size() || !FStore.isCompact(index) || StructFileEncoding == 2)
            return std::nullopt;
        return HeldValues(FStore, index);
    }

    TXField& FieldByName(QStringView aName);
    TXField& FieldByIndex(int Index);
    TRecordDef GetFieldDefine(int Index) const;
    QString GetFieldNameByIndex(int Index) const;

    void First();
    // Moves the cursor to the record at RecNo (from 1) and loads it, leaving Eof and Bof as Next
    // run from First would; a RecNo beyond the records is ignored.
    void MoveTo(int RecNo);
    void Next();
    void Prior();
    void Last();

    // Offer of a record by a record file: the fetch event decides; a claim clears LeakedData.
    void FetchData(int LineNo, const QByteArray& CurrentRecordBytes, bool& LeakedData);
    void FetchData(int LineNo, const QString& CurrentRecord, bool& LeakedData);
    // Stores a record without asking the fetch event (collector layouts).
    void AddGarbageData(int LineNo, const QByteArray& CurrentRecord);
    void AddGarbageData(int LineNo, const QString& CurrentRecord);
    // Plain C strings are records as bytes.
    void FetchData(int LineNo, const char* CurrentRecordBytes, bool& LeakedData)
    {
        FetchData(LineNo, QByteArray(CurrentRecordBytes), LeakedData);
    }
    void AddGarbageData(int LineNo, const char* CurrentRecord) { AddGarbageData(LineNo, QByteArray(CurrentRecord)); }

    // Drops the byte records, the mismatch list and the keys seen; resets every field.
    // The field list, the cursor value, Eof and Bof stay.
    void Clear();
    void ClearFieldList();

    // Builds the field list from FieldDefineText / from FieldFileName.
    void LoadFieldDefineText();
    void LoadFieldFile(bool Active);

    bool CheckUnique();
    bool CheckAllRecordUnique(QStringList& currentIds, QStringList& duplicatedIds);

    bool ExistErrorDataType();
    bool MismatchValueExists() const { return !FMisMatchList.isEmpty(); }
    const QStringList& GetErrorDataList() const { return FMisMatchList; }

    QString ListAllField() const;
    QString FieldNameAndData() const;
    QString FieldData001() const;
    QString FieldData050();
    QString FieldData110();
    QString FieldData130_1() const;
    QString FieldData130_2();
    QString FieldDataAB0();

    void RequestData(void* Receiver);
    void Update();

private:
    friend class TXField;
    friend class TStructFile;

    // Which stored record the fields still have to be loaded from (loading is deferred until a
    // field is touched, so a load of many records does not decode every one of them).
    //
    // A compact record is loaded field by field (a cursor move then costs only the fields read);
    // serial tells one pending load from the next, so a field knows whether it has its value yet.
    struct PendingLoad {
        bool active = false;
        qsizetype index = 0;
        quint64 serial = 0;
        // The fields hold the values of the compact record at index as it is stored.
        bool compactHeld = false;
        std::vector<quint32> bounds; // byte offsets of the fields in the stored record, plus its end
    };

    void fileDestroyed(TStructFile* File);
    void freeNotification(TStructFile* File);
    void removeFreeNotification(TStructFile* File);

    void loadCompactField(TXField& f, qsizetype index) const;
    std::optional<bool> pendingValueIsAscii(const TXField& f) const;
    void storeRecordBytes(int LineNo, const QByteArray& Offered);
    void storePipeDelimited(int LineNo, QByteArrayView Record);
    void storeRecordText(const QString& Record);
    void loadRecordIntoFields(qsizetype index, int encoding);
    void loadPendingFields();
    void startPending(qsizetype index);
    bool fieldPending(const TXField& f) const { return FPending.active && f.FLoadedFrom != FPending.serial; }
    void loadPendingField(const TXField& f);
    void fieldValueSet() { FPending.compactHeld = false; }
    void typeCheckAfterStore(int encoding);
    void addMismatchLines();
    QByteArrayView currentKey() const;
    const QList<int>& primaryIndexes() const;
    int indexOfField(QStringView aName) const; // raises when no field has the name
    bool checkLastUnique();
    void applyUnique();
    void addField(const TRecordDef& def);
    void buildFromLines(const QStringList& Lines, bool fromDfs);
    void requireFieldList() const;
    void scrolled();
    QString joinedFields(std::initializer_list<int> indexes) const;
    QString perRecord(const std::function<QString()>& piece);

    bool FActiveRecord = false;
    bool FAddReference = true;
    bool FBof = false;
    bool FCheckFieldValue = false;
    int FCount = 0;
    int FCursor = 0;
    QStringList FDuplicateLines;
    bool FEof = false;
    bool FFetchUniqueError = false;
    QList<TRecordDef> FFieldDefine;
    QStringList FFieldDefText;
    QString FFieldId;
    std::vector<std::unique_ptr<TXField>> FFields;
    QString FFileName;
    bool FLoadDataFromDFS = true;
    bool FMaintainData = true;
    int FMinLength = 0;
    QStringList FMisMatchList;
    QStringList FPrimaryNames;   // the key field names
    mutable QList<int> FPrimary; // their indexes in the field list, found again after a rebuild
    mutable bool FPrimaryResolved = false;
    QString FPrimayFields;
    QString FRecordData;
    int FRecordLength = 0;
    QStringList FRecordList;
    TStructFile* FStructFile = nullptr;
    QString FUniqueFields;
    KeySet FUniqueList;
    bool FLoading = false;

    RecordStore FStore; // the byte records
    PendingLoad FPending;
    mutable QByteArray FKeyScratch;
    std::vector<TStructFile*> FFreeNotifies;
};

} // namespace kalbrin
