#pragma once

// The fields of a record layout: one definition line of the layout text each, holding the value
// of the record at the layout's cursor.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kalbrin {

class TStructRecord;

// Seven, six or eight digit ROC dates must exist in the calendar; other lengths pass.
bool IsValidRocDate(QStringView Text);

// The leading whole number of a value's bytes after blanks and control characters: an optional
// sign, then digits; a run too long for 64 bits stops at the last digit that fits. It is the
// field's AsNumber() for the field's bytes, padded or not.
qint64 LeadingNumber(QByteArrayView bytes);

// One field definition as parsed from the layout text.
struct TRecordDef {
    QString DefName;   // upper case
    QString DefType;   // upper case, as written
    int DefLength = 0; // above 0
    QString DefRemark;
};

enum TXFDataType { dtString, dtNumber, dtDate };

// One field of a layout. Its value is kept as UTF-8 bytes.
class TXField {
public:
    TXField(const TRecordDef& RecordDef, TStructRecord* Owner);
    TXField(const TXField&) = delete;
    TXField& operator=(const TXField&) = delete;

    const QString& FieldName() const { return FFieldName; }
    TXFDataType FieldDataType() const { return FDataType; }
    int DataLen() const { return FLength; }
    const QString& DataRemark() const { return FRemark; }
    TStructRecord* Owner() const { return FOwner; }
    // The field's place in its layout's field list.
    int FieldIndex() const { return FIndex; }

    QByteArray AsBytes() const;
    // The value's bytes without a copy; valid until the field is next loaded or set.
    QByteArrayView BytesView() const;
    // No byte of the value is above 127.
    bool IsAscii() const;
    void SetAsBytes(const QByteArray& Value);
    // The value padded on the right with blanks to DataLen characters (never cut).
    QString AsString() const;
    void SetAsString(const QString& Value);
    // The value without trailing blanks and control characters.
    QString BeautifyStr() const;
    qint64 AsNumber() const;
    void SetAsNumber(qint64 Value);
    double AsFloat() const;
    void SetAsFloat(double Value);
    // STRING: AsString; NUMBER: the value, a whole number above zero padded with "0" on the left.
    QString Text() const;

    void FillFieldWithChar(QChar Ch);
    void ResetField();
    bool ValueMatchDataType() const;

private:
    friend class TStructRecord;
    void ensureLoaded() const;
    // Loads the value and tells the owner that the field no longer holds the stored one.
    void beforeSet();
    void assignLoaded(QByteArray bytes) { FDataBytes = std::move(bytes); }
    // The value padded on the right with blanks to padTo UTF-16 code units, written into the
    // field's own buffer when nothing shares it, so moving the cursor need not allocate.
    void assignLoaded(QByteArrayView value, int padTo, bool ascii = false);

    QString FData;
    QByteArray FDataBytes;
    TXFDataType FDataType = dtString;
    QString FFieldName;
    int FLength = 0;
    TStructRecord* FOwner = nullptr;
    QString FRemark;
    int FIndex = -1;                 // place in the owner's field list
    mutable quint64 FLoadedFrom = 0; // the owner's pending load this field has taken its value from
};

} // namespace kalbrin
