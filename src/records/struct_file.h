#pragma once

// A data file read record by record, its records offered to the layouts linked to it.

#include "records/struct_record.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kalbrin {

// Line end of the records in line mode: 2 = CR LF (the start value), 1 = LF.
extern int StructFileLineBreak;

enum TFileMode { fmReadLine, fmFixedLength };

// What a logged change did.
enum TOpMode { opInsertData, opAppendData, opDeleteData, opUpdateData, opNone };

// An entry of the byte-record change log.
struct TCacheByteRecord {
    int Position = 0;
    TOpMode Operation = opNone;
    QByteArray Data;
};

using TLoadingRecordWithBytesEvent = std::function<void(
    TStructFile* Sender, int LineNo, const QByteArray& CurrentRecord, bool& AcceptRecord, bool& ForceTerminate)>;
using TFileScrollBytesNotifyEvent =
    std::function<void(TStructFile* Sender, int LineNo, const QByteArray& CurrentRecord)>;
using TLoadingRecordEvent = std::function<void(TStructFile* Sender, int LineNo, const QString& CurrentRecord,
                                               bool& AcceptRecord, bool& ForceTerminate)>;
using TFileScrollNotifyEvent = std::function<void(TStructFile* Sender, int LineNo, const QString& CurrentRecord)>;

// What a load with progress reports to (a progress bar on a form).
class TLoadProgress {
public:
    virtual ~TLoadProgress() = default;
    virtual void SetMax(int Max) = 0;
    virtual void SetPosition(int Position) = 0;
    virtual void StepIt() = 0;
};

// Where a load may take its records from instead of reading the data file: fills the next record
// and returns true, or returns false at the end. A source that splits its records ahead (another
// thread may have done it) describes the split in Split, which must stay valid until the next
// record but one is asked for; a source that does not leaves it as it is.
using TRecordSource = std::function<bool(QByteArray& Record, RecordSplit& Split)>;

class TStructFile {
public:
    TStructFile();
    ~TStructFile();
    TStructFile(const TStructFile&) = delete;
    TStructFile& operator=(const TStructFile&) = delete;

    // Set-up phase, as when the file is read from its form.
    void Loading();
    void Loaded();

    const QString& DataFileName() const { return FFileName; }
    void SetDataFileName(const QString& Name);
    TFileMode FileReadMode() const { return FFileMode; }
    void SetFileReadMode(TFileMode Mode) { FFileMode = Mode; }
    int FileRecordLength() const { return FRecordLength; }
    void SetFileRecordLength(int Length) { FRecordLength = Length; }
    int MinRecordLength() const { return FMinLength; }
    void SetMinRecordLength(int Length) { FMinLength = Length; }
    TStructRecord* LeakedRecord() const { return FLeakedData; }
    void SetLeakedRecord(TStructRecord* Record);
    TStructRecord* LoadingErrorRecord() const { return FLoadingErrorData; }
    void SetLoadingErrorRecord(TStructRecord* Record);
    // Two-way mode: opening reads the whole file and keeps its records for a cursor and edits.
    // Turning it off also turns off CacheUpdate.
    bool BiDirection() const { return FBiDirection; }
    void SetBiDirection(bool Value);
    // Log the text-record edits so that RollBack can undo them.
    bool CacheUpdate() const { return FCacheUpdate; }
    void SetCacheUpdate(bool Value) { FCacheUpdate = Value; }
    // Records accepted in this load.
    int Count() const { return FCount; }
    int Cursor() const { return FCursor; }
    int SkipCount() const { return FSkipCount; }

    TLoadingRecordWithBytesEvent OnLoadingRecordWithBytes;
    TFileScrollBytesNotifyEvent OnDataBytesScroll;
    TLoadingRecordEvent OnLoadingRecord; // declared; never fired
    TFileScrollNotifyEvent OnDataScroll; // declared; never fired

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    void Open();
    void Close();

    const QByteArray& CurrentRecordBytes() const { return FCurrentRecordBytes; }
    void SetCurrentRecordBytes(const QByteArray& Bytes) { FCurrentRecordBytes = Bytes; }
    const std::vector<TStructRecord*>& LinkRecord() const { return FFeedBack; }

    // While set, opening reads the records from the source and not the data file (whose name still
    // names the load in messages); it must outlive the load. validUtf8: every record the source
    // gives is known to be UTF-8 text, so the layouts need not look again.
    void SetRecordSource(TRecordSource Source, bool validUtf8 = false);
    bool RecordsKnownUtf8() const { return FSource && FSourceUtf8; }
    // The split the source gave for the record being offered or read, when record is that
    // record's bytes (while the load lasts).
    const RecordSplit* SplitOf(QByteArrayView record) const
    {
        for (const RecordSplit* split : {&FCurrentSplit, &FRecordSplit})
            if (split->record && split->record == record.data() && split->recordSize == record.size())
                return split;
        return nullptr;
    }

