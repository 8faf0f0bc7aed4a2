/*
 * Builds a field list from definition lines and keeps the records offered to it in one of two
 * places: byte records in FStore, text records in FRecordList or FRecordData. A record file linked
 * through SetStructFile hands records to FetchData or AddGarbageData, which store them. The fields
 * then take their values from a stored record, either at once or, for compact records, when a
 * field is first read. FCursor is 1-based and shared by both kinds, while the store counts from 0.
 * The field list must be built before key names, stored records or cursor moves mean anything, so
 * building it comes first everywhere.
 */
#include "records/struct_record.h"

#include "platform/ansi_codec.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/text_files.h"
#include "records/struct_file.h"
#include "records/utf8_text.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace kalbrin {

// With 2, records are ANSI bytes and field lengths count bytes; otherwise records are UTF-8 and
// lengths count characters. Pipe detection is skipped entirely with 2.
int StructFileEncoding = 1;
// While true, the next unforced look at a record decides whether the load is pipe-delimited; that
// look turns it off, and later records reuse the answer kept in StructFilePipeDelimited. Both are
// globals, so all layouts share one answer.
bool StructFileDetectDelimiter = true;
bool StructFilePipeDelimited = false;

namespace {

const QString kLineNoFieldName = QStringLiteral("FromLineNo");

// Splits "name,type,length,remark" at the first three commas only, so the remark may hold commas
// and keeps its blanks. "id, number,7,Key, main" gives ID, NUMBER, 7 and "Key, main". The third
// comma is required even when the remark is empty, and a length that is not a number becomes 0 and
// is refused.
TRecordDef parseFieldDefineLine(const QString& line)
{
    const qsizetype c1 = line.indexOf(u',');
    if (c1 < 0)
        throw Exception(DelphiFormat(u"找不到欄位名稱定義%s第1個逗點", {QStringLiteral("Field Name")}));
    const qsizetype c2 = line.indexOf(u',', c1 + 1);
    if (c2 < 0)
        throw Exception(DelphiFormat(u"找不到欄位型態定義%s第2個逗點", {QStringLiteral("Field Data Type")}));
    const qsizetype c3 = line.indexOf(u',', c2 + 1);
    if (c3 < 0)
        throw Exception(DelphiFormat(u"找不到欄位長度%s第3個逗點", {QStringLiteral("Field Data Length")}));
    TRecordDef def;
    def.DefName = AsciiUpper(DelphiTrim(QStringView(line).left(c1)));
    def.DefType = AsciiUpper(DelphiTrim(QStringView(line).mid(c1 + 1, c2 - c1 - 1)));
    const int length = DelphiStrToInt(DelphiTrim(QStringView(line).mid(c2 + 1, c3 - c2 - 1))).value_or(0);
    if (length <= 0)
        throw Exception(DelphiFormat(u"欄位長度%d必需為大於0之整數", {qint64(length)}));
    def.DefLength = length;
    def.DefRemark = line.mid(c3 + 1);
    return def;
}

QString blanks(int n)
{
    return QString(n, u' ');
}
} // namespace

bool IsPipeDelimitedRecord(QByteArrayView Record, bool Force)
{
    if (!StructFileDetectDelimiter && !Force)
        return StructFilePipeDelimited;
    // Three bars are the least that count: "a|b|c" has two and is taken as fixed-width, "a|b|c|"
    // has three and is delimited. Bytes that are not UTF-8 are never taken as delimited.
    const bool pipe = utf8::isValid(Record) && std::count(Record.begin(), Record.end(), '|') > 2;
    StructFilePipeDelimited = pipe;
    // An unforced look uses up the detection. A forced one stores its answer too but leaves the
    // flag as it was, so with detection still on, the next unforced record decides again.
    if (Force != StructFileDetectDelimiter)
        StructFileDetectDelimiter = false;
    return pipe;
}

// ---------------------------------------------------------------------------------------------
// TStructRecord: life cycle and links

TStructRecord::TStructRecord() = default;

TStructRecord::~TStructRecord()
{
    // The loop runs over a copy, so it stays valid if a notified file takes itself off
    // FFreeNotifies.
    const auto files = FFreeNotifies;
    for (TStructFile* f : files)
        f->Notification(this);
    FFreeNotifies.clear();
    FStructFile = nullptr;
}

void TStructRecord::freeNotification(TStructFile* File)
{
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), File) == FFreeNotifies.end())
        FFreeNotifies.push_back(File);
}

