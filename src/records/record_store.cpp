#include "records/record_store.h"

#include "platform/free_memory.h"
#include "records/utf8_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalbrin {

namespace {

// The smallest block that is mapped on its own. The block made ready ahead and the unfilled end
// of the last one are resident while the store is full, so larger chunks would cost memory.
constexpr qsizetype kChunkSize = qsizetype(2) << 20;
constexpr qsizetype kFirstChunkSize = qsizetype(16) << 10;

// Marks of a record's bytes, 64 to a word: which are "|" and which are above 127, size / 64 + 1
// words each. The last word marks nothing beyond the record.
void markRecord(const unsigned char* src, qsizetype size, quint64* bars, quint64* highs)
{
    const size_t words = size_t(size / 64) + 1;
    auto mark = [&](const unsigned char* block, size_t w) {
#if defined(__SSE2__)
        const __m128i bar = _mm_set1_epi8('|');
        quint64 b = 0, h = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
            b |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bar)))) << (16 * k);
            h |= quint64(unsigned(_mm_movemask_epi8(v))) << (16 * k);
        }
#else
        quint64 b = 0, h = 0;
        for (int k = 0; k < 64; ++k) {
            b |= quint64(block[k] == '|') << k;
            h |= quint64(block[k] >> 7) << k;
        }
#endif
        bars[w] = b;
        highs[w] = h;
    };
    size_t w = 0;
    for (; w + 1 < words; ++w)
        mark(src + 64 * w, w);
    unsigned char last[64] = {};
    const qsizetype rest = size - qsizetype(64 * w);
    if (rest > 0)
        std::memcpy(last, src + 64 * w, size_t(rest));
    mark(last, w);
}

// Copies a value of length bytes, of which readable bytes or more can be read from src. A short
// value is copied sixteen bytes at once where they can be read. The bytes beyond it stay within
// the values' room, which is as large as the record (a value never starts later among the values
// than in the record), and are overwritten by what follows.
inline void copyValue(char* dst, const unsigned char* src, qsizetype length, qsizetype readable)
{
#if defined(__SSE2__)
    if (length <= 16 && readable >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        return;
    }
#endif
    if (length > 0)
        std::memcpy(dst, src, size_t(length));
}

