#include "records/struct_record.h"

#include "platform/ansi_codec.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "records/struct_file.h"
#include "records/utf8_text.h"

#include <QDate>
#include <QFile>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace kalbrin {

int StructFileEncoding = 1;
bool StructFileDetectDelimiter = true;
bool StructFilePipeDelimited = false;

namespace {

const QString kLineNoFieldName = QStringLiteral("FromLineNo");
constexpr qsizetype kChunkSize = qsizetype(4) << 20;
constexpr qsizetype kFirstChunkSize = qsizetype(16) << 10;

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

TXFDataType dataTypeOf(const QString& defType)
{
    if (defType == u"NUMBER")
        return dtNumber;
    if (defType == u"DATE")
        return dtDate;
    return dtString;
}

// Lines of a text file, whatever its line ends.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString blanks(int n)
{
    return QString(n, u' ');
}

// Appends the value padded on the right with blanks to length UTF-16 code units (never cut).
void appendPadded(QByteArray& out, QByteArrayView value, int length)
{
    out.append(value);
    const qsizetype units = utf8::utf16Length(value);
    if (units < length)
        out.append(length - units, ' ');
}

// The start offsets of a compact record's values: the low 15 bits, and a flag for a value that
// holds a byte above 127 (an ASCII value's length in UTF-16 code units is its length in bytes).
constexpr quint16 kOffsetMask = 0x7FFF;
constexpr quint16 kNonAsciiFlag = 0x8000;

// The end of the value that starts at pos: the next "|", or size when none is left. nonAscii
// tells whether a byte above 127 comes before it. Words of eight bytes are looked at in one step.
qsizetype valueEnd(const unsigned char* src, qsizetype pos, qsizetype size, bool& nonAscii)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHighs = 0x8080808080808080ULL;
    constexpr quint64 kBars = kOnes * '|';
    quint64 seen = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (size - pos >= 8) {
            quint64 word;
            std::memcpy(&word, src + pos, 8);
            const quint64 x = word ^ kBars;
            // The lowest high bit set marks the first "|" (bytes below it cannot set one).
            const quint64 bars = (x - kOnes) & ~x & kHighs;
            if (bars) {
                const int before = std::countr_zero(bars) / 8;
                if (before > 0)
                    seen |= word & (~quint64(0) >> (64 - 8 * before));
                nonAscii = (seen & kHighs) != 0;
                return pos + before;
            }
            seen |= word;
            pos += 8;
        }
    }
    while (pos < size && src[pos] != '|')
        seen |= src[pos++];
    nonAscii = (seen & kHighs) != 0;
    return pos;
}