void TStructRecord::removeFreeNotification(TStructFile* File)
{
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), File), FFreeNotifies.end());
}

void TStructRecord::fileDestroyed(TStructFile* File)
{
    if (FStructFile == File)
        FStructFile = nullptr;
    removeFreeNotification(File);
}

// The old file lets go of this layout before the new one takes it, so it is not linked to both
// through this call. Null only detaches, and setting the same file again does nothing, which
// avoids a second link.
void TStructRecord::SetStructFile(TStructFile* File)
{
    if (FStructFile == File)
        return;
    if (FStructFile)
        FStructFile->DelFeedBack(this);
    FStructFile = File;
    if (FStructFile)
        FStructFile->AddFeedBack(this);
}

void TStructRecord::Loading()
{
    FLoading = true;
}

void TStructRecord::Loaded()
{
    FLoading = false;
    // The fields are built before the key names are applied, because applyUnique looks each name
    // up and raises when it finds none.
    if (!FFieldDefText.isEmpty())
        LoadFieldDefineText();
    applyUnique();
}

void TStructRecord::SetFieldDefineText(const QStringList& Lines)
{
    if (Lines != FFieldDefText)
        FFieldDefText = Lines;
}

void TStructRecord::SetFieldFileName(const QString& Name)
{
    if (FLoading) {
        FFileName = Name;
        return;
    }
    // Only a changed name drops the present fields, but giving the same name again still reads the
    // file anew.
    if (Name != FFileName && FActiveRecord)
        ClearFieldList();
    FFileName = Name;
    if (!FFileName.isEmpty() && QFile::exists(FFileName))
        LoadFieldFile(true);
}

void TStructRecord::SetLoadDataFromDFS(bool Value)
{
    // The flag decides whether the file's data lines are stored, so outside set-up the file is
    // read again and the field list rebuilt.
    FLoadDataFromDFS = Value;
    if (!FLoading)
        LoadFieldFile(true);
}

void TStructRecord::SetUnique(const QString& Value)
{
    FUniqueFields = Value;
    if (!FLoading)
        applyUnique();
}

void TStructRecord::applyUnique()
{
    // Every name must name a field, the last one too, and a key of one field counts like a longer one.
    QStringList names;
    QStringList remarks;
    const QStringList parts = FUniqueFields.split(u';');
    // A closing semicolon is allowed: "A;B;" gives A and B. An empty name elsewhere, as in "A;;B",
    // is looked up and raises. The members are assigned only after the loop, so a bad name leaves
    // the previous key in force.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString name = DelphiTrim(parts[i]);
        if (i == parts.size() - 1 && name.isEmpty())
            break;
        remarks.append(FieldByName(name).DataRemark());
        names.append(name);
    }
    FPrimaryNames = names;
    FPrimaryResolved = false;
    FPrimayFields = remarks.join(u',');
}

const QList<int>& TStructRecord::primaryIndexes() const
{
    // Indexes are looked up on first use and kept until the key names or the field list change;
    // both places reset FPrimaryResolved. The list is built aside, so a name that is no longer a
    // field raises without leaving half a key behind.
    if (!FPrimaryResolved) {
        QList<int> indexes;
        for (const QString& name : FPrimaryNames)
            indexes.append(indexOfField(name));
        FPrimary = indexes;
        FPrimaryResolved = true;
    }
    return FPrimary;
}

// ---------------------------------------------------------------------------------------------
// Building the field list

void TStructRecord::ClearFieldList()
{
    // The pending load refers to fields about to be deleted, so it ends first. Byte records stay
    // in the store, while text records and mismatch messages go with the fields.
    FPending.active = false;
    FPending.compactHeld = false;
    // Compact records are padded by the field lengths; before the fields go, they become plain text.
    FStore.expand();
    FFieldDefine.clear();
    FFields.clear();
    FStore.setFieldLengths({});
    FPrimaryResolved = false;
    FRecordList.clear();
    FRecordData.clear();
    FMisMatchList.clear();
}

void TStructRecord::LoadFieldDefineText()
{
    buildFromLines(FFieldDefText, false);
}

void TStructRecord::LoadFieldFile(bool Active)
{
    FActiveRecord = Active;
    FRecordLength = 0;
    if (FLoading)
        return;
    if (!Active) {
        ClearFieldList();
        FActiveRecord = false;
        return;
    }
    QFile file(FFileName);
    // A missing or unreadable file is no error here: the layout merely becomes inactive, and
    // cursor calls such as First then raise through requireFieldList.
    if (FFileName.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        FActiveRecord = false;
        return;
    }
    const QStringList lines = TextToLines(AnsiCodec::decode(file.readAll()));
    FFieldDefText = lines;
    buildFromLines(lines, true);
}