// Whether a byte in [from, to) is marked.
inline bool anyMarked(const quint64* marks, qsizetype from, qsizetype to)
{
    if (from >= to)
        return false;
    size_t w = size_t(from) / 64;
    const size_t last = size_t(to - 1) / 64;
    quint64 m = marks[w] & (~quint64(0) << (from & 63));
    for (; w < last; m = marks[++w])
        if (m)
            return true;
    return (m & (~quint64(0) >> (63 - ((to - 1) & 63)))) != 0;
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

std::array<qint32, RecordSplit::kLeadBars> LeadBars(QByteArrayView record)
{
    std::array<qint32, RecordSplit::kLeadBars> bars{-1, -1, -1};
    const char* const end = record.data() + record.size();
    const char* from = record.data();
    for (qint32& bar : bars) {
        const void* const at = from < end ? std::memchr(from, '|', size_t(end - from)) : nullptr;
        if (!at)
            break;
        from = static_cast<const char*>(at);
        bar = qint32(from - record.data());
        ++from;
    }
    return bars;
}

qsizetype RecordStore::splitValues(QByteArrayView record, SplitShape shape, bool knownUtf8, quint16* ends, char* values,
                                   std::array<qint32, RecordSplit::kLeadBars>* leadBars)
{
    const auto* const src = reinterpret_cast<const unsigned char*>(record.data());
    const qsizetype size = record.size();
    // The marks of the usual record fit on the stack; a longer one takes them from the heap.
    // Either way threads may split at once.
    constexpr size_t kStackWords = 32;
    const size_t words = size_t(size / 64) + 1;
    quint64 stackMarks[2 * kStackWords];
    std::vector<quint64> heapMarks(words > kStackWords ? 2 * words : 0);
    quint64* const bars = words > kStackWords ? heapMarks.data() : stackMarks;
    quint64* const highs = bars + words;
    markRecord(src, size, bars, highs);
    if (leadBars) {
        leadBars->fill(-1);
        size_t k = 0;
        for (size_t v = 0; v < words && k < leadBars->size(); ++v)
            for (quint64 m = bars[v]; m != 0 && k < leadBars->size(); m &= m - 1)
                (*leadBars)[k++] = qint32(64 * v) + std::countr_zero(m);
    }
    size_t w = 0;
    quint64 unread = bars[0]; // the bars of word w not yet taken
    qsizetype out = 0;
    qsizetype pos = 0; // where the next value starts; beyond the end once no "|" is left
    for (qsizetype i = 0; i < shape.fieldCount; ++i) {
        if (i == shape.lineValue || pos > size) {
            ends[i] = quint16(out);
            continue;
        }
        while (unread == 0 && w + 1 < words)
            unread = bars[++w];
        const qsizetype stop = unread ? qsizetype(64 * w) + std::countr_zero(unread) : size;
        unread &= unread - 1;
        const bool nonAscii = anyMarked(highs, pos, stop);
        // "|" is never part of a multi-byte character, so the record decodes when every value
        // between the bars does; only values with such characters need a look.
        if (nonAscii && !knownUtf8 && !utf8::isValid(record.sliced(pos, stop - pos)))
            return -1;
        copyValue(values + out, src + pos, stop - pos, size - pos);
        out += stop - pos;
        pos = stop + 1;
        ends[i] = quint16(out) | (nonAscii ? kWideFlag : 0);
    }
    if (pos < size && !knownUtf8 && anyMarked(highs, pos, size) && !utf8::isValid(record.sliced(pos)))
        return -1; // the values beyond the last field
    return out;
}

bool RecordStore::fitsCompact(qsizetype recordSize, qsizetype lineTextSize) const
{
    return fieldCount_ > 0 && fieldCount_ <= qsizetype(kWideEnd) && recordSize + lineTextSize <= qsizetype(kWideEnd);
}

RecordStore::CompactResult RecordStore::appendCompact(QByteArrayView record, qsizetype lineValue,
                                                      QByteArrayView lineText, bool knownUtf8)
{
    const qsizetype n = fieldCount_;
    if (!fitsCompact(record.size(), lineText.size()))
        return CompactResult::tooLarge;
    // Room for the widest table; the values are written after a table of a byte an end and moved
    // when the record needs more.
    char* const dst = reserve(2 * n + record.size() + lineText.size());
    ends_.resize(size_t(n));
    const qsizetype size = splitValues(record, SplitShape{n, lineValue}, knownUtf8, ends_.data(), dst + n);
    if (size < 0)
        return CompactResult::notUtf8;
    commitCompact(dst, ends_.data(), size, lineValue, lineText);
    return CompactResult::stored;
}

bool RecordStore::appendSplit(const RecordSplit& split, QByteArrayView lineText, bool knownUtf8)
{
    const qsizetype n = fieldCount_;
    if (split.valuesSize < 0 || split.shape.fieldCount != n || (split.knownUtf8 && !knownUtf8) ||
        !fitsCompact(split.recordSize, lineText.size()))
        return false;
    char* const dst = reserve(2 * n + split.valuesSize + lineText.size());
    if (split.valuesSize > 0)
        std::memcpy(dst + n, split.values, size_t(split.valuesSize));
    commitCompact(dst, split.ends, split.valuesSize, split.shape.lineValue, lineText);
    return true;
}

void RecordStore::commitCompact(char* dst, const quint16* ends, qsizetype size, qsizetype lineValue,
                                QByteArrayView lineText)
{
    const qsizetype n = fieldCount_;
    char* const values = dst + n;
    // The line text goes in at its value, which the split left empty; the ends after it move on.
    const qsizetype line = lineValue >= 0 && lineValue < n ? lineValue : n;
    const qsizetype at = line > 0 ? qsizetype(ends[line - 1] & kWideEnd) : 0;
    const qsizetype extra = line < n ? lineText.size() : 0;
    const qsizetype out = size + extra;
    if (line < n) {
        if (at < size && extra > 0)
            std::memmove(values + at + extra, values + at, size_t(size - at));
        if (extra > 0)
            std::memcpy(values + at, lineText.data(), size_t(extra));
    }
    const quint16 lineEnd = quint16(at + extra) | (line < n && !utf8::isAscii(lineText) ? kWideFlag : 0);
    auto* const table = reinterpret_cast<unsigned char*>(dst);
    if (out <= qsizetype(kSmallEnd)) {
        // The usual record: straight from the ends, in loops the compiler can widen.
        const auto small = [](quint16 e) {
            return static_cast<unsigned char>((e & kSmallEnd) | ((e >> 8) & kSmallFlag));
        };
        unsigned char* __restrict t = table;
        const quint16* __restrict e = ends;
        qsizetype i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= line; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i));
            const __m128i b = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(short(kSmallEnd))),
                                           _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(short(kSmallFlag))));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(t + i), _mm_packus_epi16(b, b));
        }
#endif
        for (; i < line; ++i)
            t[i] = small(e[i]);
        if (line < n) {
            t[line] = small(lineEnd);
            for (qsizetype i = line + 1; i < n; ++i)
                t[i] = small(quint16(e[i] + extra));
        }
        commit(n + out, Kind::small);
        return;
    }
    // The ends as they are with the line text, into the scratch (ends may be it).
    ends_.resize(size_t(n));
    if (ends != ends_.data())
        std::copy(ends, ends + n, ends_.begin());
    if (line < n) {
        ends_[size_t(line)] = lineEnd;
        for (qsizetype i = line + 1; i < n; ++i)
            ends_[size_t(i)] = quint16(ends_[size_t(i)] + extra);
    }
    if (out <= kMediumEnd) {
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
    // A large store is freed by a thread of its own: the caller need not wait for the system to
    // take its pages back.
    size_t held = 0;
    for (const qsizetype size : chunkSizes_)
        held += size_t(size);
    if (held >= kFreeLaterBytes) {
        struct Held {
            std::vector<BigBlock> chunks;
            std::vector<quint32> entries;
        };
        FreeLater(Held{std::move(chunks_), std::move(entries_)});
    }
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
