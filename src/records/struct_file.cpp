/*
 * Reads records from a file, or from a callback that supplies them, and offers each accepted one
 * to the linked layouts. Going forward, Next() has readNextRecord() cut a line or a fixed-length
 * record and put it to the check handler; dispatchRecord() then passes it to the layouts and, if
 * it still counts as leaked, to the leaked collector. Execute() repeats this for a whole file. In
 * two-way mode, opening a file loads the accepted records into memory first, and a cursor starting
 * at 1 picks the one to offer. Edits to text records can be logged there for RollBack().
 */
#include "records/struct_file.h"

#include "platform/delphi_text.h"
#include "platform/exception.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace kalbrin {

// With 1 a line ends at LF; with any other value it ends at CR LF, and a CR or LF on its own is
// data.
int StructFileLineBreak = 2;

namespace {

constexpr qsizetype kReadChunk = qsizetype(1) << 20;
constexpr char kDosEndOfFile = 0x1A;

// Copies into the array, reusing its storage when it is not shared.
void assign(QByteArray& to, const char* data, qsizetype size)
{
    to.resize(size);
    if (size > 0)
        std::memcpy(to.data(), data, size_t(size));
}

QString exceptionText(const std::exception& e)
{
    // An Exception hands over its message as text; for other exceptions what() is decoded as
    // UTF-8.
    if (auto* k = dynamic_cast<const Exception*>(&e))
        return k->message();
    return QString::fromUtf8(e.what());
}

} // namespace

TStructFile::TStructFile() = default;

TStructFile::~TStructFile()
{
    closeFile();
    std::vector<TStructRecord*> told = FFeedBack;
    // A layout may be both linked and a collector; the search keeps it from being told twice.
    for (TStructRecord* r : {FLeakedData, FLoadingErrorData})
        if (r && std::find(told.begin(), told.end(), r) == told.end())
            told.push_back(r);
    // The links are cleared before the layouts are told, so a call back into this object finds
    // none of them.
    FFeedBack.clear();
    FLeakedData = FLoadingErrorData = nullptr;
    for (TStructRecord* r : told)
        r->fileDestroyed(this);
}

void TStructFile::Loading()
{
    FLoading = true;
}