// Keeps three lists in step: definitions, fields and the store's lengths. FIndex must equal the
// field's place in FFields, since pending loads use it both to find the value and to recognise the
// field as this layout's own.
void TStructRecord::addField(const TRecordDef& def)
{
    FFieldDefine.append(def);
    FFields.push_back(std::make_unique<TXField>(def, this));
    FFields.back()->FIndex = int(FFields.size()) - 1;
    // The store splits and pads records by the fields there are, even when a later line fails.
    std::vector<int> lengths = FStore.fieldLengths();
    lengths.push_back(def.DefLength);
    FStore.setFieldLengths(std::move(lengths));
}

// Reads field lines until a line starting with "*", then gathers the rest as data lines, stored
// only once all fields exist. In definition text the first empty line ends everything; in a field
// file blank lines are skipped but still counted. A bad field line raises with the layout inactive
// and the fields before it kept.
void TStructRecord::buildFromLines(const QStringList& Lines, bool fromDfs)
{
    ClearFieldList();
    FActiveRecord = false;
    FRecordLength = 0;
    // Summed in 64 bits so that many large lengths cannot overflow; the total is capped to the int
    // range below.
    qint64 recordLength = 0;
    int lineNo = 0;
    bool data = false;
    QList<std::pair<int, QString>> dataLines;
    for (const QString& line : Lines) {
        if (!fromDfs && line.isEmpty())
            break;
        ++lineNo;
        if (fromDfs && DelphiTrim(line).isEmpty())
            continue;
        if (data) {
            dataLines.append({lineNo, line});
            continue;
        }
        const QString trimmed = DelphiTrim(line);
        if (trimmed.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'*')) {
            data = true;
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            FFieldId = trimmed.mid(1, trimmed.size() - 2);
            continue;
        }
        TRecordDef def = parseFieldDefineLine(line);
        recordLength += def.DefLength;
        addField(def);
    }
    FRecordLength = int(std::min<qint64>(recordLength, std::numeric_limits<int>::max()));
    // The whole field list, the line-number field included, stands before any data line is stored,
    // so a "|"-delimited data line gives its line number to that field and not to a declared one.
    if (FAddReference) {
        // Its 7 characters are not part of FRecordLength, which is already set. With fields of 10
        // and 5 the record length stays 15, so a fixed-width record cut to it has nothing left for
        // the line number.
        const TRecordDef def{kLineNoFieldName, QStringLiteral("NUMBER"), 7, QStringLiteral("原始行數")};
        addField(def);
    }
    FActiveRecord = true;
    if (dataLines.isEmpty())
        return;
    if (!fromDfs)
        StructFileDetectDelimiter = true; // the first data line decides, as the first record of a load does
    for (const auto& [no, line] : dataLines) {
        // Must be on before the first store, since it makes text records pile up in FRecordList
        // instead of replacing one another. A data section turns it on even when its lines are not
        // loaded.
        FMaintainData = true;
        if (!FLoadDataFromDFS)
            continue;
        try {
            if (fromDfs)
                storeRecordText(line);
            else
                storeRecordBytes(no, StructFileEncoding == 1 ? line.toUtf8() : AnsiCodec::encode(line));
        } catch (const std::exception&) {
            if (fromDfs)
                throw Exception(DelphiFormat(u"載入資料%s時發生錯誤", {line}));
            throw Exception(QStringLiteral("載入資料\"") + line + QStringLiteral("\"時發生錯誤"));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fields by name and index

int TStructRecord::indexOfField(QStringView aName) const
{
    // The first match wins when names repeat, and case is ignored for ASCII letters only. An
    // unknown name raises, so callers need no check for a missing index.
    for (size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i]->FFieldName == aName || SameTextAscii(FFields[i]->FFieldName, aName))
            return int(i);
    throw Exception(DelphiFormat(u"找不到欄位名稱:%s", {aName.toString()}));
}

TXField& TStructRecord::FieldByName(QStringView aName)
{
    return *FFields[size_t(indexOfField(aName))];
}

TXField& TStructRecord::FieldByIndex(int Index)
{
    if (Index < 0 || Index >= int(FFields.size()))
        throw Exception(DelphiFormat(u"欄位索引值%d不符合", {qint64(Index)}));
    return *FFields[size_t(Index)];
}

TRecordDef TStructRecord::GetFieldDefine(int Index) const
{
    if (Index < 0 || Index >= FFieldDefine.size())
        throw Exception(DelphiFormat(u"輸入索引值: %d 不在資料長度內", {qint64(Index)}));
    return FFieldDefine[Index];
}

QString TStructRecord::GetFieldNameByIndex(int Index) const
{
    return GetFieldDefine(Index).DefName;
}

// ---------------------------------------------------------------------------------------------
// Stored records

void TStructRecord::loadCompactField(TXField& f, qsizetype index) const
{
    f.assignLoaded(FStore.value(index, f.FIndex), f.FLength, FStore.isAscii(index, f.FIndex));
}

std::optional<bool> TStructRecord::pendingValueIsAscii(const TXField& f) const
{
    // No answer is given when the value is not waiting in a compact record, or when f is not the
    // very object this layout holds at that index, as with a copy of a field; its index would then
    // prove nothing.
    if (!fieldPending(f) || !FStore.isCompact(FPending.index) || f.FIndex < 0 || size_t(f.FIndex) >= FFields.size() ||
        FFields[size_t(f.FIndex)].get() != &f)
        return std::nullopt;
    return FStore.isAscii(FPending.index, f.FIndex);
}

QByteArray TStructRecord::CurrentRecordBytes() const
{
    if (!FActiveRecord || FCursor < 1 || FCursor > FStore.size())
        return {};
    return FStore.record(FCursor - 1);
}

QString TStructRecord::CurrentRecord() const
{
    if (!FMaintainData)
        return FRecordData;
    if (FCursor < 1 || FCursor > FRecordList.size())
        return {};
    return FRecordList[FCursor - 1];
}

// Takes one of three paths: ANSI bytes cut by bytes, pipe-delimited text kept by values, or
// fixed-width UTF-8 cut by characters. The first and last load the fields at once through
// typeCheckAfterStore; the delimited path leaves them pending.
void TStructRecord::storeRecordBytes(int LineNo, const QByteArray& Offered)
{
    // A handler may change the record before it is stored: it changes a copy of its own.
    QByteArray changed;
    const bool change = bool(OnRecordBeforeAddRecord);
    if (change) {
        changed = Offered;
        OnRecordBeforeAddRecord(this, changed);
    }
    const QByteArray& Record = change ? changed : Offered;
    if (StructFileEncoding == 2) {
        // The clamp keeps a short record whole: with a record length of 10, a 6-byte record stays
        // 6 bytes and a 12-byte one loses its last 2.
        FStore.append(QByteArrayView(Record).first(std::clamp<qsizetype>(FRecordLength, 0, Record.size())));
        FCount = int(FStore.size());
        FCursor = FMaintainData ? FCount : 1;
        typeCheckAfterStore(2);
        return;
    }
    if (IsPipeDelimitedRecord(Record, false)) {
        storePipeDelimited(LineNo, Record);
        return;
    }
    // Fixed-width text: a record that does not decode is dropped without a word.
    if (!utf8::isValid(Record))
        return;
    FStore.append(QByteArrayView(Record).first(utf8::prefixBytes(Record, FRecordLength)));
    FCount = int(FStore.size());
    FCursor = FMaintainData ? FCount : 1;
    typeCheckAfterStore(1);
}

void TStructRecord::storePipeDelimited(int LineNo, QByteArrayView Record)
{
    const auto notUtf8 = [LineNo] {
        return Exception(DelphiFormat(u"第%d行資料不是有效的UTF-8文字", {qint64(LineNo)}));
    };
    const qsizetype lineField = CompactShape().lineValue;
    // An int needs at most 11 characters, sign included, so 16 are enough. No closing zero is
    // written, hence the separate size.
    char lineText[16];
    const auto lineTextSize = qsizetype(std::to_chars(lineText, lineText + sizeof lineText, LineNo).ptr - lineText);
    const QByteArrayView line(lineText, lineTextSize);
    // The usual record is kept compact, its values unpadded behind their offsets; the record file's
    // source may have split it already.
    const bool knownUtf8 = FStructFile && FStructFile->RecordsKnownUtf8();
    // The split is found by the address of the bytes. A copy that a handler left alone still
    // shares the offered bytes and may use it; a changed copy has bytes of its own and finds none,
    // so a stale split is not applied.
    const RecordSplit* split = FStructFile ? FStructFile->SplitOf(Record) : nullptr;
    // Tried from cheapest on: a split made for the same line-number place, then splitting here,
    // then the padded form for a record too large to be compact. Only the padded form fills
    // FPending.bounds.
    if (!split || split->shape.lineValue != lineField || !FStore.appendSplit(*split, line, knownUtf8)) {
        switch (FStore.appendCompact(Record, lineField, line, knownUtf8)) {
        case RecordStore::CompactResult::stored:
            break;
        case RecordStore::CompactResult::notUtf8:
            throw notUtf8();
        case RecordStore::CompactResult::tooLarge:
            if (!utf8::isValid(Record))
                throw notUtf8();
            FStore.appendPadded(Record, lineField, line, FPending.bounds);
            break;
        }
    }
    FCount = int(FStore.size());
    // The cursor rests on the first record while the fields stand for the newest one, which is
    // what lets checkLastUnique read the key of the record just stored.
    FCursor = 1;
    // The fields hold this record's values; they are taken from the stored record when first touched.
    startPending(FCount - 1);
}

void TStructRecord::startPending(qsizetype index)
{
    FPending.active = true;
    FPending.index = index;
    FPending.compactHeld = FStore.isCompact(index) && StructFileEncoding != 2;
    // A new serial makes all earlier FLoadedFrom marks out of date at once, so no field has to be
    // reset when another record becomes pending.
    ++FPending.serial;
}

void TStructRecord::loadPendingField(const TXField& f)
{
    // One field can be taken alone only from a compact record and only when it is this layout's
    // own; otherwise all are loaded. After a single load the others stay pending.
    if (!FStore.isCompact(FPending.index) || f.FIndex < 0 || size_t(f.FIndex) >= FFields.size() ||
        FFields[size_t(f.FIndex)].get() != &f) {
        loadPendingFields();
        return;
    }
    loadCompactField(*FFields[size_t(f.FIndex)], FPending.index);
    f.FLoadedFrom = FPending.serial;
}

void TStructRecord::loadPendingFields()
{
    if (!FPending.active)
        return;
    FPending.active = false;
    if (FStore.isCompact(FPending.index)) {
        // Only the fields that have not taken their value from this load yet.
        for (const auto& f : FFields)
            if (f->FLoadedFrom != FPending.serial)
                loadCompactField(*f, FPending.index);
        return;
    }
    // The bounds belong to the latest padded store, and scrolled makes only compact records
    // pending, so a padded record that gets here is the one just stored. Field i runs from bound i
    // to bound i + 1.
    const QByteArrayView rec = FStore.view(FPending.index);
    for (size_t i = 0; i < FFields.size(); ++i) {
        const quint32 b = FPending.bounds[i], e = FPending.bounds[i + 1];
        FFields[i]->assignLoaded(rec.sliced(b, e - b), 0);
    }
}

void TStructRecord::loadRecordIntoFields(qsizetype index, int encoding)
{
    FPending.active = false;
    FPending.compactHeld = false;
    const size_t n = FFields.size();
    // Declared outside the try so that the message can name the index of the field that failed.
    size_t i = 0;
    const bool compact = FStore.isCompact(index);
    if (compact && encoding != 2) {
        for (; i < n; ++i)
            loadCompactField(*FFields[i], index);
        return;
    }
    // The view may point into this copy, so it must live as long as the view. Only a compact
    // record read as ANSI needs it, because cutting by bytes wants the full padded record.
    const QByteArray expanded = compact ? FStore.record(index) : QByteArray();
    const QByteArrayView rec = compact ? QByteArrayView(expanded) : FStore.view(index);
    try {
        if (encoding == 2) {
            qsizetype pos = 0;
            for (; i < n; ++i) {
                // Fields past the end come out short or empty: lengths 4, 6 and 2 on a 7-byte
                // record take 4, 3 and 0 bytes.
                const qsizetype take = std::min<qsizetype>(FFields[i]->FLength, rec.size() - pos);
                FFields[i]->assignLoaded(AnsiCodec::decode(rec.sliced(pos, take)).toUtf8());
                pos += take;
            }
            return;
        }
        // When the store kept bounds for this record, they are used instead of the field lengths,
        // which would cut at the wrong places. Three bounds serve two fields; any further field
        // becomes empty.
        if (const std::vector<quint32>* overlong = FStore.overlongBounds(index)) {
            const std::vector<quint32>& bounds = *overlong;
            for (; i < n; ++i) {
                if (i + 1 < bounds.size())
                    FFields[i]->assignLoaded(rec.sliced(bounds[i], bounds[i + 1] - bounds[i]).toByteArray());
                else
                    FFields[i]->assignLoaded(QByteArray());
            }
            return;
        }
        if (utf8::isValid(rec)) {
            qsizetype pos = 0;
            for (; i < n; ++i) {
                const qsizetype take = utf8::prefixBytes(rec.sliced(pos), FFields[i]->FLength);
                FFields[i]->assignLoaded(rec.sliced(pos, take), 0);
                pos += take;
            }
            return;
        }
        // A record kept in another encoding: decode what can be decoded and cut by characters.
        const QString text = QString::fromUtf8(rec);
        qsizetype pos = 0;
        for (; i < n; ++i) {
            const qsizetype take = std::min<qsizetype>(FFields[i]->FLength, text.size() - pos);
            FFields[i]->assignLoaded(QStringView(text).sliced(pos, take).toUtf8());
            pos += take;
        }
    } catch (const std::exception&) {
        throw Exception(DelphiFormat(u"FetchDataToFields error: %d ", {qint64(i)}));
    }
}

void TStructRecord::typeCheckAfterStore(int encoding)
{
    try {
        loadRecordIntoFields(FCursor - 1, encoding);
        if (FCheckFieldValue)
            addMismatchLines();
    } catch (const std::exception&) {
        // The record stays stored; a failed check is not reported.
    }
}

void TStructRecord::addMismatchLines()
{
    const qint64 lineNo = FAddReference ? FieldByName(kLineNoFieldName).AsNumber() : 0;
    for (const auto& f : FFields)
        if (!f->ValueMatchDataType())
            FMisMatchList.append(QString::number(lineNo) + QStringLiteral("行") + f->DataRemark() +
                                 QStringLiteral("之欄位資料不符合所定義之型態:") + f->AsString());
}

// In the keeping mode each text is cut to the record length and added to the list. Otherwise the
// whole text replaces the previous one and the count stays 1.
void TStructRecord::storeRecordText(const QString& Record)
{
    if (FMaintainData) {
        FRecordList.append(Record.left(FRecordLength));
        FCount = int(FRecordList.size());
        FCursor = FCount;
    } else {
        FRecordData = Record;
        FCount = 1;
        FCursor = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Offers and collectors

void TStructRecord::FetchData(int LineNo, const QByteArray& CurrentRecordBytes, bool& LeakedData)
{
    // LeakedData is cleared only after the record is stored and its key accepted; a record the
    // handler refuses leaves the caller's value. A duplicate key raises after storing, so that
    // record is already in the store.
    bool accept = true;
    if (OnRecordFetchBytes)
        OnRecordFetchBytes(this, LineNo, CurrentRecordBytes, accept);
    if (!accept)
        return;
    storeRecordBytes(LineNo, CurrentRecordBytes);
    if (FFetchUniqueError && !checkLastUnique())
        throw Exception(DelphiFormat(u"第%d行資料:[%s]鍵值資料重覆", {qint64(LineNo), FPrimayFields}));
    LeakedData = false;
}

void TStructRecord::FetchData(int LineNo, const QString& CurrentRecord, bool& LeakedData)
{
    bool accept = true;
    if (OnRecordFetch)
        OnRecordFetch(this, LineNo, CurrentRecord, accept);
    if (!accept)
        return;
    storeRecordText(CurrentRecord);
    LeakedData = false;
}

void TStructRecord::AddGarbageData(int LineNo, const QByteArray& CurrentRecord)
{
    // Goes straight to storing: neither the fetch handler nor the key check is asked.
    storeRecordBytes(LineNo, CurrentRecord);
}

void TStructRecord::AddGarbageData(int /*LineNo*/, const QString& CurrentRecord)
{
    storeRecordText(CurrentRecord);
}

void TStructRecord::Clear()
{
    FStore.clear();
    FMisMatchList.clear();
    FUniqueList.clear();
    FCount = 0;
    // The pending index would point at a record that is gone. The field list itself stays, so the
    // next load can use it.
    FPending.active = false;
    FPending.compactHeld = false;
    for (const auto& f : FFields)
        f->ResetField();
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TStructRecord::requireFieldList() const
{
    if (!FActiveRecord)
        throw Exception(DelphiFormat(u"尚未開啟%s記錄資料", {FFileName}));
}

// Expects the cursor to be within 1 and the store's size; every caller checks that first. The
// handler runs after the fields are ready or pending, so it may read them.
void TStructRecord::scrolled()
{
    // A compact record is loaded as its fields are read; any other at once.
    if (FStore.isCompact(FCursor - 1) && StructFileEncoding != 2)
        startPending(FCursor - 1);
    else
        loadRecordIntoFields(FCursor - 1, StructFileEncoding);
    if (OnRecordScrollBytes)
        OnRecordScrollBytes(this, FStore.record(FCursor - 1));
}

void TStructRecord::First()
{
    requireFieldList();
    if (!FStore.isEmpty()) {
        FCursor = 1;
        scrolled();
        FEof = false;
    } else {
        FEof = true;
    }
    FBof = true;
}

void TStructRecord::Next()
{
    if (!FActiveRecord)
        return;
    const int count = int(FStore.size());
    if (count == 0) {
        FEof = true;
        FBof = true;
        return;
    }
    // Stepping past the end moves nothing: on record 3 of 3 only FEof is set, and the fields keep
    // the last record. The loops here depend on this, as they handle a record before calling Next.
    if (FCursor + 1 > count) {
        FEof = true;
    } else {
        ++FCursor;
        scrolled();
    }
    FBof = count == 1;
}

void TStructRecord::Prior()
{
    if (!FActiveRecord)
        return;
    const int count = int(FStore.size());
    if (count == 0) {
        FBof = true;
        return;
    }
    if (FCursor <= 1) {
        FBof = true;
    } else {
        // The cursor may lie beyond a store that has since shrunk: from 9 with 4 records it lands
        // on 4.
        FCursor = std::min(FCursor - 1, count);
        scrolled();
    }
    FEof = count == 1;
}

void TStructRecord::MoveTo(int RecNo)
{
    requireFieldList();
    const int count = int(FStore.size());
    if (RecNo < 1 || RecNo > count)
        return;
    FCursor = RecNo;
    scrolled();
    FEof = false;
    FBof = RecNo == 1 || count == 1;
}

void TStructRecord::Last()
{
    requireFieldList();
    const int count = int(FStore.size());
    if (count == 0) {
        FEof = true;
        FBof = true;
        return;
    }
    FCursor = count;
    scrolled();
    // Set while the cursor stands on the last record, whereas walking with Next sets it only on
    // the step after. A loop that tests FEof first would therefore skip the record after a call to
    // Last.
    FEof = true;
    FBof = false;
}

// ---------------------------------------------------------------------------------------------
// Unique keys

QByteArrayView TStructRecord::currentKey() const
{
    // The key is built in a shared buffer, so the returned view holds only until the next call.
    // Untouched fields are read from the stored record without loading them, and touched ones from
    // the field. Values are padded to their width to keep them apart: unpadded, "A" + "BC" and
    // "AB" + "C" would both give "ABC".
    QByteArray& key = FKeyScratch;
    key.resize(0);
    if (FPending.active && FStore.isCompact(FPending.index)) {
        for (int i : primaryIndexes()) {
            const TXField& f = *FFields[size_t(i)];
            if (fieldPending(f))
                FStore.appendPaddedValue(key, FPending.index, i);
            else
                key.append(f.AsString().toUtf8());
        }
        return key;
    }
    if (FPending.active) {
        const QByteArrayView rec = FStore.view(FPending.index);
        for (int i : primaryIndexes()) {
            const quint32 b = FPending.bounds[size_t(i)], e = FPending.bounds[size_t(i) + 1];
            key.append(rec.sliced(b, e - b));
        }
        return key;
    }
    for (int i : primaryIndexes())
        key.append(FFields[size_t(i)]->AsString().toUtf8());
    return key;
}

bool TStructRecord::checkLastUnique()
{
    if (FPrimaryNames.isEmpty())
        return true;
    // Keys gather over the whole load until Clear; a false result means this key was there
    // already.
    return FUniqueList.insert(currentKey());
}

bool TStructRecord::CheckUnique()
{
    FDuplicateLines.clear();
    if (FPrimaryNames.isEmpty())
        return true;
    bool unique = true;
    // A set of its own, so the check can be repeated without disturbing the keys gathered while
    // loading. Only the second and later holders of a key are listed, and the cursor ends on the
    // last record.
    KeySet seen;
    First();
    while (!FEof) {
        if (!seen.insert(currentKey())) {
            unique = false;
            FDuplicateLines.append(FAddReference ? FieldByName(kLineNoFieldName).BeautifyStr() : CurrentRecord());
        }
        Next();
    }
    return unique;
}

bool TStructRecord::CheckAllRecordUnique(QStringList& currentIds, QStringList& duplicatedIds)
{
    if (FPrimaryNames.isEmpty())
        return true;
    const QString key = QString::fromUtf8(currentKey());
    // A blank key counts as unique. The caller owns both lists, so one check can span several
    // layouts, but reporting a duplicate needs the line-number field and raises without it.
    if (DelphiTrim(key).isEmpty())
        return true;
    if (!currentIds.contains(key)) {
        currentIds.append(key);
        return true;
    }
    duplicatedIds.append(FieldByName(kLineNoFieldName).BeautifyStr());
    return false;
}

// ---------------------------------------------------------------------------------------------
// Type check

bool TStructRecord::ExistErrorDataType()
{
    FMisMatchList.clear();
    First();
    while (!FEof) {
        addMismatchLines();
        Next();
    }
    return !FMisMatchList.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Texts built from the layout

QString TStructRecord::ListAllField() const
{
    QString out;
    for (const TRecordDef& d : FFieldDefine)
        out += d.DefName + u':' + d.DefType + u':' + QString::number(d.DefLength) + u':' + d.DefRemark + u'\r';
    return out;
}

QString TStructRecord::FieldNameAndData() const
{
    QString out = QStringLiteral("Record No:") + QString::number(FCursor) + u'\r';
    for (qsizetype i = 0; i < FFieldDefine.size(); ++i) {
        const QString value = size_t(i) < FFields.size() ? FFields[size_t(i)]->AsString() : QString();
        out += FFieldDefine[i].DefName + u':' + value + u'\r';
    }
    return out;
}

QString TStructRecord::joinedFields(std::initializer_list<int> indexes) const
{
    QString out;
    for (int i : indexes) {
        if (i < 0 || i >= int(FFields.size()))
            throw Exception(DelphiFormat(u"欄位索引值%d不符合", {qint64(i)}));
        out += FFields[size_t(i)]->AsString();
    }
    return out;
}

QString TStructRecord::FieldData001() const
{
    // Needs at least 20 fields, 19 being the highest index; joinedFields raises on a shorter
    // layout. It reads the fields as they stand and moves no cursor.
    return joinedFields({3, 0, 17, 18, 8, 10, 11, 12, 13}) + blanks(3) + joinedFields({15}) + blanks(12) +
           joinedFields({6, 9, 14, 16, 19}) + blanks(87) + joinedFields({7}) + blanks(1);
}

// Calls the piece once for each byte record with the fields on that record, so it moves the
// cursor, fires scroll handlers and ends on the last record. An empty store gives an empty text.
QString TStructRecord::perRecord(const std::function<QString()>& piece)
{
    QString out;
    First();
    while (!FEof) {
        out += piece();
        Next();
    }
    return out;
}

QString TStructRecord::FieldData050()
{
    return perRecord([this] { return joinedFields({4, 5, 6}) + blanks(37); });
}

QString TStructRecord::FieldData110()
{
    return perRecord([this] {
        return joinedFields({4, 5, 6, 9, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) + blanks(1);
    });
}

QString TStructRecord::FieldData130_1() const
{
    return blanks(13) + joinedFields({3}) + blanks(174);
}

QString TStructRecord::FieldData130_2()
{
    return perRecord([this] {
        // Only the first two characters of field 6 are used, set between fixed zeros: "12345"
        // becomes "0120000".
        return joinedFields({3, 4, 5}) + u'0' + joinedFields({6}).left(2) + QStringLiteral("0000") +
               joinedFields({7, 8}) + blanks(104);
    });
}

QString TStructRecord::FieldDataAB0()
{
    return perRecord([this] {
        return joinedFields({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}) + blanks(8);
    });
}

void TStructRecord::RequestData(void* Receiver)
{
    if (OnDataRequest)
        OnDataRequest(this, Receiver, CurrentRecord());
}

void TStructRecord::Update()
{
    QString joined;
    for (const auto& f : FFields)
        joined += f->AsString();
    // Drops what lies beyond the record length. With full-width fields of 10 and 5 plus the
    // line-number field, 22 characters are cut to 15, so the line number is not written back. Only
    // the text record changes; the byte record in the store stays as it was.
    joined.truncate(FRecordLength);
    if (!FMaintainData) {
        FRecordData = joined;
    } else if (FCursor >= 1 && FCursor <= FRecordList.size()) {
        FRecordList[FCursor - 1] = joined;
    }
}

} // namespace kalbrin
