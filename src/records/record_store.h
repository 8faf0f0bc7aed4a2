#pragma once

// The byte records of one layout, packed into large chunks: one allocation per few megabytes
// instead of one per record, so a layout can hold a million records.
//
// A record is kept either as its stored text or, for a "|"-delimited record, compact: a table of
// where each value ends, each with a flag for a value that holds a byte above 127, followed by
// the values unpadded. The stored text of a compact record is its values padded on the right
// with blanks to the field lengths.
//
// Reading (view, value, isAscii, record) changes nothing, so threads may read one store at once.

#include "records/big_block.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kalbrin {

// The fields a "|"-delimited record is split into, and the one that takes the line text instead
// of a value of the record (-1 for none).
struct SplitShape {
    qsizetype fieldCount = 0;
    qsizetype lineValue = -1;
};

// A record's values split ahead of storing (RecordStore::splitValues), by the thread that read it.
struct RecordSplit {
    const char* record = nullptr; // the bytes split, to tell the record it belongs to
    qsizetype recordSize = 0;
    SplitShape shape;
    const quint16* ends = nullptr; // shape.fieldCount of them
    const char* values = nullptr;
    qsizetype valuesSize = -1; // -1: not split (a value did not decode)
    bool knownUtf8 = false;    // split without looking whether the values decode
    // Where the record's first "|" are (-1 for those it lacks), when the thread that split it
    // looked: the values that say which layout takes a record lie before them.
    static constexpr int kLeadBars = 3;
    bool barsKnown = false;
    std::array<qint32, kLeadBars> bars{-1, -1, -1};
};

// The offsets of the first RecordSplit::kLeadBars "|" of a record (-1 for those it lacks).
std::array<qint32, RecordSplit::kLeadBars> LeadBars(QByteArrayView record);

class RecordStore {
public:
    enum class CompactResult { stored, tooLarge, notUtf8 };

