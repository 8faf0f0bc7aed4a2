/*
 * Reads and writes the fields of fixed-width records as typed values. The definitions give width,
 * alignment, fill character and type, and their start positions are the running sum of the widths.
 * A read cuts the field's text out of the record, strips the fill and converts the rest; a write
 * formats the value, then rebuilds the whole record from all its fields. The typed getters and
 * setters go through AsString and SetAsString, so the sign and hidden-dot rules live in those two.
 * ParsingRecordMode decides where a field's text is kept: at 0 in the owner's record, otherwise in
 * the field itself until PreparePlainText joins the fields.
 */
#include "records/parsing_fields.h"

#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/text_files.h"
#include "platform/ui.h"
#include "records/data_parsing.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kalbrin {

namespace {

// Indexed by the numeric field type, so the order is part of the meaning. The 30 entries match the
// bounds written out in FieldTypeName and FieldTypeFromName; a change of length has to reach both.
const char* const TypeNames[] = {"Unknown",    "String",     "Smallint", "Integer",     "Word",      "Boolean",
                                 "Float",      "Currency",   "BCD",      "Date",        "Time",      "DateTime",
                                 "Bytes",      "VarBytes",   "AutoInc",  "Blob",        "Memo",      "Graphic",
                                 "FmtMemo",    "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor",    "FixedChar",
                                 "WideString", "Largeint",   "ADT",      "Array",       "Reference", "DataSet"};

// The types a definition may be given through SetFieldType. The name table knows more types than
// this, so a type that has a name can still be refused.
bool accepted(int type)
{
    switch (type) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftWideString:
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

// Width of a text with every character above U+00FF counted twice.
qsizetype displayWidth(QStringView text)
{
    // Counts UTF-16 units, so a surrogate pair adds 4.
    qsizetype width = 0;
    for (QChar c : text)
        width += c.unicode() > 0xFF ? 2 : 1;
    return width;
}

// Sign in the last digit: 0..9 stored as "!", "J".."R".
const char16_t SignLetters[] = u"!JKLMNOPQR";

// Moves a leading minus into the last digit: "-123" becomes "12L" and "-120" becomes "12!". Text
// without a minus comes back unchanged, so positive numbers keep a plain last digit. AsString
// reverses this through the same letter table.
QString applySignRule(QString text)
{
    if (!text.startsWith(u'-'))
        return text;
    text.remove(0, 1);
    if (!text.isEmpty() && IsAsciiDigit(text.back()))
        text.back() = QChar(SignLetters[text.back().unicode() - u'0']);
    return text;
}

// SetAsDateTime writes this form and AsDateTime tries it first, so a value written by one is read
// back by the other.
const QString DateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

} // namespace

// Gives an empty string for a number outside the table.
QString FieldTypeName(int type)
{
    if (type < 0 || type > 29)
        return {};
    return QString::fromLatin1(TypeNames[type]);
}

// The match is exact, case included; -1 means no such name.
int FieldTypeFromName(const QString& name)
{
    for (int i = 0; i < 30; ++i)
        if (name == QLatin1String(TypeNames[i]))
            return i;
    return -1;
}

bool IsIntegerFieldType(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint;
}

bool IsDecimalFieldType(TFieldType type)
{
    return type == ftFloat || type == ftCurrency;
}

// Parses into an integer count of ten-thousandths, so no binary fraction is involved: "12.34567"
// gives whole 12, fraction 3456 and a round-up, hence 123457. Either side of the dot may be empty
// (".5" is 5000), but at least one digit is required. A second dot, an exponent or any other
// character gives nullopt.
std::optional<TCurrency> TextToCurrency(QStringView text)
{
    text = DelphiTrimView(text);
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    qint64 whole = 0;
    qint64 fraction = 0;
    int digits = 0;
    int decimals = 0;
    bool roundUp = false;
    bool dot = false;
    for (QChar c : text) {
        if (c == u'.' && !dot) {
            dot = true;
            continue;
        }
        if (!IsAsciiDigit(c))
            return std::nullopt;
        const int d = c.unicode() - u'0';
        ++digits;
        if (!dot) {
            // Checked before the multiplication so that nothing overflows. The largest whole part
            // that gets through is 922337203685469; times 10000, plus a fraction of at most 9999
            // and the rounding unit, it still fits in 64 bits.
            if (whole > 92233720368546LL)
                return std::nullopt;
            whole = whole * 10 + d;
        } else if (decimals < 4) {
            fraction = fraction * 10 + d;
            ++decimals;
        } else if (decimals == 4) {
            // The fifth decimal alone decides the rounding. Counting it moves decimals to 5, so
            // later digits are still checked for being digits but change nothing.
            roundUp = d >= 5;
            ++decimals;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // Scales a short fraction up to four places: for "1.5" the fraction 5 becomes 5000.
    for (int i = std::min(decimals, 4); i < 4; ++i)
        fraction *= 10;
    // The rounding unit may carry into the whole part: "0.99995" gives 9999 + 1, which is 1.0000.
    // The sign is applied afterwards, so halves round away from zero on both sides.
    TCurrency value = whole * 10000 + fraction + (roundUp ? 1 : 0);
    return negative ? -value : value;
}

// Writes the shortest exact text: 123400 becomes "12.34" and 120000 becomes "12". TextToCurrency
// reads the same format.
QString CurrencyToText(TCurrency value)
{
    const bool negative = value < 0;
    // Negating as unsigned keeps the lowest 64-bit value correct; its positive counterpart does
    // not fit in the signed type.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString text = QString::number(magnitude / 10000);
    quint64 fraction = magnitude % 10000;
    if (fraction) {
        // The zeros in front must be there before the trailing ones go: a remainder of 50 is
        // "0050", then "005", and so reads as .005 and not .5.
        QString f = QStringLiteral("%1").arg(fraction, 4, 10, QChar(u'0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        text += u'.' + f;
    }
    return negative ? u'-' + text : text;
}

namespace {

// The conversions that let a currency Value read as the amount it holds.
QVariant currencyVariant(TCurrency amount)
{
    // A static local is initialised once, even with several threads, so the converters are
    // registered a single time and before the first currency variant is handed out.
    static const bool registered = [] {
        QMetaType::registerConverter<TCurrencyValue, double>(
            [](const TCurrencyValue& v) { return v.Amount / 10000.0; });
        QMetaType::registerConverter<TCurrencyValue, QString>(
            [](const TCurrencyValue& v) { return CurrencyToText(v.Amount); });
        return true;
    }();
    (void)registered;
    return QVariant::fromValue(TCurrencyValue{amount});
}

// The amount a variant holds: exact for a currency Value, a text read as an amount, a number
// rounded to four decimals; 0 for what holds no amount.
TCurrency currencyOf(const QVariant& value)
{
    // Tested ahead of the switch so the stored amount is taken as it is, without passing through
    // double.
    if (value.metaType() == QMetaType::fromType<TCurrencyValue>())
        return value.value<TCurrencyValue>().Amount;
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return TextToCurrency(value.toString()).value_or(0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qint64 whole = value.toLongLong();
        // The largest whole number that can still be multiplied by 10000; beyond it, on either
        // side, the result is 0.
        const qint64 limit = std::numeric_limits<TCurrency>::max() / 10000;
        return whole > limit || whole < -limit ? 0 : whole * 10000;
    }
    default:
        break;
    }
    bool ok = false;
    const double number = value.toDouble(&ok) * 10000.0;
    // llround needs a result that fits in 64 bits. The bound 9.2e18 lies a little below that
    // limit, and NaN and infinity are turned away first.
    if (!ok || !std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return std::llround(number);
}

} // namespace

// Brings a value to the definition's width: with size 5, fill '0' and right alignment, "42"
// becomes "00042". A value that is already too wide is returned uncut, so limiting the length is
// up to the caller.
QString PadToDefinition(const TParsingFieldDef& Def, const QString& Value)
{
    // Padding counts the units the record's positions count: code-page bytes in narrow byte mode
    // (a character above U+00FF is two), characters in text-list mode and in wide byte mode.
    const TCustomInfoParsing* owner = Def.Collection() ? Def.Collection()->Owner() : nullptr;
    // A definition without a collection or owner counts as narrow here.
    const bool codePageBytes = ParsingRecordMode == 0 && !(owner && owner->WideCharFormat());
    const auto width = [codePageBytes](const QString& text) {
        return codePageBytes ? displayWidth(text) : text.size();
    };
    const qsizetype size = Def.Size();
    // Handled before the mode is looked at, so right-aligned values are trimmed and filled with
    // FillChar in text-list mode too.
    if (Def.Alignment == paRight) {
        const QString trimmed = DelphiTrim(Value);
        const qsizetype missing = size - width(trimmed);
        return missing > 0 ? QString(missing, Def.FillChar) + trimmed : trimmed;
    }
    if (ParsingRecordMode != 0) {
        // Text-list mode pads with blanks whatever the fill character, and never trims.
        return Value.size() < size ? Value + QString(size - Value.size(), u' ') : Value;
    }
    const QString trimmed = DelphiTrim(Value);
    // In narrow mode a text such as "是A" has width 3, so a field of size 6 gets three fill
    // characters, not four.
    const qsizetype missing = size - width(trimmed);
    return missing > 0 ? trimmed + QString(missing, Def.FillChar) : trimmed;
}

// --- TParsingFieldDef

TParsingFieldDef::TParsingFieldDef(TParsingFieldDefs* Collection) : FCollection(Collection) {}

// Searches the collection on each call, so the result follows the current order. Needs a non-null
// collection.
int TParsingFieldDef::Index() const
{
    return FCollection->IndexOf(this);
}

// With an empty label the result starts with the dash.
QString TParsingFieldDef::GetDisplayName() const
{
    return DelphiTrim(DisplayLabel) + u'-' + FieldName;
}

// Takes a plain int and checks it before the cast. A refused type shows the message box and leaves
// the earlier type in place; the caller gets no other sign of it.
void TParsingFieldDef::SetFieldType(int Value)
{
    if (!accepted(Value)) {
        ui().messageBox(Ui::Icon::Error, QStringLiteral("Error"),
                        QStringLiteral("您僅可於TParsingFieldDef中定義欄位型態為ftString, ftWideString, ftBoolean, "
                                       "ftCurrency, ftDate, ftTime, ftDateTime, ftFloat, ftWord, ftSmallint, "
                                       "ftInteger, ftLargeInt."),
                        Ui::Ok);
        return;
    }
    FFieldType = static_cast<TFieldType>(Value);
}

void TParsingFieldDef::SetSize(int Value)
{
    // A negative width describes no slice; the definition keeps its width.
    if (Value < 0 || Value == FSize)
        return;
    FSize = Value;
    // The fields behind this one start at a new position now. An unchanged size returned earlier,
    // so the owner is not notified for nothing.
    FCollection->Update();
}

// Compiles into a local matcher and moves it in afterwards, so an exception from Compile would
// leave the old pattern and matcher together. An empty pattern does not reset the matcher;
// IsRegExMatch tests the pattern first and does not reach it.
void TParsingFieldDef::SetMatchPattern(const QString& Value)
{
    if (Value == FMatchPattern)
        return;
    if (!Value.isEmpty()) {
        TRegexMatcher matcher;
        matcher.Compile(Value);
        FMatcher = std::move(matcher);
    }
    FMatchPattern = Value;
}

// --- TParsingFieldDefs

TParsingFieldDef* TParsingFieldDefs::Items(int Index) const
{
    // An index out of range throws here, whereas TParsingFields::Fields returns null for one.
    if (Index < 0 || Index >= Count())
        throw ListIndexError(Index);
    return FItems[static_cast<size_t>(Index)].get();
}

// Adds a definition under a provisional name made from the record format name and the count before
// the insertion, so the first one ends in "_0". The returned pointer stays valid while the list
// grows, because the vector holds owning pointers; Clear and Assign end its life.
TParsingFieldDef* TParsingFieldDefs::AddItem()
{
    auto def = std::make_unique<TParsingFieldDef>(this);
    def->FieldName = FOwner->RecordFormatName() + u'_' + QString::number(Count());
    FItems.push_back(std::move(def));
    Update();
    return FItems.back().get();
}

// The definition joins the list before its properties are set. If the type or the size is refused,
// the definition stays in the list with the value it was created with.
TParsingFieldDef* TParsingFieldDefs::Add(TParsingAlignment AAlignment, int AFieldType, QChar AFillChar,
                                         bool AAutoFilterFillChar, const QString& AFieldName, int ASize,
                                         const QString& ADisplayLabel)
{
    TParsingFieldDef* def = AddItem();
    def->Alignment = AAlignment;
    def->SetFieldType(AFieldType);
    def->FillChar = AFillChar;
    def->AutoFilterFillChar = AAutoFilterFillChar;
    def->FieldName = AFieldName;
    def->SetSize(ASize);
    def->DisplayLabel = ADisplayLabel;
    return def;
}

// Destroys the definitions. Fields refer to them by plain pointer, so a field built on the old
// list must not be used afterwards.
void TParsingFieldDefs::Clear()
{
    FItems.clear();
    Update();
}

void TParsingFieldDefs::Assign(const TParsingFieldDefs& Source)
{
    // Without this test the next step would destroy the very items about to be copied.
    if (&Source == this)
        return;
    FItems.clear();
    for (const auto& from : Source.FItems) {
        auto def = std::make_unique<TParsingFieldDef>(this);
        def->Alignment = from->Alignment;
        def->FillChar = from->FillChar;
        def->AutoFilterFillChar = from->AutoFilterFillChar;
        def->FieldName = from->FieldName;
        def->Percision = from->Percision;
        def->SignBit = from->SignBit;
        def->HideDot = from->HideDot;
        def->DisplayLabel = from->DisplayLabel;
        def->OnReadPlainText = from->OnReadPlainText;
        def->OnWritePlainText = from->OnWritePlainText;
        // Type and size are copied straight into the members: the source's type needs no second
        // check, and positions are computed once by the Update at the end rather than after every
        // size.
        def->FFieldType = from->FFieldType;
        def->FSize = from->FSize;
        // Goes through the setter so that the copy compiles a matcher of its own.
        def->SetMatchPattern(from->FMatchPattern);
        FItems.push_back(std::move(def));
    }
    Update();
}

// Compares addresses, so two definitions with equal contents are still told apart; -1 when the
// pointer is not in the list.
int TParsingFieldDefs::IndexOf(const TParsingFieldDef* Def) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Def)
            return static_cast<int>(i);
    return -1;
}

// Recomputes every start position from the widths, then tells the owner. Widths 3, 5 and 2 give
// starts 0, 3 and 8. Any change to the list or to a width has to end here.
void TParsingFieldDefs::Update()
{
    qint64 start = 0;
    for (auto& def : FItems) {
        // The sum runs in 64 bits and is capped when stored, so very large widths cannot wrap
        // round to a negative position.
        def->FStartPos = static_cast<int>(std::min<qint64>(start, std::numeric_limits<int>::max()));
        start += def->FSize;
    }
    FOwner->DefinitionsChanged();
}

// The column numbers are the case numbers in CellText; a column added or moved must change in
// both.
QString TParsingFieldDefs::ColumnTitle(int Column)
{
    static const char16_t* const titles[] = {u"欄位名稱", u"大小", u"位置", u"欄位型態", u"對齊",
                                             u"填充",     u"標籤", u"小數", u"負號文字", u"隱藏小數點"};
    if (Column < 0 || Column > 9)
        return {};
    return QString::fromUtf16(titles[Column]);
}

QString TParsingFieldDefs::CellText(int Column, int Index) const
{
    if (Index < 0 || Index >= Count())
        return {};
    const TParsingFieldDef& d = *FItems[static_cast<size_t>(Index)];
    auto boolText = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    switch (Column) {
    case 0:
        return d.FieldName;
    case 1:
        return QString::number(d.Size());
    case 2:
        if (d.Size() == 0)
            return QStringLiteral("---");
        // Shows the first and last position, both zero-based and inclusive: start 3 with size 5
        // gives "3-7". The end is computed in 64 bits because the start may already be at the int
        // limit.
        return QString::number(d.StartPos()) + u'-' + QString::number(qint64(d.StartPos()) + d.Size() - 1);
    case 3:
        return FieldTypeName(d.FieldType());
    case 4:
        return d.Alignment == paRight ? QStringLiteral("Right") : QStringLiteral("Left");
    case 5:
        // Visible ASCII is shown as itself and anything else by its code, so a blank appears as
        // "#32".
        if (d.FillChar.unicode() > u' ' && d.FillChar.unicode() <= u'~')
            return QString(d.FillChar);
        return u'#' + QString::number(d.FillChar.unicode());
    case 6:
        return d.DisplayLabel;
    case 7:
        // A negative value means that the number of decimals is not limited; SetAsString then
        // writes only as many as the amount needs.
        return d.Percision < 0 ? QStringLiteral("不限") : QString::number(d.Percision);
    case 8:
        return boolText(d.SignBit);
    case 9:
        return boolText(d.HideDot);
    default:
        return {};
    }
}

// --- TParsingField

TParsingField::TParsingField(TCustomInfoParsing* Owner, TParsingFieldDef* FieldDef) : FOwner(Owner), FFieldDef(FieldDef)
{
}

// Sets the field to its fill character over the full width. In mode 0 this rewrites the owner's
// record as well.
void TParsingField::Clear()
{
    const QString fill(FFieldDef->Size(), FFieldDef->FillChar);
    if (ParsingRecordMode != 0)
        FText = fill;
    else
        SetPlainText(fill);
}

// Takes the text from one of three places: the field's own text in text-list mode, a slice by
// characters for a pure text file, or a slice of the raw bytes that is decoded afterwards. Cutting
// before decoding matters because positions count bytes or two-byte units, which need not agree
// with character positions in the decoded record.
QString TParsingField::PlainText() const
{
    QString text;
    if (ParsingRecordMode != 0) {
        text = FText;
    } else {
        const TParsingFieldDef& d = *FFieldDef;
        const QString record = FOwner->PlainText();
        if (FOwner->pureTxtFile) {
            text = record.mid(d.StartPos(), d.Size());
        } else {
            const QByteArray& bytes = FOwner->RecordData();
            const int unit = FOwner->WideCharFormat() ? 2 : 1;
            // Positions become byte offsets: in wide format, start 3 and size 5 mean 10 bytes from
            // offset 6. The arithmetic is 64-bit so that doubling cannot overflow.
            const qint64 from = qint64(d.StartPos()) * unit;
            const qint64 length = qint64(d.Size()) * unit;
            if (bytes.size() < from + length) {
                text = record;
            } else {
                const QByteArrayView slice = QByteArrayView(bytes).sliced(from, length);
                try {
                    text = DecodeText(slice, unit == 2 ? TextEncoding::Utf16LE : TextEncoding::Ansi);
                } catch (const EncodingError&) {
                    // A slice can begin or end inside a multi-byte character; bytes that do not
                    // decode make the field read as empty instead of passing the exception on.
                    text.clear();
                }
            }
        }
    }
    // The hook runs last in every mode and may replace the text, so whatever is built on PlainText
    // sees its result. It takes a non-const field, hence the cast in a const method.
    if (FFieldDef->OnReadPlainText)
        FFieldDef->OnReadPlainText(const_cast<TParsingField*>(this), text);
    return text;
}

// In mode 0 one field cannot be written alone: the record is put together again from all fields in
// order, with this one replaced. The owner's record is set only after the loop, because the other
// fields are still being read from the old one.
void TParsingField::SetPlainText(const QString& Value)
{
    if (ParsingRecordMode != 0) {
        FText = Value;
        return;
    }
    QString record;
    const TParsingFields& fields = FOwner->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TParsingField* f = fields.Fields(i);
        if (f != this) {
            record += f->PaddedText();
        } else if (FOwner->pureTxtFile) {
            // For a pure text file no fill is added; the value loses only the blanks on the side
            // away from its padding.
            record += FFieldDef->Alignment == paRight ? DelphiTrimRight(Value) : DelphiTrimLeft(Value);
        } else {
            record += PadToDefinition(*FFieldDef, Value);
        }
    }
    // Unlike the read hook, this one receives the complete record and not just the field's text.
    if (FFieldDef->OnWritePlainText)
        FFieldDef->OnWritePlainText(this, record);
    FOwner->SetPlainText(record);
}

QString TParsingField::PaddedText() const
{
    const TParsingFieldDef& d = *FFieldDef;
    // A field of size 1 filled with CR or LF is a fixed line break: it yields that character
    // whatever the record holds there, and the read hook is not called.
    if (d.Size() == 1 && (d.FillChar == u'\r' || d.FillChar == u'\n'))
        return QString(d.FillChar);
    if (FOwner->pureTxtFile)
        return PlainText();
    return PadToDefinition(d, PlainText());
}

// Undoes the storage format in a fixed order: fill, hidden dot, sign letter. With right alignment,
// fill '0', two decimals, hidden dot and sign rule, "00012L" becomes "12L", then "1.2L", then
// "-1.23". When AutoFilterFillChar is off, the text is returned raw and none of these steps apply.
QString TParsingField::AsString() const
{
    const TParsingFieldDef& d = *FFieldDef;
    QString text = PlainText();
    if (!d.AutoFilterFillChar)
        return text;
    if (d.Alignment == paRight) {
        qsizetype i = 0;
        while (i < text.size() && text[i] == d.FillChar)
            ++i;
        text.remove(0, i);
    } else {
        qsizetype n = text.size();
        while (n > 0 && text[n - 1] == d.FillChar)
            --n;
        text.truncate(n);
    }
    const TFieldType type = d.FieldType();
    const bool numeric = IsIntegerFieldType(type) || IsDecimalFieldType(type);
    if (!text.isEmpty()) {
        if (IsDecimalFieldType(type) && d.HideDot && d.Percision > 0) {
            // Zeros are added until one digit stands before the dot: with two decimals, "5"
            // becomes "005" and then "0.05".
            if (text.size() < qsizetype(d.Percision) + 1)
                text = QString(d.Percision + 1 - text.size(), u'0') + text;
            text.insert(text.size() - d.Percision, u'.');
        }
        if (numeric && d.SignBit) {
            // The position in the letter table is the digit itself, so "L" gives 3. A plain last
            // digit is not in the table and leaves the number positive.
            const qsizetype at = QStringView(SignLetters).indexOf(text.back());
            if (at >= 0) {
                text.back() = QChar(static_cast<char16_t>(u'0' + at));
                text.prepend(u'-');
            }
        }
    } else if (numeric && !FOwner->PlainText().isEmpty()) {
        // A number made up entirely of fill, such as "0000", was stripped to nothing and means
        // zero. With an empty record the text stays empty, which lets IsNull tell the two apart.
        text = QStringLiteral("0");
    }
    return text;
}

// Formats the value for storage, the reverse of AsString. With two decimals, sign rule and hidden
// dot, "-1.235" is the amount -12350, rounded to 124 hundredths, written "-1.24", then "1.2M",
// then "12M". Text for a decimal field that cannot be read as an amount is stored as zero.
void TParsingField::SetAsString(const QString& Value)
{
    const TParsingFieldDef& d = *FFieldDef;
    const TFieldType type = d.FieldType();
    QString text = Value;
    if (IsDecimalFieldType(type)) {
        const TCurrency amount = TextToCurrency(Value).value_or(0);
        if (d.Percision >= 0) {
            const int p = d.Percision;
            const bool negative = amount < 0;
            quint64 magnitude = negative ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
            QString digits;
            if (p < 4) {
                // One factor of ten for each of the four stored decimals that is dropped: two
                // decimals give 100, none gives 10000.
                quint64 divisor = 1;
                for (int i = p; i < 4; ++i)
                    divisor *= 10;
                magnitude = (magnitude + divisor / 2) / divisor; // halves away from zero
                digits = QString::number(magnitude);
                if (p > 0) {
                    // The text needs at least one digit more than the decimals before the dot can
                    // go in: 5 with two decimals is padded to "005" and becomes "0.05".
                    if (digits.size() <= p)
                        digits = QString(p + 1 - digits.size(), u'0') + digits;
                    digits.insert(digits.size() - p, u'.');
                }
            } else {
                // The amount carries exactly four decimals, so further places are only zeros:
                // amount 5 with six decimals goes "00005", "0.0005", "0.000500".
                digits = QString::number(magnitude);
                if (digits.size() <= 4)
                    digits = QString(5 - digits.size(), u'0') + digits;
                digits.insert(digits.size() - 4, u'.');
                digits += QString(p - 4, u'0');
            }
            // Looks at the magnitude after rounding, so -0.004 with two decimals gives "0.00"
            // without a minus, and the sign rule does not mark a zero as negative.
            text = negative && magnitude != 0 ? u'-' + digits : digits;
        } else {
            text = CurrencyToText(amount);
        }
        if (d.SignBit)
            text = applySignRule(text);
        if (d.Percision > 0 && d.HideDot) {
            const qsizetype dot = text.indexOf(u'.');
            if (dot >= 0)
                text.remove(dot, 1);
        }
    } else if (IsIntegerFieldType(type) && d.SignBit) {
        // Integer text is not parsed here; apart from the sign letter it is stored as given.
        text = applySignRule(text);
    }
    if (ParsingRecordMode != 0) {
        // In text-list mode the field holds its own text, so the width is enforced here by keeping
        // the first characters. Padding waits until PaddedText.
        if (text.size() > d.Size())
            text.truncate(d.Size());
        FText = text;
    } else {
        SetPlainText(text);
    }
}

// "Y" must be the whole text, in either case, while for "T" the first letter is enough, so "true"
// counts too. An empty field is false.
bool TParsingField::AsBoolean() const
{
    const QString text = AsString();
    if (text.isEmpty())
        return false;
    return AsciiUpper(text) == u"Y" || AsciiUpper(text.left(1)) == u"T" || text == u"是" || text == u"對";
}

void TParsingField::SetAsBoolean(bool Value)
{
    SetAsString(Value ? QStringLiteral("Y") : QStringLiteral("N"));
}

TCurrency TParsingField::AsCurrency() const
{
    return TextToCurrency(AsString()).value_or(0);
}

void TParsingField::SetAsCurrency(TCurrency Value)
{
    SetAsString(CurrencyToText(Value));
}

// Tries the formats in turn, each against the whole trimmed text, and returns an invalid date when
// none fits. A time on its own gets Qt's default date, 1 January 1900.
QDateTime TParsingField::AsDateTime() const
{
    const QString text = DelphiTrim(AsString());
    for (const QString& format : {DateTimeFormat, QStringLiteral("yyyy/MM/dd"), QStringLiteral("yyyy/M/d H:mm:ss"),
                                  QStringLiteral("yyyy/M/d"), QStringLiteral("HH:mm:ss")}) {
        QDateTime value = QDateTime::fromString(text, format);
        if (value.isValid())
            return value;
    }
    return {};
}

// An invalid date is stored as empty text.
void TParsingField::SetAsDateTime(const QDateTime& Value)
{
    SetAsString(Value.isValid() ? Value.toString(DateTimeFormat) : QString());
}

double TParsingField::AsFloat() const
{
    QString text = DelphiTrim(AsString());
    // With two dots the first is dropped, so "1.2.3" is read as 12.3. Text that still does not
    // parse gives 0.
    if (text.count(u'.') > 1)
        text.remove(text.indexOf(u'.'), 1);
    bool ok = false;
    // The C locale keeps the dot as the decimal point whatever the user's system settings are.
    const double value = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

void TParsingField::SetAsFloat(double Value)
{
    // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 is written as
    // "0.3".
    SetAsString(QString::number(Value, 'g', 15));
}

// Text that is not an integer reads as 0, so zero alone does not prove that the field held a
// number.
qint64 TParsingField::AsInteger() const
{
    return DelphiStrToInt64(AsString()).value_or(0);
}

void TParsingField::SetAsInteger(qint64 Value)
{
    SetAsString(QString::number(Value));
}

// The definition's type picks the getter. A currency travels as its own value type, so SetValue
// can take the exact amount back without a detour through double.
QVariant TParsingField::Value() const
{
    const TFieldType type = FFieldDef->FieldType();
    if (IsIntegerFieldType(type))
        return QVariant::fromValue(AsInteger());
    switch (type) {
    case ftBoolean:
        return AsBoolean();
    case ftFloat:
        return AsFloat();
    case ftCurrency:
        return currencyVariant(AsCurrency());
    case ftDate:
    case ftTime:
    case ftDateTime:
        return AsDateTime();
    default:
        return AsString();
    }
}

void TParsingField::SetValue(const QVariant& Value)
{
    const TFieldType type = FFieldDef->FieldType();
    if (IsIntegerFieldType(type)) {
        SetAsInteger(Value.toLongLong());
        return;
    }
    switch (type) {
    case ftString:
    case ftWideString:
        SetAsString(Value.toString());
        break;
    case ftBoolean:
        SetAsBoolean(Value.toBool());
        break;
    case ftFloat:
        SetAsFloat(Value.toDouble());
        break;
    case ftCurrency:
        SetAsCurrency(currencyOf(Value));
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        SetAsDateTime(Value.toDateTime());
        break;
    default:
        // A type without a case is left unwritten, although Value reads it as text.
        break;
    }
}

// A field of width 0 can hold nothing and counts as null. A numeric field full of fill reads as
// "0" in a non-empty record and therefore does not.
bool TParsingField::IsNull() const
{
    return FFieldDef->Size() == 0 || AsString().isEmpty();
}

// An empty pattern accepts anything. An empty Value stands for the field's current text, so this
// cannot be used to test the empty string itself while the field holds text.
bool TParsingField::IsRegExMatch(const QString& Value) const
{
    if (FFieldDef->MatchPattern().isEmpty())
        return true;
    return FFieldDef->Matcher().Contains(Value.isEmpty() ? AsString() : Value);
}

// --- TParsingFields

TParsingFields::TParsingFields(TCustomInfoParsing* Owner) : FOwner(Owner)
{
    // Makes one field per definition, in the same order; the rebuilding of records relies on that
    // order. Definitions added later get no field in this object.
    const TParsingFieldDefs& defs = Owner->FieldDefs();
    for (int i = 0; i < defs.Count(); ++i)
        FFields.push_back(std::make_unique<TParsingField>(Owner, defs.Items(i)));
}

TParsingField* TParsingFields::Fields(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FFields[static_cast<size_t>(Index)].get();
}

void TParsingFields::Clear()
{
    // In mode 0 each call rebuilds the whole record, so the work grows with the square of the
    // number of fields.
    for (auto& f : FFields)
        f->Clear();
}

// Joins the padded fields into the owner's record; in text-list mode this is how the separately
// held texts get there. The record is set after the loop because in mode 0 the fields are read
// from it. The write hooks are not called.
void TParsingFields::PreparePlainText()
{
    QString record;
    for (auto& f : FFields)
        record += f->PaddedText();
    FOwner->SetPlainText(record);
}

// Matches exactly or with ASCII case ignored. If several names match, the first field in order
// wins; null when there is none.
TParsingField* TParsingFields::FindField(const QString& Name) const
{
    for (auto& f : FFields)
        if (f->FieldName() == Name || SameTextAscii(f->FieldName(), Name))
            return f.get();
    return nullptr;
}

void TParsingFields::GetFieldNames(QStringList& List) const
{
    QStringList names;
    for (auto& f : FFields)
        names.append(f->FieldName());
    // Replaces the caller's list instead of adding to it.
    List = names;
}

// The throwing counterpart of FindField, used by the four accessors by name below, so an unknown
// name raises an exception there instead of reading as empty.
TParsingField& TParsingFields::named(const QString& Name) const
{
    TParsingField* f = FindField(Name);
    if (!f)
        throw Exception(QStringLiteral("欄位[") + Name + QStringLiteral("]不存在."));
    return *f;
}

QVariant TParsingFields::GetValue(const QString& FieldName) const
{
    return named(FieldName).Value();
}

void TParsingFields::SetValue(const QString& FieldName, const QVariant& Value)
{
    named(FieldName).SetValue(Value);
}

QString TParsingFields::GetText(const QString& FieldName) const
{
    return named(FieldName).AsString();
}

void TParsingFields::SetText(const QString& FieldName, const QString& Value)
{
    named(FieldName).SetAsString(Value);
}

} // namespace kalbrin
