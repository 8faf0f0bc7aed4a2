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
// and returns true, or returns false at the end.
using TRecordSource = std::function<bool(QByteArray& Record)>;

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
    // Two-way mode and its change log belong to a later step; forward mode is what loads use.
    bool BiDirection() const { return FBiDirection; }
    void SetBiDirection(bool Value) { FBiDirection = Value; }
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
    // names the load in messages); it must outlive the load.
    void SetRecordSource(TRecordSource Source);

    // Loads the whole file; failures raise with the file's name added.
    bool Execute();
    bool Execute(TLoadProgress* Ptprogress, int PiRecordCount);
    // Reads the next record and offers it.
    void Next();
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

    bool FActive = false;
    bool FBiDirection = false;
    bool FCacheUpdate = true;
    int FCount = 0;
    int FCursor = 0;
    std::vector<TStructRecord*> FFeedBack;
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
    bool FSourceHasNext = false;
};

} // namespace kalbrin