void TStructFile::Loaded()
{
    FLoading = false;
    if (FActive) {
        // SetActive() returns early when the value is unchanged, so the flag noted during loading
        // must be reset before the real opening.
        FActive = false;
        if (QFile::exists(FFileName))
            SetActive(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Links

void TStructFile::refreshNotification(TStructRecord* Record)
{
    if (!Record)
        return;
    // One layout can hold several roles at once, so its registration is dropped only when the last
    // of them is gone. Callers therefore change the link first and refresh afterwards.
    const bool needed = Record == FLeakedData || Record == FLoadingErrorData ||
                        std::find(FFeedBack.begin(), FFeedBack.end(), Record) != FFeedBack.end();
    if (needed)
        Record->freeNotification(this);
    else
        Record->removeFreeNotification(this);
}

void TStructFile::AddFeedBack(TStructRecord* StructRecord)
{
    if (!StructRecord || std::find(FFeedBack.begin(), FFeedBack.end(), StructRecord) != FFeedBack.end())
        return;
    FFeedBack.push_back(StructRecord);
    ++FFeedBackChanges;
    refreshNotification(StructRecord);
}

void TStructFile::DelFeedBack(TStructRecord* StructRecord)
{
    FFeedBack.erase(std::remove(FFeedBack.begin(), FFeedBack.end(), StructRecord), FFeedBack.end());
    ++FFeedBackChanges;
    refreshNotification(StructRecord);
}

void TStructFile::SetLeakedRecord(TStructRecord* Record)
{
    TStructRecord* old = FLeakedData;
    FLeakedData = Record;
    refreshNotification(old);
    refreshNotification(Record);
}

void TStructFile::SetLoadingErrorRecord(TStructRecord* Record)
{
    TStructRecord* old = FLoadingErrorData;
    FLoadingErrorData = Record;
    refreshNotification(old);
    refreshNotification(Record);
}

void TStructFile::Notification(TStructRecord* StructRecord)
{
    FFeedBack.erase(std::remove(FFeedBack.begin(), FFeedBack.end(), StructRecord), FFeedBack.end());
    // Lets a dispatchRecord() in progress notice the change and skip a layout that has gone.
    ++FFeedBackChanges;
    // A collector that goes away is forgotten, so the file never stores into a freed layout.
    if (FLeakedData == StructRecord)
        FLeakedData = nullptr;
    if (FLoadingErrorData == StructRecord)
        FLoadingErrorData = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TStructFile::SetDataFileName(const QString& Name)
{
    // Setting the same name again leaves an open file open, and during loading the name is only
    // stored.
    if (Name != FFileName && FActive && !FLoading)
        closeFile();
    FFileName = Name;
}

void TStructFile::SetActive(bool Value)
{
    FStopLoadingRecord = false;
    if (FLoading) {
        FActive = Value;
        return;
    }
    if (Value == FActive)
        return;
    if (Value)
        openFile();
    else
        closeFile();
}

void TStructFile::Open()
{
    if (FLoading)
        return;
    // Without this SetActive(true) would do nothing on an open file; closing first makes Open()
    // start again from the first record.
    closeFile();
    SetActive(true);
}

void TStructFile::Close()
{
    SetActive(false);
}

void TStructFile::SetRecordSource(TRecordSource Source, bool validUtf8)
{
    if (FActive && !FLoading)
        closeFile();
    // Takes effect at the next opening. An empty source makes openFile() go back to the file name.
    FSource = std::move(Source);
    FSourceUtf8 = validUtf8;
    dropSplits();
}

void TStructFile::dropSplits()
{
    // The source's splits live no longer than its load.
    FSourceNextSplit = FRecordSplit = FCurrentSplit = {};
}

void TStructFile::openFile()
{
    closeFile();
    if (FSource) {
        FActive = true;
        // One record is fetched ahead, so that Eof() can answer before the first Next().
        FSourceHasNext = FSource(FSourceNext, FSourceNextSplit);
        return;
    }
    // A missing file leaves the object inactive without an exception; only a file that exists but
    // cannot be opened raises one.
    if (FFileName.isEmpty() || !QFile::exists(FFileName))
        return;
    auto file = std::make_unique<QFile>(FFileName);
    if (!file->open(QIODevice::ReadOnly))
        throw Exception(DelphiFormat(u"無法開啟資料檔:%s", {FFileName}));
    FFileSize = file->size();
    FEndsWithSub = false;
    // Looks at the last byte for dataEnd() and then goes back to the start, where reading has to
    // begin.
    if (FFileSize > 0 && file->seek(FFileSize - 1)) {
        char last = 0;
        FEndsWithSub = file->getChar(&last) && last == kDosEndOfFile;
        file->seek(0);
    }
    FFileStream = std::move(file);
    FBuffer.clear();
    FBufferPos = 0;
    FBufferStart = 0;
    // Must be set before loadAll(), whose loop runs only while the file is active.
    FActive = true;
    if (FBiDirection)
        loadAll();
}

void TStructFile::closeFile()
{
    FFileStream.reset();
    FActive = false;
    FCount = 0;
    FSkipCount = 0;
    FBuffer = QByteArray();
    FBufferPos = 0;
    FBufferStart = 0;
    FFileSize = 0;
    FEndsWithSub = false;
    FSourceNext = QByteArray();
    FSourceHasNext = false;
    dropSplits();
    FRecordBytes.clear();
    FCursor = 0;
}

qint64 TStructFile::dataEnd() const
{
    // In line mode a single DOS end-of-file mark closing the file is not data.
    return FFileSize - ((FFileMode == fmReadLine && FEndsWithSub) ? 1 : 0);
}

bool TStructFile::Eof() const
{
    if (FActive && FSource)
        return !FSourceHasNext;
    if (!FActive || !FFileStream)
        return true;
    // FBufferStart is the file offset of the buffer's first byte, so the sum is the offset of the
    // next unread byte: 4096 + 904 means that 5000 bytes are used up.
    return FBufferStart + FBufferPos >= dataEnd();
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TStructFile::fillBuffer()
{
    // Used bytes are cut off the front and added to FBufferStart, which leaves the file offset of
    // the next unread byte unchanged.
    if (FBufferPos > 0) {
        FBuffer.remove(0, FBufferPos);
        FBufferStart += FBufferPos;
        FBufferPos = 0;
    }
    const qsizetype old = FBuffer.size();
    // Small files get a small buffer; one byte more than the size shows a file that grew.
    const qsizetype want = std::clamp<qint64>(FFileSize - (FBufferStart + old) + 1, qint64(4096), qint64(kReadChunk));
    // A 100-byte file would ask for 101 bytes and gets the lower bound of 4096; a 10 MiB file is
    // read 1 MiB at a time.
    FBuffer.resize(old + want);
    const qint64 got = FFileStream->read(FBuffer.data() + old, want);
    // Trims the buffer to what really arrived, also after a failed read, before the exception is
    // raised.
    FBuffer.resize(old + std::max<qint64>(got, 0));
    if (got < 0)
        throw Exception(DelphiFormat(u"無法讀取資料檔:%s", {FFileName}));
    // Eof() compares with FFileSize, so a size that can no longer be reached would keep the
    // loading loops from ending.
    if (got == 0 && FBufferStart + FBuffer.size() < FFileSize)
        FFileSize = FBufferStart + FBuffer.size(); // the file became shorter while it was read
    return got > 0;
}

void TStructFile::readLine(QByteArray& line)
{
    const bool crlf = StructFileLineBreak != 1;
    qsizetype from = 0; // where the search goes on, relative to FBufferPos
    for (;;) {
        const qsizetype limit = std::min<qint64>(FBuffer.size(), dataEnd() - FBufferStart) - FBufferPos;
        // Taken anew on each turn, because fillBuffer() moves the data and may reallocate it. The
        // search offset stays valid since it counts from FBufferPos.
        const char* base = FBuffer.constData() + FBufferPos;
        while (from < limit) {
            const void* hit = std::memchr(base + from, crlf ? '\r' : '\n', size_t(limit - from));
            if (!hit) {
                from = limit;
                break;
            }
            const qsizetype k = static_cast<const char*>(hit) - base;
            if (!crlf) {
                assign(line, base, k);
                FBufferPos += k + 1;
                return;
            }
            // A line end may be split between two reads: with "ab" and CR in the buffer, the
            // search stays at offset 2, and once LF has arrived the line is "ab" and 4 bytes are
            // used up.
            if (k + 1 >= limit) { // the LF, if any, is not read yet
                from = k;
                break;
            }
            if (base[k + 1] == '\n') {
                assign(line, base, k);
                FBufferPos += k + 2;
                return;
            }
            // A CR without LF belongs to the line, so the search goes on behind it.
            from = k + 1;
        }
        // A file that ends with a line break gives no extra empty record, because readNextRecord()
        // asks Eof() before it comes here.
        if (FBufferStart + FBuffer.size() >= dataEnd() || !fillBuffer()) {
            // No line end before the end of the data: the line runs to it.
            const qsizetype rest =
                std::max<qint64>(0, std::min<qint64>(FBuffer.size(), dataEnd() - FBufferStart) - FBufferPos);
            assign(line, FBuffer.constData() + FBufferPos, rest);
            FBufferPos += rest;
            return;
        }
    }
}

void TStructFile::readFixed(QByteArray& record)
{
    // One byte longer than the record and filled with zeros: with length 10 and only 4 bytes left
    // in the file, the result has 11 bytes, of which the last 7 are zero.
    record.resize(FRecordLength + 1);
    record.fill('\0');
    qsizetype have = 0;
    while (have < FRecordLength) {
        if (FBufferPos >= FBuffer.size() && !fillBuffer())
            break;
        const qsizetype take = std::min<qsizetype>(FRecordLength - have, FBuffer.size() - FBufferPos);
        std::memcpy(record.data() + have, FBuffer.constData() + FBufferPos, size_t(take));
        have += take;
        FBufferPos += take;
    }
}

bool TStructFile::checkLoadingRecord(int LineNo, const QByteArray& Record)
{
    // Without a handler each record is accepted. A handler that sets force ends the loading,
    // whether or not it accepts the record.
    bool force = false;
    bool accept = true;
    if (OnLoadingRecordWithBytes)
        OnLoadingRecordWithBytes(this, LineNo, Record, accept, force);
    if (FLoadingErrorData && !accept)
        FLoadingErrorData->AddGarbageData(LineNo, Record);
    if (force)
        FStopLoadingRecord = true;
    return accept;
}

bool TStructFile::readNextRecord()
{
    if (!FActive)
        return false;
    try {
        FValidRecord = true;
        if (FFileMode == fmFixedLength && FRecordLength <= 0)
            throw Exception(DelphiFormat(u"固定長度記錄之長度%d必需為大於0之整數", {qint64(FRecordLength)}));
        // At the end nothing is read, and nothing counts again.
        if (Eof())
            return false;
        // The record is read into a buffer of its own: a rejected one leaves the current record as it was.
        FRecordSplit = {};
        if (FSource) {
            // Takes the record fetched ahead and leaves its old buffer to the source, which then
            // fetches the following one.
            FRecordBuffer.swap(FSourceNext);
            std::swap(FRecordSplit, FSourceNextSplit);
            FSourceHasNext = FSource(FSourceNext, FSourceNextSplit);
        } else if (FFileMode == fmFixedLength)
            readFixed(FRecordBuffer);
        else
            readLine(FRecordBuffer);
        // Rejected records count too: after 3 accepted and 2 skipped ones the next has number 6.
        const int lineNo = FSkipCount + FCount + 1;
        FValidRecord = checkLoadingRecord(lineNo, FRecordBuffer);
        if (FValidRecord) {
            FCurrentRecordBytes.swap(FRecordBuffer);
            FCurrentSplit = FRecordSplit;
            ++FCount;
            if (FBiDirection)
                FRecordBytes.push_back(FCurrentRecordBytes);
        } else {
            ++FSkipCount;
        }
        // True means that a record was read, not that it was accepted; FValidRecord tells the two
        // apart.
        return true;
    } catch (const std::exception& e) {
        throw Exception(exceptionText(e));
    }
}

void TStructFile::dispatchRecord()
{
    // The counters already include the record just read, so this is the number the check handler
    // saw. In two-way mode it is the cursor.
    const int lineNo = FBiDirection ? FCursor : FSkipCount + FCount;
    if (OnDataBytesScroll)
        OnDataBytesScroll(this, lineNo, FCurrentRecordBytes);
    // The scroll handler above is told of rejected records as well; the layouts are not.
    if (!FValidRecord)
        return;
    // Passed to each layout in turn; if it is still true after the last one, the record goes to
    // the leaked collector.
    bool leaked = true;
    // A handler may relink layouts, so the offers go to a copy of the list; a few layouts, the
    // usual case, are copied onto the stack rather than into a new list for every record.
    constexpr size_t kFew = 8;
    std::array<TStructRecord*, kFew> few{};
    std::vector<TStructRecord*> many;
    std::span<TStructRecord* const> layouts;
    if (FFeedBack.size() <= kFew) {
        std::copy(FFeedBack.begin(), FFeedBack.end(), few.begin());
        layouts = std::span<TStructRecord* const>(few.data(), FFeedBack.size());
    } else {
        many = FFeedBack;
        layouts = many;
    }
    // Only once the links have changed is a layout looked for among them.
    const quint64 links = FFeedBackChanges;
    // A layout unlinked by an earlier one's handler is skipped, while one linked in the meantime
    // has to wait for the next record.
    for (TStructRecord* r : layouts)
        if (FFeedBackChanges == links || std::find(FFeedBack.begin(), FFeedBack.end(), r) != FFeedBack.end())
            r->FetchData(lineNo, FCurrentRecordBytes, leaked);
    if (leaked && FLeakedData)
        FLeakedData->AddGarbageData(lineNo, FCurrentRecordBytes);
}

void TStructFile::Next()
{
    if (!FActive)
        return;
    if (FBiDirection) {
        // On the last record the cursor stays where it is and nothing is offered again.
        if (FCount > 0 && FCursor < FCount)
            moveTo(std::max(FCursor + 1, 1));
        return;
    }
    try {
        if (!readNextRecord())
            return;
        // The record that asked for the stop is not dispatched, even if accepted. SetActive() also
        // clears the flag for the next run.
        if (FStopLoadingRecord) {
            SetActive(false);
            return;
        }
        dispatchRecord();
    } catch (const std::exception& e) {
        throw Exception(exceptionText(e));
    }
}

bool TStructFile::Execute()
{
    return Execute(nullptr, 0);
}

bool TStructFile::Execute(TLoadProgress* Ptprogress, int PiRecordCount)
{
    StructFileDetectDelimiter = true;
    try {
        if (FActive)
            closeFile();
        Open();
        if (Ptprogress) {
            Ptprogress->SetMax(PiRecordCount);
            Ptprogress->SetPosition(0);
            QCoreApplication::processEvents();
        }
        while (FActive && !Eof()) {
            if (Ptprogress) {
                Ptprogress->StepIt();
                // Handlers run from here may close the file; Next() then does nothing and the loop
                // ends.
                QCoreApplication::processEvents();
            }
            Next();
        }
        dropSplits();
        // The layouts' storage made ready for more records is not wanted now.
        for (TStructRecord* r : FFeedBack)
            r->ReleaseSpareStorage();
        for (TStructRecord* r : {FLeakedData, FLoadingErrorData})
            if (r)
                r->ReleaseSpareStorage();
        return true;
    } catch (const std::exception& e) {
        dropSplits();
        // The original message comes first and the line naming the file follows it.
        throw Exception(exceptionText(e) + u'\r' + DelphiFormat(u"批次載入資料檔:%s有誤", {FFileName}));
    }
}

} // namespace kalbrin

namespace kalbrin {

// ---------------------------------------------------------------------------------------------
// Two-way mode

void TStructFile::SetBiDirection(bool Value)
{
    // Records are loaded only while a file is being opened, so switching this on for an open file
    // does not fetch them.
    FBiDirection = Value;
    FCanUpdate = Value;
    if (!Value)
        FCacheUpdate = false;
}

void TStructFile::loadAll()
{
    // A failed load leaves the file closed with nothing kept; the caller sees Active False.
    try {
        while (FActive && !Eof()) {
            readNextRecord();
            if (FStopLoadingRecord) {
                closeFile();
                return;
            }
        }
        FCursor = 1;
        offerAt();
    } catch (const std::exception&) {
        closeFile();
    }
}

void TStructFile::offerAt()
{
    // Only a byte record can be offered; a cursor on none offers nothing.
    if (FCursor < 1 || FCursor > int(FRecordBytes.size()))
        return;
    FCurrentRecordBytes = FRecordBytes[size_t(FCursor - 1)];
    FCurrentSplit = {};
    // The last record read may have been a rejected one, and its flag would make dispatchRecord()
    // stop before the layouts.
    FValidRecord = true;
    dispatchRecord();
}

void TStructFile::moveTo(int Cursor)
{
    FCursor = Cursor;
    offerAt();
}

void TStructFile::First()
{
    if (FBiDirection && FActive && FCount > 0)
        moveTo(1);
}

void TStructFile::Last()
{
    if (FBiDirection && FActive && FCount > 0)
        moveTo(FCount);
}

void TStructFile::Prior()
{
    if (!FBiDirection || !FActive || FCount <= 0 || FCursor == 1)
        return;
    // A cursor beyond the end comes back to the last record: with 5 records and the cursor at 7,
    // min(6, 5) gives 5.
    moveTo(FCursor <= 1 ? 1 : std::min(FCursor - 1, FCount));
}

bool TStructFile::Bof() const
{
    return !FBiDirection || (FActive && FCursor == 1);
}

void TStructFile::logChange(TOpMode Operation, const QByteArray& Data)
{
    // Notes the cursor as it stands now, so a caller must have moved it to the changed record
    // before logging.
    FDirtyList.push_back({FCursor, Operation, Data});
}

QByteArray& TStructFile::textAt(int Cursor)
{
    // Cursors start at 1 and the list at 0, hence the difference of one here and in the reported
    // index.
    if (Cursor < 1 || Cursor > int(FRecord.size()))
        throw ListIndexError(Cursor - 1);
    return FRecord[size_t(Cursor - 1)];
}

void TStructFile::Append(const QString& Value)
{
    if (!editable())
        return;
    const QByteArray bytes = Value.toUtf8();
    FRecordBytes.push_back(bytes);
    FCursor = ++FCount;
    if (FCacheUpdate && !FProcessCache)
        FDirtyRecList.push_back({FCursor, opAppendData, bytes});
    offerAt();
}

void TStructFile::Insert(const QString& Value)
{
    if (!editable())
        return;
    const QString kept = FRecordLength > 0 ? Value.left(FRecordLength) : QString();
    const size_t at = size_t(std::clamp<qsizetype>(FCursor - 1, 0, qsizetype(FRecordBytes.size())));
    FRecordBytes.insert(FRecordBytes.begin() + qsizetype(at), kept.toUtf8());
    ++FCount;
    offerAt();
}

void TStructFile::Append(const QByteArray& Value)
{
    if (!editable())
        return;
    FRecord.push_back(Value);
    FCursor = ++FCount;
    if (FCacheUpdate && !FProcessCache)
        logChange(opAppendData, Value);
    offerAt();
}

void TStructFile::Insert(const QByteArray& Value)
{
    if (!editable())
        return;
    // The new record takes the cursor's place and moves the one there back; the cursor does not
    // change. Cursor 3 inserts at index 2.
    const size_t at = size_t(std::clamp<qsizetype>(FCursor - 1, 0, qsizetype(FRecord.size())));
    FRecord.insert(FRecord.begin() + qsizetype(at), Value);
    ++FCount;
    if (FCacheUpdate && !FProcessCache)
        logChange(opInsertData, textAt(FCursor));
    offerAt();
}

void TStructFile::Update(const QByteArray& Value)
{
    if (!FBiDirection || !FActive || FCursor <= 0 || FCursor > FCount)
        return;
    QByteArray& record = textAt(FCursor);
    // The old value has to be logged before it is overwritten, since RollBack() writes it back.
    if (FCacheUpdate && !FProcessCache && FCanUpdate)
        logChange(opUpdateData, record);
    record = Value;
    offerAt();
}

void TStructFile::Delete()
{
    deleteRecord(StructFileEncoding == 2);
}

void TStructFile::deleteRecord(bool Text)
{
    if (!editable() || FCount <= 0 || FCursor <= 0)
        return;
    if (Text) {
        const QByteArray record = textAt(FCursor);
        if (FCacheUpdate && !FProcessCache)
            logChange(opDeleteData, record);
        FRecord.erase(FRecord.begin() + (FCursor - 1));
    } else {
        if (FCursor > int(FRecordBytes.size()))
            throw ListIndexError(FCursor - 1);
        FRecordBytes.erase(FRecordBytes.begin() + (FCursor - 1));
    }
    --FCount;
    // After the last of 5 records is deleted the cursor goes from 5 to 4; otherwise it keeps its
    // number and stands on the record that followed.
    if (FCount < FCursor)
        FCursor = FCount;
    offerAt();
}

QByteArray TStructFile::CurrentRecord() const
{
    if (!FActive)
        return {};
    if (!FBiDirection)
        return FCurrentRecord;
    return FCursor >= 1 && FCursor <= int(FRecord.size()) ? FRecord[size_t(FCursor - 1)] : QByteArray();
}

void TStructFile::SetCurrentRecord(const QByteArray& Value)
{
    if (!FActive)
        return;
    if (FBiDirection)
        Update(Value);
    else
        FCurrentRecord = Value;
}

QByteArray TStructFile::Items(int Index) const
{
    // An index past the end reads as empty, while a negative one raises an error.
    if (Index > FCount - 1)
        return {};
    if (Index < 0 || Index >= int(FRecord.size()))
        throw ListIndexError(Index);
    return FRecord[size_t(Index)];
}

void TStructFile::SetItems(int Index, const QByteArray& Value)
{
    if (Index > FCount - 1)
        return;
    if (Index < 0 || Index >= int(FRecord.size()))
        throw ListIndexError(Index);
    // Replaces the text in place: nothing is logged for RollBack() and no layout is offered the
    // new value.
    FRecord[size_t(Index)] = Value;
}

void TStructFile::Commit()
{
    // The changes are already in the list, so forgetting the log is all there is to do; RollBack()
    // then finds nothing to undo.
    if (StructFileEncoding == 2 && FCanUpdate)
        FDirtyList.clear();
}

void TStructFile::RollBack()
{
    if (!FCanUpdate)
        return;
    // Later changes are logged again, also when an undo fails.
    struct Replaying {
        bool& flag;
        ~Replaying() { flag = false; }
    } replaying{FProcessCache};
    // Undoes the latest change first, because each logged position holds only for the list as it
    // was at that moment.
    while (!FDirtyList.empty()) {
        const TextChange change = FDirtyList.back();
        // Keeps the undo steps from being logged themselves, which would feed this loop with new
        // entries.
        FProcessCache = true;
        FCursor = change.Position;
        switch (change.Operation) {
        case opInsertData:
        case opAppendData:
            // Undoing a text record's arrival removes that text record, whatever the encoding.
            deleteRecord(true);
            break;
        case opDeleteData:
            // Insert() works at the cursor set above: a deleted record 5 of 5 goes to index 4 of
            // the 4 that remain, which is the end again.
            Insert(change.Data);
            break;
        case opUpdateData:
            Update(change.Data);
            break;
        case opNone:
            break;
        }
        // Removed only after its undo has gone through, so a step that raises an exception stays
        // in the log.
        FDirtyList.pop_back();
    }
}

} // namespace kalbrin
