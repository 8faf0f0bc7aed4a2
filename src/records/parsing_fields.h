#pragma once

// Field definitions of a record table and the fields that turn the slices of its current record into
// typed values and back.

#include "records/regex_match.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kalbrin {

class TCustomInfoParsing;

// The field type codes (the class library's numbering, 0 to 29).
enum TFieldType {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftWideString = 24,
    ftLargeint = 25,
    ftDataSet = 29,
};

// The type's name ("String", "Currency", ...), empty outside 0..29.
QString FieldTypeName(int type);
// The code of a name from that list (exact match), -1 when it is none.
int FieldTypeFromName(const QString& name);
bool IsIntegerFieldType(TFieldType type);
bool IsDecimalFieldType(TFieldType type);

// A currency amount: four decimals, held as ten-thousandths.
using TCurrency = qint64;
// Reads "[-]digits[.digits]" with blanks around it; nullopt when it cannot be read.
std::optional<TCurrency> TextToCurrency(QStringView text);
// The shortest text of the amount ("12.5", "-3", "0.0001").
QString CurrencyToText(TCurrency value);

// A currency amount as a Value: exact, and read as a number or a text it converts to 12.5 for
// 12.5 (toDouble, toString).
struct TCurrencyValue {
    TCurrency Amount = 0;
};

enum TParsingAlignment { paLeft, paRight };

using TOnParsingReadWriteData = std::function<void(void* Sender, QString& Data)>;

class TParsingFieldDefs;

class TParsingFieldDef {
public:
    explicit TParsingFieldDef(TParsingFieldDefs* Collection);

    TParsingFieldDefs* Collection() const { return FCollection; }
    int Index() const;
    QString GetDisplayName() const;

    TParsingAlignment Alignment = paLeft;
    QChar FillChar = u' ';
    bool AutoFilterFillChar = true;
    QString FieldName;
    int Percision = -1;
    bool SignBit = false;
    bool HideDot = true;
    QString DisplayLabel;
    TOnParsingReadWriteData OnReadPlainText;
    TOnParsingReadWriteData OnWritePlainText;

    TFieldType FieldType() const { return FFieldType; }
    // An unaccepted type shows an error box and keeps the old type.
    void SetFieldType(int Value);
    int Size() const { return FSize; }
    // Recomputes the start positions and the table's record size.
    void SetSize(int Value);
    int StartPos() const { return FStartPos; }
    const QString& MatchPattern() const { return FMatchPattern; }
    // Raises the compiler's message for a pattern that does not compile, keeping the old one.
    void SetMatchPattern(const QString& Value);
    const TRegexMatcher& Matcher() const { return FMatcher; }

private:
    friend class TParsingFieldDefs;
    TParsingFieldDefs* FCollection;
    TFieldType FFieldType = ftString;
    int FSize = 0;
    int FStartPos = 0;
    QString FMatchPattern;
    TRegexMatcher FMatcher;
};

class TParsingFieldDefs {
public:
    explicit TParsingFieldDefs(TCustomInfoParsing* Owner) : FOwner(Owner) {}
    TParsingFieldDefs(const TParsingFieldDefs&) = delete;
    TParsingFieldDefs& operator=(const TParsingFieldDefs&) = delete;

    TCustomInfoParsing* Owner() const { return FOwner; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TParsingFieldDef* Items(int Index) const;
    TParsingFieldDef* AddItem();
    TParsingFieldDef* Add(TParsingAlignment AAlignment, int AFieldType, QChar AFillChar, bool AAutoFilterFillChar,
                          const QString& AFieldName, int ASize, const QString& ADisplayLabel);
    void Clear();
    // Copies the definitions of another collection (the published property's assignment).
    void Assign(const TParsingFieldDefs& Source);
    int IndexOf(const TParsingFieldDef* Def) const;
    // Start positions, the table's record size and its field list follow the definitions.
    void Update();

    // The collection editor's columns.
    static int ColumnCount() { return 10; }
    static QString ColumnTitle(int Column);
    QString CellText(int Column, int Index) const;

private:
    TCustomInfoParsing* FOwner;
    std::vector<std::unique_ptr<TParsingFieldDef>> FItems;
};

class TParsingField {
public:
    TParsingField(TCustomInfoParsing* Owner, TParsingFieldDef* FieldDef);

    TCustomInfoParsing* Owner() const { return FOwner; }
    TParsingFieldDef* FieldDef() const { return FFieldDef; }
    int FieldNo() const { return FFieldDef->Index(); }
    const QString& FieldName() const { return FFieldDef->FieldName; }

    void Clear();
    QString PlainText() const;
    void SetPlainText(const QString& Value);
    // The plain text padded to the definition's size by its alignment.
    QString PaddedText() const;

    QString AsString() const;
    void SetAsString(const QString& Value);
    QString Text() const { return AsString(); }
    void SetText(const QString& Value) { SetAsString(Value); }
    bool AsBoolean() const;
    void SetAsBoolean(bool Value);
    TCurrency AsCurrency() const;
    void SetAsCurrency(TCurrency Value);
    // An invalid QDateTime stands for the zero date.
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime& Value);
    double AsFloat() const;
    void SetAsFloat(double Value);
    qint64 AsInteger() const;
    void SetAsInteger(qint64 Value);
    QVariant Value() const;
    void SetValue(const QVariant& Value);
    bool IsNull() const;
    // True when the definition has no pattern, or the text (AsString when empty) holds a match of it.
    bool IsRegExMatch(const QString& Value = QString()) const;

private:
    TCustomInfoParsing* FOwner;
    TParsingFieldDef* FFieldDef;
    QString FText;
};

class TParsingFields {
public:
    explicit TParsingFields(TCustomInfoParsing* Owner);
    TParsingFields(const TParsingFields&) = delete;
    TParsingFields& operator=(const TParsingFields&) = delete;

    int Count() const { return static_cast<int>(FFields.size()); }
    // Null past the last field.
    TParsingField* Fields(int Index) const;
    void Clear();
    void PreparePlainText();
    // Exact name first, else the first whose name matches without regard to letter case; null when none.
    TParsingField* FindField(const QString& Name) const;
    TParsingField* FieldByName(const QString& Name) const { return FindField(Name); }
    TParsingField* FieldByNumber(int Index) const { return Fields(Index); }
    void GetFieldNames(QStringList& List) const;
    // These need a field of that name and raise Exception when there is none.
    QVariant GetValue(const QString& FieldName) const;
    void SetValue(const QString& FieldName, const QVariant& Value);
    QString GetText(const QString& FieldName) const;
    void SetText(const QString& FieldName, const QString& Value);

private:
    TParsingField& named(const QString& Name) const;
    TCustomInfoParsing* FOwner;
    std::vector<std::unique_ptr<TParsingField>> FFields;
};

// Pads a value to the definition's size by its alignment (the rule for padded texts and search keys).
QString PadToDefinition(const TParsingFieldDef& Def, const QString& Value);

} // namespace kalbrin

Q_DECLARE_METATYPE(kalbrin::TCurrencyValue)
