/*
 * Holds one field's value as UTF-8 bytes and converts it to and from text and numbers. The owning
 * record can postpone filling a field: readers go through ensureLoaded(), which has the owner
 * deliver a value still pending, and setters go through beforeSet(), which also tells the owner
 * that the value is being replaced. Each conversion starts from the bytes again, so no second form
 * of the value has to be kept in step.
 */
#include "records/struct_field.h"

#include "platform/delphi_text.h"
#include "records/struct_record.h"
#include "records/utf8_text.h"

#include <QDate>

#include <cstring>
#include <limits>

namespace kalbrin {

namespace {

TXFDataType dataTypeOf(const QString& defType)
{
    if (defType == u"NUMBER")
        return dtNumber;
    if (defType == u"DATE")
        return dtDate;
    return dtString;
}

} // namespace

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
    // ROC years count from 1911: 1130229 splits into 113, 02 and 29 and is checked as 29 February
    // 2024, which exists, while 990230 becomes 30 February 2010 and fails.
    const int year = Text.left(yearDigits).toInt() + 1911;
    const int month = Text.mid(yearDigits, 2).toInt();
    const int day = Text.mid(yearDigits + 2, 2).toInt();
    return QDate::isValid(year, month, day);
}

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

void TXField::beforeSet()
{
    // A pending load is settled before the new value goes in, so that it is not laid over that
    // value later.
    ensureLoaded();
    if (FOwner)
        FOwner->fieldValueSet();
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
    // A value still to be loaded from a compact record is looked at where it is stored.
    if (FOwner)
        if (const std::optional<bool> known = FOwner->pendingValueIsAscii(*this))
            return *known;
    return utf8::isAscii(BytesView());
}

void TXField::assignLoaded(QByteArrayView value, int padTo, bool ascii)
{
    // Padding is counted in UTF-16 units but added as bytes: one three-byte character and one
    // letter make 4 bytes and 2 units, so padTo 5 adds 3 blanks and gives 7 bytes.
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
    beforeSet();
    // Built from pointer and size, the array copies the bytes instead of sharing the caller's
    // storage.
    FDataBytes = QByteArray(Value.constData(), Value.size());
}

QString TXField::AsString() const
{
    ensureLoaded();
    QString s = QString::fromUtf8(FDataBytes);
    if (s.size() < FLength)
        s.append(QString(FLength - s.size(), u' '));
    return s;
}

void TXField::SetAsString(const QString& Value)
{
    beforeSet();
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
    // Going through unsigned char keeps a byte above 127 in 128..255, where it is neither a blank
    // nor a digit.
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
        // Tests before multiplying, so the sum cannot overflow: after 922337203685477580 a 7 still
        // fits and gives the 64-bit maximum, but for an 8 the bound falls to 922337203685477579
        // and the loop stops.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            break;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

qint64 LeadingNumber(QByteArrayView bytes)
{
    return leadingNumber(bytes);
}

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
    beforeSet();
    FDataBytes = QByteArray::number(Value);
}

double TXField::AsFloat() const
{
    bool ok = false;
    // The whole trimmed text must be a number: 12x gives 0.0 here, while AsNumber() reads 12 from
    // it.
    const double v = DelphiTrim(AsString()).toDouble(&ok);
    return ok ? v : 0.0;
}

void TXField::SetAsFloat(double Value)
{
    beforeSet();
    // Fifteen significant digits drop the binary rounding noise: the sum of 0.1 and 0.2 is stored
    // as 0.3.
    FDataBytes = QByteArray::number(Value, 'g', 15);
}

QString TXField::Text() const
{
    if (FDataType != dtNumber)
        return AsString();
    ensureLoaded();
    const QString raw = QString::fromUtf8(FDataBytes);
    const auto value = DelphiStrToInt64(raw);
    // With DataLen 5 the value 42 becomes 00042; zero, negative and non-numeric values stay as
    // they are.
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
    beforeSet();
    FData.clear();
    FDataBytes.clear();
}

bool TXField::ValueMatchDataType() const
{
    ensureLoaded();
    const QString value = QString::fromUtf8(FDataBytes);
    // A blank value passes for every type, so an unfilled field is no mismatch.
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

} // namespace kalbrin
