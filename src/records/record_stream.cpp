/*
 * Holds the records of one table over a memory stream, with a cursor, an edit state and
 * write-back. In text-list mode opening decodes the stream into a list of strings, FRecNo is the
 * cursor, and a post rewrites the stream from that list. In byte mode the stream itself is the
 * storage and its position is the cursor; a deleted record is merely marked until Pack() closes
 * the gaps. The layout settings belong before SetDataStream(); after it come navigation and the
 * cycle of Append() or Edit(), setting the record, then Post() or Cancel().
 */
#include "records/record_stream.h"

#include "platform/exception.h"
#include "platform/text_files.h"

#include <algorithm>

namespace kalbrin {

// textList() reads this on each call and no stream keeps a copy, so a change while a stream is
// open would switch its storage mode halfway.
int ParsingRecordMode = 2;

namespace {

const char16_t ReadOnlyMessage[] = u"RecordStream錯誤: ReadOnly屬性被設定, 不允許刪除、修改或新增.";
const char16_t BrowseMessage[] = u"RecordStream錯誤: State不是在dsBrowse中.";
const char16_t InactiveMessage[] = u"RecordStream錯誤: State不是在dsInactive中.";
const char16_t FormatMessage[] = u"RecordStream錯誤: 檔案格式錯誤.";
const char16_t PackMessage[] = u"RecordStream錯誤: 進行重整時產生錯誤.";

[[noreturn]] void raise(const char16_t* message)
{
    throw Exception(QString::fromUtf16(message));
}

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray Utf16LeBom("\xFF\xFE", 2);

// A text cut or extended with blanks to a width.
QString fitted(QString text, int width)
{
    // The width counts UTF-16 code units, not bytes: at width 3 "ABCDE" becomes "ABC" and "A"
    // gains two blanks. The UTF-8 copy of a fitted text can therefore be longer than the width.
    if (text.size() > width)
        text.truncate(width);
    else if (text.size() < width)
        text += QString(width - text.size(), u' ');
    return text;
}

} // namespace

qint32 TPosList::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        return -1;
    return FList[static_cast<size_t>(Index)];
}

void TPosList::Add(qint32 Pos)
{
    // Inserting at the lower bound keeps the list ascending and free of duplicates, which both
    // searches and the mark skipping in byteSetRecNo() rely on.
    auto at = std::lower_bound(FList.begin(), FList.end(), Pos);
    if (at == FList.end() || *at != Pos)
        FList.insert(at, Pos);
}

void TPosList::Delete(int Index)
{
    if (Index >= 0 && Index < Count())
        FList.erase(FList.begin() + Index);
}

bool TPosList::SearchNearPos(qint32 Pos, int& Return) const
{
    // With entries 10 and 30, Pos 30 gives true and 1, Pos 20 gives false and 0, Pos 5 gives false
    // and -1.
    Return = 0;
    while (Return < Count() && FList[static_cast<size_t>(Return)] < Pos)
        ++Return;
    if (Return < Count() && FList[static_cast<size_t>(Return)] == Pos)
        return true;
    --Return;
    return false;
}

int TPosList::IndexOf(qint32 Pos) const
{
    auto at = std::lower_bound(FList.begin(), FList.end(), Pos);
    return at != FList.end() && *at == Pos ? static_cast<int>(at - FList.begin()) : -1;
}

void TMemoryStream::SetSize(qint64 NewSize)
{
    FData.resize(NewSize < 0 ? 0 : NewSize, '\0');
    if (FPosition > FData.size())
        FPosition = FData.size();
}

qint64 TMemoryStream::Read(char* Buffer, qint64 Count)
{
    // SetPosition() accepts a position past the end; the difference is then negative and the clamp
    // turns it into a read of 0 bytes. Count must not be negative.
    const qint64 n = std::clamp<qint64>(FData.size() - FPosition, 0, Count);
    std::copy_n(FData.constData() + FPosition, n, Buffer);
    FPosition += n;
    return n;
}

