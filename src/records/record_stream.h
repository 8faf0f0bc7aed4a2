#pragma once

// The storage under the record tables: the records of one table over a memory stream, with a
// cursor and the edit cycle.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kalbrin {

// Record mode of every record table of the process: 0 byte mode; any other value keeps the records
// as a list of texts written back as UTF-8 (1 with a byte-order mark in front of line output,
// 2 without). 2 from start-up on.
extern int ParsingRecordMode;

enum TDataSetState { dsInactive = 0, dsBrowse = 1, dsEdit = 2, dsInsert = 3 };

// An ascending list of stream positions without duplicates.
class TPosList {
public:
    int Count() const { return static_cast<int>(FList.size()); }
    // -1 outside 0..Count()-1.
    qint32 Items(int Index) const;
    void Add(qint32 Pos);
    // An index outside the list is ignored.
    void Delete(int Index);
    void Clear() { FList.clear(); }
    // Return: the first entry not smaller than Pos; when it is not equal, the last one smaller (-1 if none).
    bool SearchNearPos(qint32 Pos, int& Return) const;
    int IndexOf(qint32 Pos) const;

private:
    std::vector<qint32> FList;
};

// A growable byte stream held in memory.
class TMemoryStream {
public:
    qint64 Size() const { return FData.size(); }
    // Growing fills with zero bytes; the position is kept inside the data.
    void SetSize(qint64 NewSize);
    qint64 Position() const { return FPosition; }
    void SetPosition(qint64 Pos) { FPosition = Pos < 0 ? 0 : Pos; }
    // Reads up to Count bytes at the position and moves past them.
    qint64 Read(char* Buffer, qint64 Count);
    // Writes at the position (growing the data as needed) and moves past the bytes.
    void Write(const char* Buffer, qint64 Count);
    void Write(const QByteArray& Bytes) { Write(Bytes.constData(), Bytes.size()); }
    const QByteArray& Bytes() const { return FData; }
    QByteArray& Memory() { return FData; }
    void Clear();

private:
    QByteArray FData;
    qint64 FPosition = 0;
};

class TRecordStream;
using TRecordStreamReadWrite = std::function<void(TRecordStream* Sender, QByteArray& Data)>;

class TRecordStream {
public:
    TRecordStream();
    virtual ~TRecordStream();
    TRecordStream(const TRecordStream&) = delete;
    TRecordStream& operator=(const TRecordStream&) = delete;

    // Assigning a stream opens the record stream over it; nullptr closes it. The stream is not owned.
    TMemoryStream* DataStream() const { return FDataStream; }
    void SetDataStream(TMemoryStream* Stream);

    bool Active() const { return FState != dsInactive; }
    TDataSetState State() const { return FState; }
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    int RecordCount() const;
    int RecNo() const;
    void SetRecNo(int Value);
    qint64 CurrentPos() const;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool TextLineMode() const { return FTextLineMode; }
    void SetTextLineMode(bool Value);
    bool WideCharFormat() const { return FWideCharFormat; }
    void SetWideCharFormat(bool Value);
    int RecordSize() const { return FRecordSize; }
    void SetRecordSize(int Value);
    qint32 BeginPos() const { return FBeginPos; }
    const QByteArray& RecordData() const { return FRecordData; }
    void SetRecordData(const QByteArray& Value);
    const QString& CurrentRecordStr() const { return FCurrentRecordStr; }
    void SetCurrentRecordStr(const QString& Value) { FCurrentRecordStr = Value; }
    // Text-list mode: as SetRecordData with the text itself, cut or extended to RecordSize.
    void SetRecordText(const QString& Value);
    // Text-list mode: the records in order.
    const QStringList& Records() const { return FTxtTmpList; }

    bool batchPost() const { return FbatchPost; }
    void SetbatchPost(bool Value);
    int boundCountForceWrite() const { return FboundCountForceWrite; }
    void SetboundCountForceWrite(int Value) { FboundCountForceWrite = Value < 1 ? 1 : Value; }

    TRecordStreamReadWrite OnDataRead;
    TRecordStreamReadWrite OnDataWrite;

    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void First();
    void Prior();
    void Next();
    void Last();
    void Clear();
    bool Pack();
    void FlushBatchPost();

protected:
    virtual void InitBeginPos();
    virtual void ClearRecordData();
    virtual void ReadCurrentRecord(bool DoEvent);
    virtual void WriteData();

private:
    bool textList() const { return ParsingRecordMode != 0; }
    void checkWritable() const;
    void checkBrowse() const;
    void checkInactive() const;
    void open(TMemoryStream* Stream);
    void close();
    void moveTo(int Value);
    void byteSetRecNo(int Value);
    void buildLineHeads();
    void writeRecords(bool Normalise);
    void fireWrite();
    void dropWritten();

    QStringList FTxtTmpList;
    QString FCurrentRecordStr;
    int FRecNo = -1;
    TMemoryStream* FDataStream = nullptr;
    bool FBof = true;
    bool FEof = true;
    TDataSetState FState = dsInactive;
    bool FReadOnly = false;
    bool FTextLineMode = false;
    bool FWideCharFormat;
    QByteArray FRecordData;
    // int, not 16 bits: a wider record must not wrap and silently lose its end.
    int FRecordSize = 0;
    qint32 FBeginPos = 0;
    TPosList FDeleteMarkList;
    TPosList FLineHeadList;
    bool FbatchPost = false;
    // The bytes of the first FWrittenCount records as the last write-through wrote them.
    QByteArray FWrittenBytes;
    qsizetype FWrittenCount = 0;
    int FboundCountForceWrite = 2147483647;
};

} // namespace kalbrin