    // Loads the whole file; failures raise with the file's name added.
    bool Execute();
    bool Execute(TLoadProgress* Ptprogress, int PiRecordCount);
    // Forward mode: reads the next record and offers it. Two-way mode: moves the cursor one record
    // on and offers the record there; at the last record nothing moves and nothing is offered.
    void Next();

    // Two-way cursor moves; each offers the record it lands on, once. No move, no offer.
    void First();
    void Last();
    void Prior();
    // Forward mode: true. Two-way mode: the file is open and the cursor is on the first record.
    bool Bof() const;

    // Two-way edits. Byte records (those read, and text strings as UTF-8) have no undo; text records
    // (ANSI texts) are logged for RollBack while CacheUpdate is on. Each offers the record at the
    // cursor. An operation whose condition does not hold does nothing; a text operation that copies
    // the record at the cursor raises ListIndexError when there is none.
    void Append(const QString& Value);
    void Insert(const QString& Value); // the first FileRecordLength characters
    void Append(const QByteArray& Value);
    void Insert(const QByteArray& Value);
    void Update(const QByteArray& Value);
    void Delete();
    // The text record at the cursor (two-way), or the forward mode's own text buffer; empty when
    // there is none or the file is closed.
    QByteArray CurrentRecord() const;
    void SetCurrentRecord(const QByteArray& Value);
    // The text record at a 0-based index (not logged, no offer); empty beyond Count.
    QByteArray Items(int Index) const;
    void SetItems(int Index, const QByteArray& Value);
    // Drops the text change log (in ANSI mode); RollBack undoes it, last change first.
    void Commit();
    void RollBack();
    int DirtyCount() const { return int(FDirtyList.size()); }
    const std::vector<TCacheByteRecord>& ByteChangeLog() const { return FDirtyRecList; }
    // True when nothing is left to read (also while no file is open).
    bool Eof() const;

    void AddFeedBack(TStructRecord* StructRecord);
    void DelFeedBack(TStructRecord* StructRecord);
    // A layout that asked to be told is going away.
    void Notification(TStructRecord* StructRecord);

private:
    void openFile();
    void closeFile();
    bool readNextRecord();
    bool checkLoadingRecord(int LineNo, const QByteArray& Record);
    void dispatchRecord();
    void readLine(QByteArray& line);
    void readFixed(QByteArray& record);
    bool fillBuffer();
    qint64 dataEnd() const;
    void refreshNotification(TStructRecord* Record);
    void loadAll();
    void offerAt();
    void moveTo(int Cursor);
    void logChange(TOpMode Operation, const QByteArray& Data);
    QByteArray& textAt(int Cursor);
    void insertText(const QByteArray& Value);
    void deleteRecord(bool Text);
    bool editable() const { return FBiDirection && FCanUpdate && FActive; }

    // An entry of the text-record change log.
    struct TextChange {
        int Position;
        TOpMode Operation;
        QByteArray Data;
    };

    bool FActive = false;
    bool FBiDirection = false;
    bool FCacheUpdate = true;
    bool FCanUpdate = false;
    int FCount = 0;
    QByteArray FCurrentRecord; // forward mode's text buffer; nothing fills it
    std::vector<TextChange> FDirtyList;
    std::vector<TCacheByteRecord> FDirtyRecList;
    bool FProcessCache = false;           // replaying the log: nothing is logged
    std::vector<QByteArray> FRecord;      // text records
    std::vector<QByteArray> FRecordBytes; // byte records
    int FCursor = 0;
    std::vector<TStructRecord*> FFeedBack;
    quint64 FFeedBackChanges = 0; // how often FFeedBack changed
    std::unique_ptr<QFile> FFileStream;
    TFileMode FFileMode = fmReadLine;
    QString FFileName;
    TStructRecord* FLeakedData = nullptr;
    TStructRecord* FLoadingErrorData = nullptr;
    int FMinLength = 0;
    int FRecordLength = 0;
    int FSkipCount = 0;
    bool FStopLoadingRecord = false;
    bool FValidRecord = false;
    QByteArray FCurrentRecordBytes;
    QByteArray FRecordBuffer;
    bool FLoading = false;

    // Read-ahead buffer over the open file.
    QByteArray FBuffer;
    qsizetype FBufferPos = 0; // next unread byte in FBuffer
    qint64 FBufferStart = 0;  // file position of FBuffer[0]
    qint64 FFileSize = 0;
    bool FEndsWithSub = false;

    TRecordSource FSource;
    QByteArray FSourceNext; // read ahead, so that Eof is known
    // The splits the source gave for FSourceNext, FRecordBuffer and FCurrentRecordBytes.
    RecordSplit FSourceNextSplit, FRecordSplit, FCurrentSplit;
    void dropSplits();
    bool FSourceHasNext = false;
    bool FSourceUtf8 = false;
};

} // namespace kalbrin