void TMemoryStream::Write(const char* Buffer, qint64 Count)
{
    if (Count <= 0)
        return;
    // A write past the end fills the gap with zero bytes: 3 bytes at position 10 of a 4-byte
    // stream make it 13 long, with bytes 4 to 9 zero.
    if (FPosition + Count > FData.size())
        FData.resize(FPosition + Count, '\0');
    std::copy_n(Buffer, Count, FData.data() + FPosition);
    FPosition += Count;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

TRecordStream::TRecordStream() : FWideCharFormat(ParsingRecordMode != 0), FRecordData(1, '\0') {}

// Detaches without going through close(), so no event fires and no state check can raise. The
// stream stays with its owner.
TRecordStream::~TRecordStream()
{
    FState = dsInactive;
    FDataStream = nullptr;
}

void TRecordStream::checkWritable() const
{
    if (FReadOnly)
        raise(ReadOnlyMessage);
}

void TRecordStream::checkBrowse() const
{
    if (FState != dsBrowse)
        raise(BrowseMessage);
}

void TRecordStream::checkInactive() const
{
    if (FState != dsInactive)
        raise(InactiveMessage);
}

void TRecordStream::SetDataStream(TMemoryStream* Stream)
{
    // Assigning the open stream again keeps the cursor and the state. nullptr goes on to close(),
    // which raises outside dsBrowse.
    if (Stream == FDataStream && Stream)
        return;
    if (Stream)
        open(Stream);
    else
        close();
}

void TRecordStream::open(TMemoryStream* Stream)
{
    FDataStream = Stream;
    if (textList()) {
        // Whatever the stream holds is read as UTF-8, which counts as wide-character text.
        if (Stream->Size() > 0 && !FWideCharFormat)
            raise(FormatMessage);
        checkInactive();
        FTxtTmpList.clear();
        dropWritten();
        FCurrentRecordStr.clear();
        QByteArrayView bytes(Stream->Bytes());
        if (FTextLineMode) {
            if (bytes.startsWith(Utf8Bom))
                bytes = bytes.sliced(3);
            FTxtTmpList = TextToLines(QString::fromUtf8(bytes));
        } else {
            QString text = QString::fromUtf8(bytes);
            // A text of exactly one record plus two characters counts as one record with a line
            // end behind it, judged by length alone. With size 80 and 82 characters, the two would
            // otherwise become a second record.
            if (FRecordSize > 2 && text.size() == FRecordSize + 2)
                text.chop(2);
            // Pieces start while the next start is before the last character, so a final piece of
            // one character is not taken.
            if (FRecordSize > 0)
                for (qsizetype start = 0; start + 1 < text.size(); start += FRecordSize)
                    FTxtTmpList.append(text.mid(start, FRecordSize));
        }
        if (!FTxtTmpList.isEmpty()) {
            FCurrentRecordStr = FTxtTmpList.first();
            FRecordData = FCurrentRecordStr.toUtf8();
        } else {
            FRecordData.clear();
        }
        // The state has to change before First(), because RecordCount() gives 0 while inactive and
        // the move would find no record.
        FState = dsBrowse;
        FBof = FEof = false;
        First();
        return;
    }
    if (Stream->Size() > 0) {
        // In byte mode a non-empty stream must start with the UTF-16 mark exactly when the wide
        // format is set; an empty stream passes in either format.
        const bool wide = Stream->Bytes().startsWith(Utf16LeBom);
        if (wide != FWideCharFormat)
            raise(FormatMessage);
    }
    checkInactive();
    if (FTextLineMode && FReadOnly)
        buildLineHeads();
    FRecordData = QByteArray(FRecordSize + 1, '\0');
    FState = dsBrowse;
    FBof = FEof = false;
    First();
}

void TRecordStream::close()
{
    FDataStream = nullptr;
    FTxtTmpList.clear();
    dropWritten();
    FCurrentRecordStr.clear();
    checkBrowse();
    // Fires OnDataRead once more with a blank record. DataStream() already gives nullptr by then,
    // so a handler must not reach for the stream.
    ClearRecordData();
    FState = dsInactive;
    FLineHeadList.Clear();
    FBof = FEof = true;
}

int TRecordStream::RecordCount() const
{
    if (!Active())
        return 0;
    if (textList())
        return static_cast<int>(FTxtTmpList.size());
    if (FTextLineMode)
        return FLineHeadList.Count();
    if (FRecordSize <= 0 || !FDataStream)
        return 0;
    const qint64 bytes = FDataStream->Size() - FBeginPos;
    if (bytes <= 0)
        return 0;
    // An incomplete last record counts as one, and marked records are taken off: 45 bytes from
    // position 0 in records of 10 with one mark give 4 + 1 - 1 = 4.
    const qint64 n = bytes / FRecordSize + (bytes % FRecordSize ? 1 : 0) - FDeleteMarkList.Count();
    return static_cast<int>(std::max<qint64>(n, 0));
}

int TRecordStream::RecNo() const
{
    if (!Active())
        return -1;
    if (textList())
        return FRecNo;
    if (!FDataStream)
        return -1;
    const auto pos = static_cast<qint32>(FDataStream->Position());
    // Gives -1 when the position is not the start of a listed line.
    if (FTextLineMode)
        return FLineHeadList.IndexOf(pos);
    if (FRecordSize <= 0)
        return -1;
    int before = 0;
    // Turns a byte position into a number among the unmarked records. With records of 10 bytes and
    // a mark at 10, position 20 gives 2 - 1 = 1. On the mark itself the result is 1 - 0 - 1 = 0,
    // the record before it. Without marks "before" is -1 and nothing is taken off.
    const bool marked = FDeleteMarkList.SearchNearPos(pos, before);
    // SearchNearPos names the mark at pos, or else the last mark below it.
    int a = (pos - FBeginPos) / FRecordSize - (marked ? before : before + 1);
    if (marked)
        a -= 1;
    return a;
}

qint64 TRecordStream::CurrentPos() const
{
    // The unit depends on the mode: a record number in text-list mode, a byte offset in byte mode.
    if (textList())
        return FRecNo;
    return FDataStream ? FDataStream->Position() : 0;
}

void TRecordStream::moveTo(int Value)
{
    const int count = RecordCount();
    // The flags come from the number asked for, before it is brought into range. With 3 records, 5
    // sets FEof and lands on 2. With none, 0 sets FEof, leaves FRecNo at -1 and blanks the record.
    FBof = Value < 0;
    FEof = Value > count - 1;
    if (FBof)
        FRecNo = 0;
    else if (FEof)
        FRecNo = count - 1;
    else
        FRecNo = Value;
    if (count > 0)
        ReadCurrentRecord(true);
    else
        ClearRecordData();
}

void TRecordStream::SetRecNo(int Value)
{
    if (!textList()) {
        byteSetRecNo(Value);
        return;
    }
    // Outside dsBrowse the text-list mode ignores the move, while byteSetRecNo() raises.
    if (FState == dsBrowse)
        moveTo(Value);
}

void TRecordStream::byteSetRecNo(int Value)
{
    checkBrowse();
    if (!FDataStream)
        return;
    const int old = RecNo();
    const int count = RecordCount();
    if (FTextLineMode) {
        if (old == 0)
            FBof = Value < 1;
        if (old >= count - 1)
            FEof = Value >= count - 1;
        if (Value >= 0 && Value < count)
            FDataStream->SetPosition(FLineHeadList.Items(Value));
    } else if (FRecordSize > 0) {
        qint64 target = FBeginPos + qint64(Value) * FRecordSize;
        // Each mark at or below the target pushes it one record further, which works because the
        // marks ascend. With records of 10 bytes and marks at 10 and 20, record 1 starts at 10,
        // moves to 20, then to 30.
        for (int i = 0; i < FDeleteMarkList.Count(); ++i)
            if (FDeleteMarkList.Items(i) <= target)
                target += FRecordSize;
        const qint64 size = FDataStream->Size();
        // Before the first record, or with no more than one record's bytes, the start is the place
        // to go. InitBeginPos() also gives an empty wide stream its mark, so a move can grow the
        // stream from 0 to 2 bytes.
        if (target < FBeginPos || size <= FRecordSize) {
            InitBeginPos();
            FDataStream->SetPosition(FBeginPos);
        } else if (target >= size) {
            // Past the end the cursor goes to the last whole record: 40 bytes in records of 10
            // give (4 - 1) * 10 = 30.
            FDataStream->SetPosition(FBeginPos + ((size - FBeginPos) / FRecordSize - 1) * FRecordSize);
        } else {
            FDataStream->SetPosition(target);
        }
        const int now = RecNo();
        // The ends are found by comparing where the cursor landed with where it was. On record 2
        // of 3, asking for 3 lands on 2 again and sets FEof; a backward request that does not move
        // sets FBof.
        if (Value >= old) {
            FBof = now == 0;
            if (now == old)
                FEof = true;
        } else {
            FEof = now >= count - 1;
            if (now == old)
                FBof = true;
        }
    }
    if (RecordCount() > 0)
        ReadCurrentRecord(true);
    else
        ClearRecordData();
}

void TRecordStream::buildLineHeads()
{
    FLineHeadList.Clear();
    const QByteArray& data = FDataStream->Bytes();
    qint64 i = FBeginPos;
    const qint64 n = data.size();
    while (i < n) {
        // Takes a whole run of line ends at once, so blank lines get no entry: "AB", two CR LF
        // pairs and "CD" with its CR LF give heads 0 and 6.
        while (i < n && (data[i] == '\r' || data[i] == '\n'))
            ++i;
        if (i >= n || data[i] == 26)
            break;
        // A line that starts on the very last byte of the data is not listed.
        if (i + 1 < n)
            FLineHeadList.Add(static_cast<qint32>(i));
        while (i < n && data[i] != '\r' && data[i] != '\n' && data[i] != 26)
            ++i;
        if (i < n && data[i] == 26)
            break;
    }
    FDataStream->SetPosition(FBeginPos);
}

void TRecordStream::SetReadOnly(bool Value)
{
    if (Value == FReadOnly)
        return;
    checkInactive();
    FReadOnly = Value;
    // Line mode goes together with read-only, so that edits through this class cannot shift the
    // offsets buildLineHeads() collected.
    if (!Value)
        FTextLineMode = false;
}

void TRecordStream::SetTextLineMode(bool Value)
{
    if (Value == FTextLineMode)
        return;
    checkInactive();
    FTextLineMode = Value;
    // Turning line mode off again leaves read-only set; SetReadOnly(false) has to lift it.
    if (Value)
        FReadOnly = true;
}

void TRecordStream::SetWideCharFormat(bool Value)
{
    // The text-list mode keeps the format chosen in the constructor, and the call has no effect.
    if (textList())
        return;
    checkInactive();
    FWideCharFormat = Value;
    // Records start behind the two bytes of the UTF-16 mark.
    FBeginPos = Value ? 2 : 0;
}

void TRecordStream::SetRecordSize(int Value)
{
    // Unlike the other layout setters this one ignores a call on an open stream instead of
    // raising.
    if (Active() || Value == FRecordSize || Value < 0)
        return;
    FRecordSize = Value;
    if (textList())
        FCurrentRecordStr = fitted(FCurrentRecordStr, Value);
    else
        FRecordData.resize(Value, '\0');
}

void TRecordStream::SetRecordData(const QByteArray& Value)
{
    // Changes just the current record; the list or the stream follows in Post(). Text is fitted in
    // characters after decoding, whereas bytes are cut or extended with zeros to the record size.
    if (textList()) {
        FCurrentRecordStr = fitted(QString::fromUtf8(Value), FRecordSize);
        FRecordData = FCurrentRecordStr.toUtf8();
    } else {
        FRecordData = Value;
        FRecordData.resize(FRecordSize, '\0');
    }
}

void TRecordStream::SetRecordText(const QString& Value)
{
    // Text and bytes are kept in step because Post() stores the text in text-list mode while the
    // events hand out the bytes.
    FCurrentRecordStr = fitted(Value, FRecordSize);
    FRecordData = FCurrentRecordStr.toUtf8();
}

void TRecordStream::InitBeginPos()
{
    if (!FWideCharFormat || !FDataStream) {
        FBeginPos = 0;
        return;
    }
    const qint64 old = FDataStream->Position();
    FDataStream->SetPosition(0);
    // Overwrites the first two bytes and inserts nothing, so a wide stream must keep them free of
    // record data. The position comes back afterwards, but not to before the first record.
    FDataStream->Write(Utf16LeBom);
    FDataStream->SetPosition(std::max<qint64>(old, 2));
    FBeginPos = 2;
}

void TRecordStream::ClearRecordData()
{
    if (textList()) {
        FCurrentRecordStr = QString(FRecordSize, u' ');
        FRecordData = FCurrentRecordStr.toUtf8();
    } else {
        FRecordData.fill('\0');
    }
    // The handler may change FRecordData through its reference. In text-list mode that does not
    // reach the stored record, which is taken from FCurrentRecordStr.
    if (OnDataRead)
        OnDataRead(this, FRecordData);
}

void TRecordStream::ReadCurrentRecord(bool DoEvent)
{
    if (textList()) {
        const int count = static_cast<int>(FTxtTmpList.size());
        if (FRecNo < count) {
            // A cursor at -1 moves to record 0 when an event is to follow. A silent read leaves
            // both the cursor and the current record as they were.
            if (FRecNo < 0 && DoEvent && count > 0)
                FRecNo = 0;
            if (FRecNo >= 0) {
                FCurrentRecordStr = FTxtTmpList[FRecNo];
                FRecordData = FCurrentRecordStr.toUtf8();
            }
        } else {
            FRecordData.clear();
        }
        if (DoEvent && OnDataRead)
            OnDataRead(this, FRecordData);
        return;
    }
    // The fresh zeroed buffer gives an incomplete last record a zero tail: with 5 bytes left of a
    // 10-byte record, bytes 5 to 9 are zero. One extra zero byte follows the record.
    FRecordData = QByteArray(FRecordSize + 1, '\0');
    if (!FDataStream)
        return;
    const qint64 pos = FDataStream->Position();
    const qint64 remaining = FDataStream->Size() - pos;
    if (remaining <= 0)
        return;
    FDataStream->Read(FRecordData.data(), std::min<qint64>(FRecordSize, remaining));
    // Reading moves the position, which is the cursor here, so it has to be put back.
    FDataStream->SetPosition(pos);
    if (OnDataRead)
        OnDataRead(this, FRecordData);
}

void TRecordStream::writeRecords(bool Normalise)
{
    if (FTextLineMode) {
        QByteArray out;
        if (ParsingRecordMode == 1)
            out += Utf8Bom;
        for (const QString& record : FTxtTmpList) {
            out += record.toUtf8();
            out += "\r\n";
        }
        FDataStream->Write(out);
        return;
    }
    if (Normalise && FTxtTmpList.size() > 1) {
        // The loop below changes records in the list itself, so bytes kept from an earlier
        // write-through may no longer match them.
        dropWritten();
        // Fixed records ending in CR LF: a record of another length than the first is brought to it.
        const qsizetype width = FTxtTmpList.first().size();
        for (qsizetype i = 1; i < FTxtTmpList.size(); ++i) {
            QString& record = FTxtTmpList[i];
            if (record.size() == width)
                continue;
            // With a first record of 12 characters, "ABC" plus CR LF loses its line end, gains 7
            // blanks to reach 10 and gets CR LF back. Removing the line end first keeps the blanks
            // in front of it.
            record.remove(QStringLiteral("\r\n"));
            if (record.size() < width - 2)
                record += QString(width - 2 - record.size(), u' ');
            record += QStringLiteral("\r\n");
        }
    }
    FDataStream->Write(FTxtTmpList.join(QString()).toUtf8());
}

void TRecordStream::fireWrite()
{
    // Runs after the bytes have been written, so a change the handler makes to FRecordData does
    // not reach the stream through this write.
    if (OnDataWrite)
        OnDataWrite(this, FRecordData);
}

void TRecordStream::WriteData()
{
    if (!textList()) {
        if (!FDataStream)
            return;
        const qint64 pos = FDataStream->Position();
        // Writes over the record at the cursor and takes no more bytes than FRecordData holds. The
        // position is then restored so that the cursor stays on this record.
        FDataStream->Write(FRecordData.constData(), std::min<qint64>(FRecordSize, FRecordData.size()));
        FDataStream->SetPosition(pos);
        fireWrite();
        return;
    }
    // With a record size of 0 nothing is written and no event fires.
    if (FRecordSize == 0 || !FDataStream)
        return;
    FDataStream->SetSize(0);
    FDataStream->SetPosition(0);
    // With batch posting on the stream stays empty until the next write-through.
    if (!FbatchPost)
        writeRecords(true);
    fireWrite();
}

// Must be called whenever a record already encoded is changed or removed, or the list is replaced.
// Appending needs no call, since FlushBatchPost() picks up from FWrittenCount.
void TRecordStream::dropWritten()
{
    FWrittenBytes.clear();
    FWrittenCount = 0;
}

void TRecordStream::SetbatchPost(bool Value)
{
    // Switching batch posting off writes nothing by itself: records held just in the list reach
    // the stream with the next WriteData() or FlushBatchPost().
    FbatchPost = Value;
    if (!Value)
        dropWritten();
}

void TRecordStream::FlushBatchPost()
{
    if (FRecordSize == 0 || !FDataStream)
        return;
    // The record list is what the batch holds: writing it whole cannot leave the stream short of
    // a record. Byte mode writes every record in place, so nothing is pending there.
    if (textList()) {
        // Records are only appended while a bulk load posts: the bytes of those already written
        // are kept, so each write-through encodes only the records added since the last one.
        if (FWrittenCount > FTxtTmpList.size())
            dropWritten();
        if (FWrittenCount == 0 && FTextLineMode && ParsingRecordMode == 1)
            FWrittenBytes = Utf8Bom;
        // With 1000 records already encoded and 1200 in the list, just the last 200 are converted.
        // They go out as they stand, without the length adjustment of writeRecords().
        for (qsizetype i = FWrittenCount; i < FTxtTmpList.size(); ++i) {
            FWrittenBytes += FTxtTmpList[i].toUtf8();
            if (FTextLineMode)
                FWrittenBytes += "\r\n";
        }
        FWrittenCount = FTxtTmpList.size();
        // Replaces the whole content of the stream. Going through Memory() bypasses the position
        // handling of Write(), hence the explicit SetPosition() after it.
        FDataStream->Memory() = FWrittenBytes;
        FDataStream->SetPosition(FWrittenBytes.size());
    }
    fireWrite();
}

void TRecordStream::Append()
{
    checkWritable();
    checkBrowse();
    // The blank record exists just in the current-record fields; neither the list nor the stream
    // grows before Post().
    ClearRecordData();
    FState = dsInsert;
}

void TRecordStream::Edit()
{
    checkWritable();
    checkBrowse();
    FState = dsEdit;
    if (!textList())
        return;
    // With no record to edit, the edit becomes an insert and Post() appends.
    if (FTxtTmpList.isEmpty()) {
        FState = dsInsert;
        return;
    }
    if (FRecNo < 0)
        FRecNo = 0;
    FCurrentRecordStr = FTxtTmpList[FRecNo];
}

void TRecordStream::Post()
{
    checkWritable();
    // The destructor returns the state to dsBrowse on each way out, early returns and exceptions
    // included. It is set up after checkWritable(), so a refused post leaves the state as it was.
    struct BackToBrowse {
        TDataSetState& state;
        ~BackToBrowse() { state = dsBrowse; }
    } backToBrowse{FState};

    if (!textList()) {
        if (!FDataStream)
            return;
        if (FState == dsInsert) {
            // The first insert into an empty wide stream writes the mark first: size 0 becomes 2,
            // and a 10-byte record then takes bytes 2 to 11.
            if (FDataStream->Size() < FBeginPos)
                InitBeginPos();
            const qint64 end = FDataStream->Size();
            FDataStream->SetSize(end + FRecordSize);
            // The new end record becomes the cursor position, which is where WriteData() writes.
            FDataStream->SetPosition(end);
        }
        WriteData();
        const int count = RecordCount();
        const int recNo = RecNo();
        if (recNo == count - 1 || count == 0)
            FEof = true;
        if (recNo == 0)
            FBof = true;
        return;
    }

    if (FState == dsInsert || FTxtTmpList.isEmpty()) {
        // The new record goes to the end of the list while FRecNo stays where it was.
        FTxtTmpList.append(FCurrentRecordStr);
    } else {
        if (FRecNo < 0)
            FRecNo = 0;
        FTxtTmpList[FRecNo] = FCurrentRecordStr;
        dropWritten();
    }
    WriteData();
    const int count = static_cast<int>(FTxtTmpList.size());
    if (FRecNo == count - 1 || count == 0)
        FEof = true;
    if (FRecNo == 0)
        FBof = true;
    // With a bound of 100 the stream is written at 1, 101 and 201 records. Each post in between
    // leaves it empty, so a bulk load has to end with FlushBatchPost().
    if (FbatchPost && count % FboundCountForceWrite == 1)
        FlushBatchPost();
}

// Neither the list nor the stream needs undoing, because edits stay in the current-record fields
// until Post().
void TRecordStream::Cancel()
{
    if (textList()) {
        const int count = static_cast<int>(FTxtTmpList.size());
        if (count > 0 && FRecNo < count - 1)
            ReadCurrentRecord(true);
    } else if (Active()) {
        ReadCurrentRecord(true);
    }
    FState = dsBrowse;
}

void TRecordStream::Delete()
{
    checkWritable();
    checkBrowse();
    if (!textList()) {
        if (!FDataStream)
            return;
        // Taken before the mark is added, since a mark at the position changes what RecNo() gives.
        const int former = RecNo();
        FDeleteMarkList.Add(static_cast<qint32>(FDataStream->Position()));
        int target = former;
        // The same number now names the next unmarked record. Deleting record 2 of 3 leaves a
        // count of 2, so the target drops to 1.
        if (target > RecordCount() - 1)
            --target;
        byteSetRecNo(std::max(target, 0));
        return;
    }
    const int count = static_cast<int>(FTxtTmpList.size());
    if (FRecNo >= 0 && FRecNo < count) {
        FTxtTmpList.removeAt(FRecNo);
        dropWritten();
    } else {
        FRecNo = count - 1;
    }
    // After the removal FRecNo already names the following record. Deleting record 2 of 3 calls
    // moveTo(2) with 2 left, which sets FEof and lands on 1.
    moveTo(FRecNo < 0 ? 0 : FRecNo);
    WriteData();
}

void TRecordStream::First()
{
    if (!textList()) {
        if (RecordCount() > 0)
            byteSetRecNo(0);
        // The move may set a flag itself: asking for record 0 while already on it sets FEof in
        // byteSetRecNo(). Clearing both lets a loop that runs until Eof() start.
        FBof = FEof = false;
        return;
    }
    if (FTxtTmpList.isEmpty())
        return;
    moveTo(0);
    FBof = FEof = false;
}

void TRecordStream::Last()
{
    if (!textList()) {
        byteSetRecNo(RecordCount() - 1);
        FBof = FEof = false;
        return;
    }
    FRecNo = static_cast<int>(FTxtTmpList.size()) - 1;
    FBof = FEof = false;
    if (FRecNo >= 0)
        ReadCurrentRecord(true);
}

void TRecordStream::Next()
{
    // FEof is set by the call made on the last record, not by arriving there, so a loop until
    // Eof() still handles that record.
    if (RecNo() < RecordCount() - 1) {
        if (textList()) {
            ++FRecNo;
            FBof = false;
            ReadCurrentRecord(true);
        } else {
            byteSetRecNo(RecNo() + 1);
        }
    } else {
        FEof = true;
    }
}

void TRecordStream::Prior()
{
    if (!textList()) {
        // From record 0 this asks for -1; the cursor does not move, and byteSetRecNo() sets FBof.
        byteSetRecNo(RecNo() - 1);
        return;
    }
    if (FRecNo <= 0) {
        FBof = true;
        return;
    }
    moveTo(FRecNo - 1);
    // Arriving on the first record is the beginning too.
    if (FRecNo == 0)
        FBof = true;
}

void TRecordStream::Clear()
{
    // Empties just the list and the cursor; the state and the bytes in the stream stay as they are
    // until the next write.
    FTxtTmpList.clear();
    dropWritten();
    FRecNo = -1;
    FBof = FEof = true;
}

bool TRecordStream::Pack()
{
    // Delete() removes records from the list at once in this mode, so there are no gaps to close.
    if (textList())
        return true;
    checkWritable();
    checkBrowse();
    if (!FDataStream)
        return false;
    InitBeginPos();
    // This number counts unmarked records alone, so it still names the same record once the marked
    // ones are gone. It must be read while the marks exist.
    const int former = RecNo();
    if (FDeleteMarkList.Count() > 0 && FRecordSize > 0) {
        QByteArray& data = FDataStream->Memory();
        const qint64 size = data.size();
        qint64 write = FBeginPos;
        // Moves the kept records down over the marked ones. With four records of 10 bytes and a
        // mark at 10, 20 moves to 10 and 30 to 20, and the stream ends at 30.
        for (qint64 read = FBeginPos; read + FRecordSize <= size; read += FRecordSize) {
            if (FDeleteMarkList.IndexOf(static_cast<qint32>(read)) >= 0)
                continue;
            if (read != write) {
                if (write + FRecordSize > size)
                    raise(PackMessage);
                // The two places differ by whole records, so source and target do not overlap.
                std::copy_n(data.constData() + read, FRecordSize, data.data() + write);
            }
            write += FRecordSize;
        }
        // The marks must go along with the gaps, or they would hide the records now at those
        // positions.
        FDeleteMarkList.Clear();
        FDataStream->SetSize(write);
    }
    byteSetRecNo(std::max(former, 0));
    return true;
}

} // namespace kalbrin
