#include "records/record_store.h"

#include "records/utf8_text.h"

#include <algorithm>
#include <bit>

namespace kalbrin {

namespace {

constexpr qsizetype kChunkSize = qsizetype(4) << 20;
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
    lengths_ = std::move(lengths);
    paddedLength_ = 0;
    for (int length : lengths_)
        paddedLength_ += length;
}

char* RecordStore::reserve(qsizetype size)
{
    if (chunks_.empty() || chunkUsed_ + size > chunkSizes_.back()) {
        // Chunks grow from small (most layouts hold a few records) to kChunkSize.
        const qsizetype next = chunkSizes_.empty() ? kFirstChunkSize : std::min(kChunkSize, chunkSizes_.back() * 2);
        const qsizetype chunk = std::max(next, size);
        chunks_.push_back(supply_.take(size_t(chunk)));
        chunkSizes_.push_back(chunk);
        chunkUsed_ = 0;
    }
    return chunks_.back().get() + chunkUsed_;
}

void RecordStore::commit(qsizetype size, quint32 compactValues)
{
    spans_.push_back(Span{quint32(chunks_.size() - 1), quint32(chunkUsed_), quint32(size), compactValues});
    chunkUsed_ += size;
}

void RecordStore::append(QByteArrayView bytes)
{
    char* dst = reserve(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(dst, bytes.data(), size_t(bytes.size()));
    commit(bytes.size());
}

RecordStore::CompactResult RecordStore::appendCompact(QByteArrayView record, qsizetype lineValue,
                                                      QByteArrayView lineText, bool knownUtf8)
{
    const qsizetype n = qsizetype(lengths_.size());
    const auto* const src = reinterpret_cast<const unsigned char*>(record.data());
    const qsizetype size = record.size();
    const qsizetype lineTextSize = lineText.size();
    if (n == 0 || n >= 0x8000 || size + lineTextSize > kOffsetMask)
        return CompactResult::tooLarge;
    const qsizetype header = 2 * (n + 1);
    char* const dst = reserve(header + size + lineTextSize);
    char* const values = dst + header;
    qsizetype out = 0;
    qsizetype pos = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const quint16 start = quint16(out);
        std::memcpy(dst + 2 * i, &start, 2);
        if (i == lineValue) {
            if (lineTextSize > 0)
                std::memcpy(values + out, lineText.data(), size_t(lineTextSize));
            out += lineTextSize;
        } else if (pos <= size) {
            bool nonAscii = false;
            const qsizetype end = valueEnd(src, pos, size, nonAscii);
            // "|" is never part of a multi-byte character, so the record decodes when every
            // value between the bars does; only values with such characters need a look.
            if (nonAscii && !knownUtf8 && !utf8::isValid(record.sliced(pos, end - pos)))
                return CompactResult::notUtf8;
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
    if (pos < size && !knownUtf8 && !utf8::isValid(record.sliced(pos))) // the values beyond the last field
        return CompactResult::notUtf8;
    const quint16 end = quint16(out);
    std::memcpy(dst + 2 * n, &end, 2);
    commit(header + out, quint32(n));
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
        const int length = lengths_[size_t(i)];
        if (units < length) {
            std::memset(dst + out, ' ', size_t(length - units));
            out += length - units;
        } else if (units > length) {
            overlong = true;
        }
    }
    bounds[size_t(n)] = quint32(out);
    commit(out);
    if (overlong)
        overlong_.insert(qsizetype(spans_.size()) - 1, bounds);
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
    const qsizetype n = spans_[size_t(index)].compactValues;
    QByteArray out;
    out.reserve(qsizetype(paddedLength_) + 16);
    for (qsizetype i = 0; i < n; ++i)
        appendPaddedValue(out, index, i);
    return out;
}

void RecordStore::expand()
{
    if (std::none_of(spans_.begin(), spans_.end(), [](const Span& s) { return s.compactValues != 0; }))
        return;
    std::vector<QByteArray> texts;
    texts.reserve(spans_.size());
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
    chunkUsed_ = 0;
    spans_.clear();
    spans_.shrink_to_fit();
    overlong_.clear();
}

} // namespace kalbrin
