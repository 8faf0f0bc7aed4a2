#include "records/record_store.h"

#include "records/utf8_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kalbrin {

namespace {

// The smallest block that is mapped on its own. The block made ready ahead and the unfilled end
// of the last one are resident while the store is full, so larger chunks would cost memory.
constexpr qsizetype kChunkSize = qsizetype(2) << 20;
constexpr qsizetype kFirstChunkSize = qsizetype(16) << 10;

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

} // namespace

void RecordStore::setFieldLengths(std::vector<int> lengths)
{
    // A compact record holds one value per field and is read by these lengths.
    if (lengths.size() != lengths_.size())
        expand();
    lengths_ = std::move(lengths);
    fieldCount_ = qsizetype(lengths_.size());
    paddedLength_ = 0;
    for (int length : lengths_)
        paddedLength_ += length;
}

char* RecordStore::reserve(qsizetype size)
{
    // A chunk given to one large record takes no other: offsets stay below kChunkSize.
    if (chunks_.empty() || chunkUsed_.back() + size > chunkSizes_.back() || chunkUsed_.back() >= kChunkSize) {
        // Chunks grow from small (most layouts hold a few records) to kChunkSize.
        const qsizetype next = chunkSizes_.empty() ? kFirstChunkSize : std::min(kChunkSize, chunkSizes_.back() * 2);
        const qsizetype chunk = std::max(next, size);
        chunks_.push_back(supply_.take(size_t(chunk)));
        chunkSizes_.push_back(chunk);
        chunkUsed_.push_back(0);
        chunkFirst_.back() = entries_.size();
        chunkFirst_.push_back(SIZE_MAX);
        if (!blocks_.empty() && blocks_.back().nextFirst == SIZE_MAX)
            blocks_.back().nextFirst = entries_.size();
    }
    return chunks_.back().get() + chunkUsed_.back();
}

void RecordStore::commit(qsizetype size, Kind kind)
{
    if ((entries_.size() & ((size_t(1) << kBlockBits) - 1)) == 0)
        blocks_.push_back(Block{chunks_.back().get(), chunks_.size() - 1, SIZE_MAX});
    entries_.push_back(quint32(chunkUsed_.back()) << kKindBits | quint32(kind));
    chunkUsed_.back() += size;
    // Once a full-size chunk is half used, the next is made ready: earlier, it would only sit
    // resident beside a chunk that may never fill.
    if (chunkSizes_.back() == kChunkSize && chunkUsed_.back() > kChunkSize / 2)
        supply_.prepare(size_t(kChunkSize));
    anyCompact_ = anyCompact_ || kind != Kind::text;
}

QByteArrayView RecordStore::view(qsizetype index) const
{
    const size_t i = size_t(index);
    const size_t chunk = chunkOf(i);
    const qsizetype begin = qsizetype(entries_[i] >> kKindBits);
    const bool nextHere = i + 1 < entries_.size() && i + 1 < chunkFirst_[chunk + 1];
    const qsizetype end = nextHere ? qsizetype(entries_[i + 1] >> kKindBits) : chunkUsed_[chunk];
    return QByteArrayView(chunks_[chunk].get() + begin, end - begin);
}