    // The lengths (UTF-16 code units) of the fields the records are split into; records stored
    // later are split and padded by them. Compact records already stored are turned into their
    // stored text first when the number of fields changes.
    void setFieldLengths(std::vector<int> lengths);
    const std::vector<int>& fieldLengths() const { return lengths_; }

    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }

    // Stores the bytes as they are.
    void append(QByteArrayView bytes);
    // Stores a "|"-delimited record compact, one value per field; the value at lineValue (when
    // not -1) is lineText instead of one of the record's. Nothing is stored when the record does
    // not decode as UTF-8 (looked at unless knownUtf8) or its values and lineText take more than
    // 32767 bytes.
    CompactResult appendCompact(QByteArrayView record, qsizetype lineValue, QByteArrayView lineText,
                                bool knownUtf8 = false);
    // The most bytes a compact record's values and line text take; a longer record is kept padded.
    static constexpr qsizetype kCompactLimit = 0x7FFF;
    // Stores a record split ahead as appendCompact stores it, the line text at the split's line
    // value; false (nothing stored) when the split is not for this store's fields or too large.
    // knownUtf8 as for appendCompact: a split that did not look is taken only when it is set.
    bool appendSplit(const RecordSplit& split, QByteArrayView lineText, bool knownUtf8);
    // Splits a "|"-delimited record into the values of shape.fieldCount fields, the line value
    // left empty: ends[i] is where value i ends in values, with the top bit set when it holds a
    // byte above 127. values needs room for the record's size. Returns the values' size, or -1
    // when a value does not decode as UTF-8 (looked at unless knownUtf8). leadBars, when given,
    // receives LeadBars(record) either way. Threads may split at once.
    static qsizetype splitValues(QByteArrayView record, SplitShape shape, bool knownUtf8, quint16* ends, char* values,
                                 std::array<qint32, RecordSplit::kLeadBars>* leadBars = nullptr);
    // Stores a "|"-delimited record (valid UTF-8) as its values padded to the field lengths, the
    // value at lineValue (when not -1) being lineText. bounds receives the byte offsets of the
    // values in the stored text, plus its end; a record with a value longer than its field keeps
    // them (overlongBounds), as the field lengths no longer split it.
    void appendPadded(QByteArrayView record, qsizetype lineValue, QByteArrayView lineText,
                      std::vector<quint32>& bounds);

    bool isCompact(qsizetype index) const { return kindOf(index) != Kind::text; }
    // The bytes as kept: the stored text, or for a compact record its table and values.
    QByteArrayView view(qsizetype index) const;
    // A value of a compact record, unpadded; empty beyond its values.
    QByteArrayView value(qsizetype index, qsizetype field) const
    {
        const Kind kind = kindOf(index);
        if (kind == Kind::text || field < 0 || field >= fieldCount_)
            return {};
        const char* const base = start(index);
        const auto* const table = reinterpret_cast<const unsigned char*>(base);
        if (kind == Kind::small) [[likely]] {
            const unsigned b = field > 0 ? table[field - 1] & kSmallEnd : 0u;
            return QByteArrayView(base + fieldCount_ + b, qsizetype((table[field] & kSmallEnd) - b));
        }
        if (kind == Kind::medium) {
            const unsigned b = field > 0 ? table[field - 1] : 0u;
            return QByteArrayView(base + fieldCount_ + flagBytes() + b, qsizetype(table[field] - b));
        }
        const unsigned b = field > 0 ? wideEntry(base, field - 1) & kWideEnd : 0u;
        return QByteArrayView(base + 2 * fieldCount_ + b, qsizetype((wideEntry(base, field) & kWideEnd) - b));
    }
    // No byte of the compact record's value is above 127 (true beyond its values).
    bool isAscii(qsizetype index, qsizetype field) const
    {
        const Kind kind = kindOf(index);
        if (kind == Kind::text || field < 0 || field >= fieldCount_)
            return true;
        const char* const base = start(index);
        const auto* const table = reinterpret_cast<const unsigned char*>(base);
        if (kind == Kind::small) [[likely]]
            return (table[field] & kSmallFlag) == 0;
        if (kind == Kind::medium)
            return ((table[fieldCount_ + (field >> 3)] >> (field & 7)) & 1) == 0;
        return (wideEntry(base, field) & kWideFlag) == 0;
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
    // Drops every record; the field lengths stay. The memory of a large store goes back to the
    // system a little later (FreeLater).
    void clear();
    // Drops the chunk made ready for records to come, once no more are to come for a while (the
    // end of a load): it would only sit resident.
    void releaseSpare() { supply_.clear(); }

private:
    // How a record is kept: its stored text, or compact with a table of value ends by how many
    // bytes the values take: small (up to 127) one byte an end, its top bit the value's flag;
    // medium (up to 255) one byte an end, then the flags as a bit mask; wide (up to 32767) two
    // bytes an end, the top bit the flag. Every compact record has one value per field.
    enum class Kind : quint16 { text = 0, small = 1, medium = 2, wide = 3 };
    static constexpr int kKindBits = 2;
    static constexpr int kBlockBits = 8; // 256 records a block
    static constexpr unsigned kSmallEnd = 0x7F;
    static constexpr unsigned kSmallFlag = 0x80;
    static constexpr qsizetype kMediumEnd = 0xFF;
    static constexpr unsigned kWideEnd = unsigned(kCompactLimit);
    static constexpr unsigned kWideFlag = 0x8000;

    Kind kindOf(qsizetype index) const { return Kind(entries_[size_t(index)] & ((1u << kKindBits) - 1)); }
    // Where a record starts: in the chunk of its block's first record unless a later chunk had
    // begun before it (then it is looked for among the chunks' first records).
    const char* start(qsizetype index) const
    {
        const size_t i = size_t(index);
        const Block& b = blocks_[i >> kBlockBits];
        const char* const base = i < b.nextFirst ? b.base : chunks_[laterChunk(b.chunk, i)].get();
        return base + (entries_[i] >> kKindBits);
    }
    size_t chunkOf(size_t index) const
    {
        const Block& b = blocks_[index >> kBlockBits];
        return index < b.nextFirst ? b.chunk : laterChunk(b.chunk, index);
    }
    size_t laterChunk(size_t chunk, size_t index) const
    {
        size_t c = chunk + 1;
        while (chunkFirst_[c + 1] <= index)
            ++c;
        return c;
    }
    qsizetype flagBytes() const { return (fieldCount_ + 7) / 8; }
    static quint16 wideEntry(const char* base, qsizetype value)
    {
        quint16 v;
        std::memcpy(&v, base + 2 * value, sizeof v);
        return v;
    }

    char* reserve(qsizetype size);
    void commit(qsizetype size, Kind kind);
    bool fitsCompact(qsizetype recordSize, qsizetype lineTextSize) const;
    // Commits the compact record at dst, whose values of size bytes follow a table's room and
    // whose fieldCount_ ends are at ends: the line text goes in at lineValue, and the table is
    // written.
    void commitCompact(char* dst, const quint16* ends, qsizetype size, qsizetype lineValue, QByteArrayView lineText);

    std::vector<int> lengths_;
    qsizetype fieldCount_ = 0; // lengths_.size()
    qint64 paddedLength_ = 0;  // the sum of lengths_
    BigBlockSupply supply_;    // the large chunks, each made ready while the one before fills
    std::vector<BigBlock> chunks_;
    std::vector<qsizetype> chunkSizes_;
    std::vector<qsizetype> chunkUsed_; // the bytes taken in each chunk
    // Per record, four bytes: where it starts in its chunk and its kind (its length is where the
    // next one in its chunk starts, or the end of what the chunk holds).
    std::vector<quint32> entries_;
    // The first record of each chunk, and one more entry larger than any index.
    std::vector<size_t> chunkFirst_{SIZE_MAX};
    // Every 256 records: the chunk of the first, and the first of them in a later chunk.
    struct Block {
        const char* base;
        size_t chunk;
        size_t nextFirst;
    };
    std::vector<Block> blocks_;
    bool anyCompact_ = false;
    QHash<qsizetype, std::vector<quint32>> overlong_;
    std::vector<quint16> ends_; // appendCompact's value ends and flags, as in a wide table
};

} // namespace kalbrin