quint16 readU16(const char* p)
{
    quint16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

bool IsPipeDelimitedRecord(QByteArrayView Record, bool Force)
{
    if (!StructFileDetectDelimiter && !Force)
        return StructFilePipeDelimited;
    const bool pipe = utf8::isValid(Record) && std::count(Record.begin(), Record.end(), '|') > 2;
    StructFilePipeDelimited = pipe;
    if (Force != StructFileDetectDelimiter)
        StructFileDetectDelimiter = false;
    return pipe;
}

bool IsValidRocDate(QStringView Text)
{
    for (QChar c : Text)
        if (!IsAsciiDigit(c))
            return false;
    int yearDigits = 0;
    switch (Text.size()) {
    case 8:
        yearDigits = 4;
        break;
    case 7:
        yearDigits = 3;
        break;
    case 6:
        yearDigits = 2;
        break;
    default:
        return true;
    }
    const int year = Text.left(yearDigits).toInt() + 1911;
    const int month = Text.mid(yearDigits, 2).toInt();
    const int day = Text.mid(yearDigits + 2, 2).toInt();
    return QDate::isValid(year, month, day);
}

// ---------------------------------------------------------------------------------------------
// TXField

TXField::TXField(const TRecordDef& RecordDef, TStructRecord* Owner)
    : FDataType(dataTypeOf(RecordDef.DefType)), FFieldName(RecordDef.DefName), FLength(RecordDef.DefLength),
      FOwner(Owner), FRemark(RecordDef.DefRemark)
{
    // The internal text starts as DataLen blanks; nothing reads it, so only its fill is kept.
    FData = QStringLiteral(" ");
}

void TXField::ensureLoaded() const
{
    if (FOwner && FOwner->fieldPending(*this))
        FOwner->loadPendingField(*this);
}

QByteArray TXField::AsBytes() const
{
    ensureLoaded();
    return FDataBytes;
}

QByteArrayView TXField::BytesView() const
{
    ensureLoaded();
    return FDataBytes;
}

bool TXField::IsAscii() const
{
    // A value still to be loaded from a compact record is known from the record's flag.
    if (FOwner)
        if (const std::optional<bool> known = FOwner->pendingValueIsAscii(*this))
            return *known;
    const QByteArrayView bytes = BytesView();
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void TXField::assignLoaded(QByteArrayView value, int padTo, bool ascii)
{
    const qsizetype units = padTo <= 0 ? 0 : ascii ? value.size() : utf8::utf16Length(value);
    const qsizetype size = value.size() + (units < padTo ? padTo - units : 0);
    FDataBytes.resize(size); // a buffer shared with a copy handed out earlier is left to that copy
    char* const d = FDataBytes.data();
    if (!value.isEmpty())
        std::memcpy(d, value.data(), size_t(value.size()));
    if (size > value.size())
        std::memset(d + value.size(), ' ', size_t(size - value.size()));
}

void TXField::SetAsBytes(const QByteArray& Value)
{
    ensureLoaded();
    FDataBytes = QByteArray(Value.constData(), Value.size());
}

QString TXField::AsString() const
{
    ensureLoaded();
    QString s = QString::fromUtf8(FDataBytes);
    if (s.size() < FLength)
        s.append(blanks(int(FLength - s.size())));
    return s;
}

void TXField::SetAsString(const QString& Value)
{
    ensureLoaded();
    FDataBytes = Value.toUtf8();
}

QString TXField::BeautifyStr() const
{
    ensureLoaded();
    if (FDataBytes.isEmpty())
        return {};
    return DelphiTrimRight(QString::fromUtf8(FDataBytes));
}

namespace {

// The value of a text's leading whole number after blanks and control characters: an optional
// sign, then digits; a run too long for 64 bits stops at the last digit that fits.
char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Text> qint64 leadingNumber(const Text& t)
{
    const auto unit = [&t](qsizetype i) { return unitOf(t[i]); };
    qsizetype i = 0;
    while (i < t.size() && unit(i) <= u' ')
        ++i;
    bool negative = false;
    if (i < t.size() && (unit(i) == u'-' || unit(i) == u'+')) {
        negative = unit(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < t.size() && unit(i) >= u'0' && unit(i) <= u'9'; ++i) {
        const int digit = unit(i) - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            break;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

qint64 TXField::AsNumber() const
{
    ensureLoaded();
    // ASCII bytes stand for themselves, so they are read as they are; other values as text.
    if (IsAscii())
        return leadingNumber(QByteArrayView(FDataBytes));
    return leadingNumber(AsString());
}

void TXField::SetAsNumber(qint64 Value)
{
    ensureLoaded();
    FDataBytes = QByteArray::number(Value);
}

double TXField::AsFloat() const
{
    bool ok = false;
    const double v = DelphiTrim(AsString()).toDouble(&ok);
    return ok ? v : 0.0;
}

void TXField::SetAsFloat(double Value)
{
    ensureLoaded();
    FDataBytes = QByteArray::number(Value, 'g', 15);
}

QString TXField::Text() const
{
    if (FDataType != dtNumber)
        return AsString();
    ensureLoaded();
    const QString raw = QString::fromUtf8(FDataBytes);
    const auto value = DelphiStrToInt64(raw);
    if (value && *value > 0 && raw.size() < FLength)
        return QString(FLength - raw.size(), u'0') + raw;
    return raw;
}

void TXField::FillFieldWithChar(QChar Ch)
{
    ensureLoaded();
    FData = QString(Ch);
}

void TXField::ResetField()
{
    ensureLoaded();
    FData.clear();
    FDataBytes.clear();
}

bool TXField::ValueMatchDataType() const
{
    ensureLoaded();
    const QString value = QString::fromUtf8(FDataBytes);
    if (DelphiTrim(value).isEmpty())
        return true;
    switch (FDataType) {
    case dtString:
        return true;
    case dtNumber:
        return IsAllAsciiDigits(value);
    case dtDate:
        return IsValidRocDate(value);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TStructRecord: life cycle and links

TStructRecord::TStructRecord() = default;

TStructRecord::~TStructRecord()
{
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
    if (Name != FFileName && FActiveRecord)
        ClearFieldList();
    FFileName = Name;
    if (!FFileName.isEmpty() && QFile::exists(FFileName))
        LoadFieldFile(true);
}

void TStructRecord::SetLoadDataFromDFS(bool Value)
{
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
    FPending.active = false;
    expandCompactRecords();
    FFieldDefine.clear();
    FFields.clear();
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
    if (FFileName.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        FActiveRecord = false;
        return;
    }
    const QStringList lines = splitLines(AnsiCodec::decode(file.readAll()));
    FFieldDefText = lines;
    buildFromLines(lines, true);
}

void TStructRecord::buildFromLines(const QStringList& Lines, bool fromDfs)
{
    ClearFieldList();
    FActiveRecord = false;
    FRecordLength = 0;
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
        FFieldDefine.append(def);
        FFields.push_back(std::make_unique<TXField>(def, this));
        FFields.back()->FIndex = int(FFields.size()) - 1;
    }
    FRecordLength = int(std::min<qint64>(recordLength, std::numeric_limits<int>::max()));
    // The whole field list, the line-number field included, stands before any data line is stored,
    // so a "|"-delimited data line gives its line number to that field and not to a declared one.
    if (FAddReference) {
        const TRecordDef def{kLineNoFieldName, QStringLiteral("NUMBER"), 7, QStringLiteral("原始行數")};
        FFieldDefine.append(def);
        FFields.push_back(std::make_unique<TXField>(def, this));
        FFields.back()->FIndex = int(FFields.size()) - 1;
    }
    FActiveRecord = true;
    if (dataLines.isEmpty())
        return;
    if (!fromDfs)
        StructFileDetectDelimiter = true; // the first data line decides, as the first record of a load does
    for (const auto& [no, line] : dataLines) {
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

QByteArrayView TStructRecord::storedRecord(qsizetype index) const
{
    const RecordSpan& s = FRecordBytesList[size_t(index)];
    return QByteArrayView(FChunks[s.chunk].get() + s.offset, s.length);
}

char* TStructRecord::reserveStored(qsizetype size)
{
    if (FChunks.empty() || FChunkUsed + size > FChunkSizes.back()) {
        // Chunks grow from small (most layouts hold a few records) to kChunkSize.
        const qsizetype next = FChunkSizes.empty() ? kFirstChunkSize : std::min(kChunkSize, FChunkSizes.back() * 2);
        const qsizetype chunk = std::max(next, size);
        FChunks.push_back(allocateBigBlock(size_t(chunk)));
        FChunkSizes.push_back(chunk);
        FChunkUsed = 0;
    }
    return FChunks.back().get() + FChunkUsed;
}

void TStructRecord::commitStored(qsizetype size, quint32 compactValues)
{
    FRecordBytesList.push_back(
        RecordSpan{quint32(FChunks.size() - 1), quint32(FChunkUsed), quint32(size), compactValues});
    FChunkUsed += size;
}

QByteArrayView TStructRecord::compactValue(qsizetype index, qsizetype value) const
{
    const RecordSpan& s = FRecordBytesList[size_t(index)];
    if (value < 0 || value >= qsizetype(s.compactValues))
        return {};
    const char* const base = FChunks[s.chunk].get() + s.offset;
    const char* const values = base + 2 * (qsizetype(s.compactValues) + 1);
    const quint16 b = readU16(base + 2 * value) & kOffsetMask, e = readU16(base + 2 * (value + 1)) & kOffsetMask;
    return QByteArrayView(values + b, e - b);
}

bool TStructRecord::compactValueIsAscii(qsizetype index, qsizetype value) const
{
    const RecordSpan& s = FRecordBytesList[size_t(index)];
    if (value < 0 || value >= qsizetype(s.compactValues))
        return true;
    return (readU16(FChunks[s.chunk].get() + s.offset + 2 * value) & kNonAsciiFlag) == 0;
}

void TStructRecord::loadCompactField(TXField& f, qsizetype index) const
{
    const RecordSpan& s = FRecordBytesList[size_t(index)];
    const qsizetype n = s.compactValues, i = f.FIndex;
    if (i < 0 || i >= n) {
        f.assignLoaded(QByteArrayView(), f.FLength, true);
        return;
    }
    const char* const base = FChunks[s.chunk].get() + s.offset;
    const quint16 b = readU16(base + 2 * i), e = readU16(base + 2 * (i + 1)) & kOffsetMask;
    const char* const values = base + 2 * (n + 1);
    f.assignLoaded(QByteArrayView(values + (b & kOffsetMask), values + e), f.FLength, (b & kNonAsciiFlag) == 0);
}

std::optional<bool> TStructRecord::pendingValueIsAscii(const TXField& f) const
{
    if (!fieldPending(f) || !isCompact(FPending.index) || f.FIndex < 0 || size_t(f.FIndex) >= FFields.size() ||
        FFields[size_t(f.FIndex)].get() != &f)
        return std::nullopt;
    return compactValueIsAscii(FPending.index, f.FIndex);
}

QByteArray TStructRecord::recordBytes(qsizetype index) const
{
    if (!isCompact(index))
        return storedRecord(index).toByteArray();
    const qsizetype n = FRecordBytesList[size_t(index)].compactValues;
    QByteArray out;
    out.reserve(FRecordLength + 16);
    for (qsizetype i = 0; i < n; ++i)
        appendPadded(out, compactValue(index, i), size_t(i) < FFields.size() ? FFields[size_t(i)]->FLength : 0);
    return out;
}

void TStructRecord::expandCompactRecords()
{
    // Compact records are padded by the field lengths; before the fields go, they become plain text.
    if (std::none_of(FRecordBytesList.begin(), FRecordBytesList.end(),
                     [](const RecordSpan& s) { return s.compactValues != 0; }))
        return;
    std::vector<QByteArray> texts;
    texts.reserve(FRecordBytesList.size());
    for (qsizetype i = 0; i < qsizetype(FRecordBytesList.size()); ++i)
        texts.push_back(recordBytes(i));
    const auto overlong = FOverlongBounds;
    dropStoredRecords();
    for (const QByteArray& t : texts)
        appendStoredRecord(t);
    FOverlongBounds = overlong;
}

void TStructRecord::appendStoredRecord(QByteArrayView bytes)
{
    char* dst = reserveStored(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(dst, bytes.data(), size_t(bytes.size()));
    commitStored(bytes.size());
}

void TStructRecord::dropStoredRecords()
{
    FChunks.clear();
    FChunkSizes.clear();
    FChunkUsed = 0;
    FRecordBytesList.clear();
    FRecordBytesList.shrink_to_fit();
    FOverlongBounds.clear();
}

QByteArray TStructRecord::CurrentRecordBytes() const
{
    if (!FActiveRecord || FCursor < 1 || FCursor > qsizetype(FRecordBytesList.size()))
        return {};
    return recordBytes(FCursor - 1);
}

QString TStructRecord::CurrentRecord() const
{
    if (!FMaintainData)
        return FRecordData;
    if (FCursor < 1 || FCursor > FRecordList.size())
        return {};
    return FRecordList[FCursor - 1];
}

void TStructRecord::storeRecordBytes(int LineNo, QByteArray Record)
{
    if (OnRecordBeforeAddRecord)
        OnRecordBeforeAddRecord(this, Record);
    if (StructFileEncoding == 2) {
        appendStoredRecord(QByteArrayView(Record).first(std::clamp<qsizetype>(FRecordLength, 0, Record.size())));
        FCount = int(FRecordBytesList.size());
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
    appendStoredRecord(QByteArrayView(Record).first(utf8::prefixBytes(Record, FRecordLength)));
    FCount = int(FRecordBytesList.size());
    FCursor = FMaintainData ? FCount : 1;
    typeCheckAfterStore(1);
}

void TStructRecord::storePipeDelimited(int LineNo, QByteArrayView Record)
{
    const auto notUtf8 = [LineNo] {
        return Exception(DelphiFormat(u"第%d行資料不是有效的UTF-8文字", {qint64(LineNo)}));
    };
    const qsizetype n = qsizetype(FFields.size());
    const qsizetype lineField = FAddReference ? n - 1 : -1;
    char lineText[16];
    const int lineTextSize = int(std::to_chars(lineText, lineText + sizeof lineText, LineNo).ptr - lineText);
    const auto* const src = reinterpret_cast<const unsigned char*>(Record.data());
    const qsizetype size = Record.size();
    if (n > 0 && n < 0x8000 && size + lineTextSize <= kOffsetMask) {
        // The usual record: kept compact, its values unpadded behind their offsets.
        const qsizetype header = 2 * (n + 1);
        char* const dst = reserveStored(header + size + lineTextSize);
        char* const values = dst + header;
        qsizetype out = 0;
        qsizetype pos = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const quint16 start = quint16(out);
            std::memcpy(dst + 2 * i, &start, 2);
            if (i == lineField) {
                std::memcpy(values + out, lineText, size_t(lineTextSize));
                out += lineTextSize;
            } else if (pos <= size) {
                bool nonAscii = false;
                const qsizetype end = valueEnd(src, pos, size, nonAscii);
                // "|" is never part of a multi-byte character, so the record decodes when every
                // value between the bars does; only values with such characters need a look.
                if (nonAscii && !utf8::isValid(Record.sliced(pos, end - pos)))
                    throw notUtf8();
                if (nonAscii) {
                    const quint16 flagged = start | kNonAsciiFlag;
                    std::memcpy(dst + 2 * i, &flagged, 2);
                }
                if (end > pos)
                    std::memcpy(values + out, src + pos, size_t(end - pos));
                out += end - pos;
                pos = end + 1;
            }
        }
        if (pos < size && !utf8::isValid(Record.sliced(pos))) // the values beyond the last field
            throw notUtf8();
        const quint16 end = quint16(out);
        std::memcpy(dst + 2 * n, &end, 2);
        commitStored(header + out, quint32(n));
        FCount = int(FRecordBytesList.size());
        FCursor = 1;
        startPending(FCount - 1);
        return;
    }
    if (!utf8::isValid(Record))
        throw notUtf8();
    qint64 padTotal = 0;
    for (const auto& f : FFields)
        padTotal += f->FLength;
    char* const dst = reserveStored(Record.size() + qsizetype(padTotal) + lineTextSize);
    std::vector<quint32>& bounds = FPending.bounds;
    bounds.resize(size_t(n) + 1);
    qsizetype out = 0;
    qsizetype pos = 0; // next unread byte; beyond the end once no "|" is left
    bool overlong = false;
    for (qsizetype i = 0; i < n; ++i) {
        bounds[size_t(i)] = quint32(out);
        qsizetype units = 0;
        if (i == lineField) {
            std::memcpy(dst + out, lineText, size_t(lineTextSize));
            out += lineTextSize;
            units = lineTextSize;
        } else if (pos <= size) {
            // Copy the value up to the next "|", counting its UTF-16 code units on the way.
            qsizetype p = pos;
            while (p < size && src[p] != '|') {
                const unsigned char b = src[p];
                units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
                ++p;
            }
            if (p > pos)
                std::memcpy(dst + out, src + pos, size_t(p - pos));
            out += p - pos;
            pos = p + 1; // past the "|", or past the end when there was none
        }
        const int length = FFields[size_t(i)]->FLength;
        if (units < length) {
            std::memset(dst + out, ' ', size_t(length - units));
            out += length - units;
        } else if (units > length) {
            overlong = true;
        }
    }
    bounds[size_t(n)] = quint32(out);
    commitStored(out);
    const qsizetype index = qsizetype(FRecordBytesList.size()) - 1;
    if (overlong)
        FOverlongBounds.insert(index, bounds);
    FCount = int(FRecordBytesList.size());
    FCursor = 1;
    // The fields hold this record's values; they are taken from the stored text when first touched.
    startPending(index);
}

void TStructRecord::startPending(qsizetype index)
{
    FPending.active = true;
    FPending.index = index;
    ++FPending.serial;
}

void TStructRecord::loadPendingField(const TXField& f)
{
    if (!isCompact(FPending.index) || f.FIndex < 0 || size_t(f.FIndex) >= FFields.size() ||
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
    if (isCompact(FPending.index)) {
        // Only the fields that have not taken their value from this load yet.
        for (const auto& f : FFields)
            if (f->FLoadedFrom != FPending.serial)
                loadCompactField(*f, FPending.index);
        return;
    }
    const QByteArrayView rec = storedRecord(FPending.index);
    for (size_t i = 0; i < FFields.size(); ++i) {
        const quint32 b = FPending.bounds[i], e = FPending.bounds[i + 1];
        FFields[i]->assignLoaded(rec.sliced(b, e - b), 0);
    }
}

void TStructRecord::loadRecordIntoFields(qsizetype index, int encoding)
{
    FPending.active = false;
    const size_t n = FFields.size();
    size_t i = 0;
    const bool compact = isCompact(index);
    if (compact && encoding != 2) {
        for (; i < n; ++i)
            loadCompactField(*FFields[i], index);
        return;
    }
    const QByteArray expanded = compact ? recordBytes(index) : QByteArray();
    const QByteArrayView rec = compact ? QByteArrayView(expanded) : storedRecord(index);
    try {
        if (encoding == 2) {
            qsizetype pos = 0;
            for (; i < n; ++i) {
                const qsizetype take = std::min<qsizetype>(FFields[i]->FLength, rec.size() - pos);
                FFields[i]->assignLoaded(AnsiCodec::decode(rec.sliced(pos, take)).toUtf8());
                pos += take;
            }
            return;
        }
        if (const auto it = FOverlongBounds.constFind(index); it != FOverlongBounds.constEnd()) {
            const std::vector<quint32>& bounds = *it;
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
    storeRecordBytes(LineNo, CurrentRecord);
}

void TStructRecord::AddGarbageData(int /*LineNo*/, const QString& CurrentRecord)
{
    storeRecordText(CurrentRecord);
}

void TStructRecord::Clear()
{
    dropStoredRecords();
    FMisMatchList.clear();
    FUniqueList.clear();
    FCount = 0;
    FPending.active = false;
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

void TStructRecord::scrolled()
{
    // A compact record is loaded as its fields are read; any other at once.
    if (isCompact(FCursor - 1) && StructFileEncoding != 2)
        startPending(FCursor - 1);
    else
        loadRecordIntoFields(FCursor - 1, StructFileEncoding);
    if (OnRecordScrollBytes)
        OnRecordScrollBytes(this, recordBytes(FCursor - 1));
}

void TStructRecord::First()
{
    requireFieldList();
    if (!FRecordBytesList.empty()) {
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
    const int count = int(FRecordBytesList.size());
    if (count == 0) {
        FEof = true;
        FBof = true;
        return;
    }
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
    const int count = int(FRecordBytesList.size());
    if (count == 0) {
        FBof = true;
        return;
    }
    if (FCursor <= 1) {
        FBof = true;
    } else {
        FCursor = std::min(FCursor - 1, count);
        scrolled();
    }
    FEof = count == 1;
}

void TStructRecord::Last()
{
    requireFieldList();
    const int count = int(FRecordBytesList.size());
    if (count == 0) {
        FEof = true;
        FBof = true;
        return;
    }
    FCursor = count;
    scrolled();
    FEof = true;
    FBof = false;
}

// ---------------------------------------------------------------------------------------------
// Unique keys

QByteArrayView TStructRecord::currentKey() const
{
    QByteArray& key = FKeyScratch;
    key.resize(0);
    if (FPending.active && isCompact(FPending.index)) {
        for (int i : primaryIndexes()) {
            const TXField& f = *FFields[size_t(i)];
            if (fieldPending(f))
                appendPadded(key, compactValue(FPending.index, i), f.FLength);
            else
                key.append(f.AsString().toUtf8());
        }
        return key;
    }
    if (FPending.active) {
        const QByteArrayView rec = storedRecord(FPending.index);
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
    return FUniqueList.insert(currentKey());
}

bool TStructRecord::CheckUnique()
{
    FDuplicateLines.clear();
    if (FPrimaryNames.isEmpty())
        return true;
    bool unique = true;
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
    return joinedFields({3, 0, 17, 18, 8, 10, 11, 12, 13}) + blanks(3) + joinedFields({15}) + blanks(12) +
           joinedFields({6, 9, 14, 16, 19}) + blanks(87) + joinedFields({7}) + blanks(1);
}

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
    joined.truncate(FRecordLength);
    if (!FMaintainData) {
        FRecordData = joined;
    } else if (FCursor >= 1 && FCursor <= FRecordList.size()) {
        FRecordList[FCursor - 1] = joined;
    }
}

} // namespace kalbrin