void RecordStore::append(QByteArrayView bytes)
{
    char* dst = reserve(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(dst, bytes.data(), size_t(bytes.size()));
    commit(bytes.size(), Kind::text);
}

RecordStore::CompactResult RecordStore::appendCompact(QByteArrayView record, qsizetype lineValue,
                                                      QByteArrayView lineText, bool knownUtf8)
{
    const qsizetype n = fieldCount_;
    const auto* const src = reinterpret_cast<const unsigned char*>(record.data());
    const qsizetype size = record.size();
    const qsizetype lineTextSize = lineText.size();
    if (n == 0 || n > qsizetype(kWideEnd) || size + lineTextSize > qsizetype(kWideEnd))
        return CompactResult::tooLarge;
    // Room for the widest table; the values are written after a table of a byte an end and moved
    // when the record needs more.
    char* const dst = reserve(2 * n + size + lineTextSize);
    char* const values = dst + n;
    ends_.resize(size_t(n));
    const quint16 lineFlag = utf8::isAscii(lineText) ? 0 : kWideFlag;
    qsizetype out = 0;
    qsizetype pos = 0;
    for (qsizetype i = 0; i < n; ++i) {
        quint16 flag = 0;
        if (i == lineValue) {
            if (lineTextSize > 0)
                std::memcpy(values + out, lineText.data(), size_t(lineTextSize));
            out += lineTextSize;
            flag = lineFlag;
        } else if (pos <= size) {
            bool nonAscii = false;
            const qsizetype end = valueEnd(src, pos, size, nonAscii);
            // "|" is never part of a multi-byte character, so the record decodes when every
            // value between the bars does; only values with such characters need a look.
            if (nonAscii && !knownUtf8 && !utf8::isValid(record.sliced(pos, end - pos)))
                return CompactResult::notUtf8;
            if (end > pos)
                std::memcpy(values + out, src + pos, size_t(end - pos));
            out += end - pos;
            pos = end + 1;
            flag = nonAscii ? kWideFlag : 0;
        }
        ends_[size_t(i)] = quint16(out) | flag;
    }
    if (pos < size && !knownUtf8 && !utf8::isValid(record.sliced(pos))) // the values beyond the last field
        return CompactResult::notUtf8;
    auto* const table = reinterpret_cast<unsigned char*>(dst);
    if (out <= qsizetype(kSmallEnd)) {
        for (qsizetype i = 0; i < n; ++i) {
            const quint16 e = ends_[size_t(i)];
            table[i] = (e & kSmallEnd) | (e & kWideFlag ? kSmallFlag : 0);
        }
        commit(n + out, Kind::small);
    } else if (out <= kMediumEnd) {
        const qsizetype flags = flagBytes();
        std::memmove(values + flags, values, size_t(out));
        std::memset(table + n, 0, size_t(flags));
        for (qsizetype i = 0; i < n; ++i) {
            const quint16 e = ends_[size_t(i)];
            table[i] = e & kMediumEnd;
            if (e & kWideFlag)
                table[n + (i >> 3)] |= 1u << (i & 7);
        }
        commit(n + flags + out, Kind::medium);
    } else {
        std::memmove(dst + 2 * n, values, size_t(out));
        std::memcpy(dst, ends_.data(), size_t(2 * n));
        commit(2 * n + out, Kind::wide);
    }
    return CompactResult::stored;
}

void RecordStore::appendPadded(QByteArrayView record, qsizetype lineValue, QByteArrayView lineText,
                               std::vector<quint32>& bounds)
{
    const qsizetype n = qsizetype(lengths_.size());
    const auto* const src = reinterpret_cast<const unsigned char*>(record.data());
    const qsizetype size = record.size();
    const qsizetype lineTextSize = lineText.size();
    char* const dst = reserve(size + qsizetype(paddedLength_) + lineTextSize);
    bounds.resize(size_t(n) + 1);
    qsizetype out = 0;
    qsizetype pos = 0; // next unread byte; beyond the end once no "|" is left
    bool overlong = false;
    for (qsizetype i = 0; i < n; ++i) {
        bounds[size_t(i)] = quint32(out);
        qsizetype units = 0;
        if (i == lineValue) {
            if (lineTextSize > 0)
                std::memcpy(dst + out, lineText.data(), size_t(lineTextSize));
            out += lineTextSize;
            units = utf8::utf16Length(lineText);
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
        const int length = lengths_[size_t(i)];
        if (units < length) {
            std::memset(dst + out, ' ', size_t(length - units));
            out += length - units;
        } else if (units > length) {
            overlong = true;
        }
    }
    bounds[size_t(n)] = quint32(out);
    commit(out, Kind::text);
    if (overlong)
        overlong_.insert(qsizetype(entries_.size()) - 1, bounds);
}

void RecordStore::appendPaddedValue(QByteArray& out, qsizetype index, qsizetype field) const
{
    const QByteArrayView v = value(index, field);
    out.append(v);
    const int length = size_t(field) < lengths_.size() ? lengths_[size_t(field)] : 0;
    const qsizetype units = utf8::utf16Length(v);
    if (units < length)
        out.append(length - units, ' ');
}

QByteArray RecordStore::record(qsizetype index) const
{
    if (!isCompact(index))
        return view(index).toByteArray();
    const qsizetype n = fieldCount_;
    QByteArray out;
    out.reserve(qsizetype(paddedLength_) + 16);
    for (qsizetype i = 0; i < n; ++i)
        appendPaddedValue(out, index, i);
    return out;
}

void RecordStore::expand()
{
    if (!anyCompact_)
        return;
    std::vector<QByteArray> texts;
    texts.reserve(entries_.size());
    for (qsizetype i = 0; i < size(); ++i)
        texts.push_back(record(i));
    auto overlong = std::move(overlong_);
    clear();
    for (const QByteArray& t : texts)
        append(t);
    overlong_ = std::move(overlong);
}

void RecordStore::clear()
{
    supply_.clear();
    chunks_.clear();
    chunkSizes_.clear();
    chunkUsed_.clear();
    anyCompact_ = false;
    entries_.clear();
    entries_.shrink_to_fit();
    chunkFirst_.assign(1, SIZE_MAX);
    blocks_.clear();
    blocks_.shrink_to_fit();
    overlong_.clear();
}

} // namespace kalbrin
