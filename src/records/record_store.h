#pragma once

// The byte records of one layout, packed into large chunks: one allocation per few megabytes
// instead of one per record, so a layout can hold a million records.
//
// A record is kept either as its stored text or, for a "|"-delimited record, compact: its values
// unpadded behind a table of their start offsets. The stored text of a compact record is its
// values padded on the right with blanks to the field lengths.

#include "records/big_block.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <cstring>
#include <vector>

namespace kalbrin {

class RecordStore {
public:
    enum class CompactResult { stored, tooLarge, notUtf8 };

    // The lengths (UTF-16 code units) of the fields the records are split into; records stored
    // later are split and padded by them. Expand first when compact records are stored.
    void setFieldLengths(std::vector<int> lengths);
    const std::vector<int>& fieldLengths() const { return lengths_; }

    qsizetype size() const { return qsizetype(spans_.size()); }
    bool isEmpty() const { return spans_.empty(); }

    // Stores the bytes as they are.
    void append(QByteArrayView bytes);
    // Stores a "|"-delimited record compact, one value per field; the value at lineValue (when
    // not -1) is lineText instead of one of the record's. Nothing is stored when the record does
    // not decode as UTF-8 (looked at unless knownUtf8) or does not fit the offset table.
    CompactResult appendCompact(QByteArrayView record, qsizetype lineValue, QByteArrayView lineText,
                                bool knownUtf8 = false);
    // Stores a "|"-delimited record (valid UTF-8) as its values padded to the field lengths, the
    // value at lineValue (when not -1) being lineText. bounds receives the byte offsets of the
    // values in the stored text, plus its end; a record with a value longer than its field keeps
    // them (overlongBounds), as the field lengths no longer split it.
    void appendPadded(QByteArrayView record, qsizetype lineValue, QByteArrayView lineText,
                      std::vector<quint32>& bounds);

    bool isCompact(qsizetype index) const { return spans_[size_t(index)].compactValues != 0; }
    // The bytes as kept: the stored text, or for a compact record its offset table and values.
    QByteArrayView view(qsizetype index) const
    {
        const Span& s = spans_[size_t(index)];
        return QByteArrayView(chunks_[s.chunk].get() + s.offset, s.length);
    }
    // A value of a compact record, unpadded; empty beyond its values.
    QByteArrayView value(qsizetype index, qsizetype field) const
    {
        const Span& s = spans_[size_t(index)];
        if (field < 0 || field >= qsizetype(s.compactValues))
            return {};
        const char* const base = chunks_[s.chunk].get() + s.offset;
        const char* const values = base + 2 * (qsizetype(s.compactValues) + 1);
        const quint16 b = offsetAt(base, field) & kOffsetMask, e = offsetAt(base, field + 1) & kOffsetMask;
        return QByteArrayView(values + b, e - b);
    }
    // No byte of the compact record's value is above 127 (true beyond its values).
    bool isAscii(qsizetype index, qsizetype field) const
    {
        const Span& s = spans_[size_t(index)];
        if (field < 0 || field >= qsizetype(s.compactValues))
            return true;
        return (offsetAt(chunks_[s.chunk].get() + s.offset, field) & kNonAsciiFlag) == 0;
    }
    // The value boundaries of a padded record that held an overlong value, or null.
    const std::vector<quint32>* overlongBounds(qsizetype index) const
    {
        const auto it = overlong_.constFind(index);
        return it == overlong_.constEnd() ? nullptr : &*it;
    }
    // Appends a compact record's value padded on the right with blanks to its field length in
    // UTF-16 code units (never cut).
    void appendPaddedValue(QByteArray& out, qsizetype index, qsizetype field) const;
    // The stored text of a record.
    QByteArray record(qsizetype index) const;

    // Turns every compact record into its stored text (before the field lengths change).
    void expand();
    // Drops every record; the field lengths stay.
    void clear();

private:
    struct Span {
        quint32 chunk;
        quint32 offset;
        quint32 length;
        // 0: the stored text as it is. Otherwise the number of values of a compact record.
        quint32 compactValues;
    };

    // The start offsets of a compact record's values: the low 15 bits, and a flag for a value that
    // holds a byte above 127 (an ASCII value's length in UTF-16 code units is its length in bytes).
    static constexpr quint16 kOffsetMask = 0x7FFF;
    static constexpr quint16 kNonAsciiFlag = 0x8000;

    static quint16 offsetAt(const char* base, qsizetype value)
    {
        quint16 v;
        std::memcpy(&v, base + 2 * value, sizeof v);
        return v;
    }

    char* reserve(qsizetype size);
    void commit(qsizetype size, quint32 compactValues = 0);

    std::vector<int> lengths_;
    qint64 paddedLength_ = 0; // the sum of lengths_
    BigBlockSupply supply_;   // the large chunks, each made ready while the one before fills
    std::vector<BigBlock> chunks_;
    std::vector<qsizetype> chunkSizes_;
    qsizetype chunkUsed_ = 0;
    std::vector<Span> spans_;
    QHash<qsizetype, std::vector<quint32>> overlong_;
};

} // namespace kalbrin
