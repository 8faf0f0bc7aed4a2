#include "checks/field_separator.h"

#include "checks/byte_line_reader.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "platform/processors.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kalbrin {

using namespace privatefiles;

namespace {

constexpr qsizetype kChunk = 1 << 20;

// Number of UTF-16 code units the UTF-8 sequence starting with this byte stands for.
int utf16Units(unsigned char lead)
{
    return lead >= 0xF0 && lead <= 0xF7 ? 2 : 1;
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The line with "|" after its twelfth character, written to out (one byte longer than the line).
void writeSeparated(char* out, std::string_view text)
{
    const size_t pos = size_t(FieldSeparatorOffset(text));
    std::memcpy(out, text.data(), pos);
    out[pos] = '|';
    std::memcpy(out + pos + 1, text.data() + pos, text.size() - pos);
}

// Output of the "|" insertion, written out in large blocks.
class LineWriter {
public:
    LineWriter(int fd, const QString& path, qsizetype capacity)
        : fd_(fd), path_(path), buffer_(capacity, Qt::Uninitialized)
    {
    }

    // One line with "|" after its twelfth character, then CR LF.
    void line(const char* text, qsizetype size)
    {
        reserve(size + 3);
        char* out = buffer_.data() + used_;
        writeSeparated(out, std::string_view(text, size_t(size)));
        out[size + 1] = '\r';
        out[size + 2] = '\n';
        used_ += size + 3;
    }

    void flush()
    {
        writeAll(fd_, buffer_.constData(), used_, path_);
        used_ = 0;
    }

private:
    void reserve(qsizetype more)
    {
        if (used_ + more <= buffer_.size())
            return;
        flush();
        if (more > buffer_.size())
            buffer_.resize(more);
    }

    int fd_;
    QString path_;
    QByteArray buffer_;
    qsizetype used_ = 0;
};

} // namespace

qsizetype FieldSeparatorOffset(std::string_view line)
{
    const auto* text = reinterpret_cast<const unsigned char*>(line.data());
    const qsizetype size = qsizetype(line.size());
    // The usual line starts with twelve ASCII characters: its business number, card and serial.
    if (size >= 12) {
        unsigned char high = 0;
        for (int i = 0; i < 12; ++i)
            high |= text[i];
        if (high < 0x80)
            return 12;
    }
    qsizetype pos = 0;
    int units = 0;
    while (pos < size && units < 12) {
        units += utf16Units(text[pos]);
        ++pos;
        while (pos < size && isContinuation(text[pos]))
            ++pos;
    }
    return pos;
}

// The lines are read ahead by a thread of their own, in batches: a batch holds a stretch of the
// file's whole lines as read, and once prepared its lines, each with its "|", end to end. A few
// batches wait at most; while they wait, a few threads that last as long as the reader prepare
// them: they find the lines, insert the "|" and split the lines, so that the reader only reads.
// The threads stop when the source goes.
struct SeparatedLineSource::Reader {
    struct Batch {
        QByteArray raw;   // the stretch as read
        QByteArray bytes; // its lines with their "|"
        std::vector<size_t> ends;
        // The lines split ahead, one after the other so that they are read in one sweep: per
        // line the size of its values (-1: not split) and where its first "|" are (-2: not
        // looked for), shape.fieldCount value ends and the values, padded to four bytes.
        std::vector<char> splits;
        bool split = false; // prepared: the lines are found and split (guarded by the mutex)
        std::exception_ptr failure;
    };
    static constexpr size_t kBatchBytes = size_t(64) << 10;
    // Where one or two threads prepare the stretches, they share a few processors with the check,
    // the load and the reader, and every hand-over wakes a thread that may have to wait for one:
    // there the stretches are four times as long, for a quarter of the hand-overs. On more
    // processors the short ones keep the memory the waiting stretches hold small.
    static constexpr size_t kFewSplittersBatchBytes = size_t(256) << 10;
    static constexpr size_t kWaiting = 6;
    // Preparing a line (finding it, splitting it and probing it) takes longer than storing it:
    // enough threads that the load finds its batches prepared, on the processors the program may
    // run on but the two that the definition check beside it and the load itself take, and no
    // more than six. On two processors or fewer the reader prepares them, sparing the hand-overs.
    static int splitterCount() { return std::clamp(UsableProcessors() - 2, 0, 6); }

    Reader(QFile& file, const QString& fileName, SplitShape shape, bool knownUtf8,
           const privatefiles::GrowingFile* growing, LineProbe probe)
        : lines(file, QStringLiteral("無法讀取檔案:") + fileName, growing), shape(shape), knownUtf8(knownUtf8),
          probe(std::move(probe))
    {
        try {
            if (shape.fieldCount > 0)
                for (int i = 0, n = splitterCount(); i < n; ++i)
                    splitters.emplace_back([this] { splitAhead(); });
        } catch (const std::system_error&) {
            // Fewer threads to be had: those there are prepare the batches (the reader itself when
            // none).
        }
        if (!splitters.empty() && splitters.size() <= 2)
            batchBytes = kFewSplittersBatchBytes;
        try {
            thread = std::thread([this] { read(); });
        } catch (const std::system_error&) {
            // No thread to be had: the lines are read as they are asked for.
        }
    }
    ~Reader()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        room.notify_all();
        work.notify_all();
        if (thread.joinable())
            thread.join();
        for (std::thread& t : splitters)
            t.join();
    }

    void read()
    {
        bool more = true;
        while (more) {
            std::unique_ptr<Batch> batch = takeSpare();
            std::exception_ptr error;
            try {
                bool last = false;
                more = lines.takeLines(batch->raw, qsizetype(batchBytes), last) && !last;
            } catch (...) {
                // The lines of the stretch being read go with it; those before it are loaded.
                error = std::current_exception();
                batch->raw.resize(0);
                more = false;
            }
            if (splitters.empty())
                prepare(*batch); // no thread to be had: prepared here
            batch->split = splitters.empty();
            std::unique_lock<std::mutex> lock(mutex);
            room.wait(lock, [this] { return stop || full.size() < kWaiting; });
            if (stop)
                return;
            if (!batch->split)
                unsplit.push_back(batch.get());
            full.push_back(std::move(batch));
            failure = error;
            done = !more;
            if (!full.back()->split)
                work.notify_one();
            ready.notify_one();
        }
    }

    // Finds the batch's lines, each with its "|", and splits them when a shape is given.
    void prepare(Batch& b) const
    {
        // A line loses at least one byte of its break for its "|", but for a last line without one.
        b.bytes.resize(b.raw.size() + 1);
        char* const out = b.bytes.data();
        size_t at = 0;
        ForEachLine(b.raw.constData(), size_t(b.raw.size()), [&](const char* line, size_t size) {
            writeSeparated(out + at, std::string_view(line, size));
            at += size + 1;
            b.ends.push_back(at);
        });
        b.bytes.resize(qsizetype(at));
        if (shape.fieldCount == 0 || b.ends.empty())
            return;
        // A batch used before keeps the room it had.
        if (const size_t room = splitRoom(b); b.splits.size() < room)
            b.splits.resize(room);
        split(b);
    }

    // A splitting thread: splits the batches that wait, in turn.
    void splitAhead()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return stop || !unsplit.empty(); });
            if (stop)
                return;
            Batch* const b = unsplit.front();
            unsplit.pop_front();
            lock.unlock();
            std::exception_ptr error;
            try {
                prepare(*b);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            b->failure = error;
            b->split = true;
            if (b == full.front().get())
                ready.notify_one();
        }
    }

    // Splits the batch's lines into its split stream, whose room prepare() has made.
    void split(Batch& b) const
    {
        const auto n = size_t(shape.fieldCount);
        char* out = b.splits.data();
        size_t start = 0;
        for (const size_t end : b.ends) {
            const QByteArrayView line(b.bytes.constData() + start, qsizetype(end - start));
            quint16* const ends = reinterpret_cast<quint16*>(out + kSplitHead);
            char* const values = out + kSplitHead + 2 * n;
            // A line too long to be kept compact is not split.
            Head head{-1, {-2, -2, -2}, 0};
            if (line.size() <= RecordStore::kCompactLimit)
                head.size = qint32(RecordStore::splitValues(line, shape, knownUtf8, ends, values, &head.bars));
            if (probe && head.size >= 0)
                head.passed = probe(splitOf(line.data(), line.size(), out, head));
            std::memcpy(out, &head, sizeof head);
            out += splitBytes(head.size);
            start = end;
        }
    }
    struct Head {
        qint32 size;
        std::array<qint32, RecordSplit::kLeadBars> bars;
        qint32 passed; // the probe's answer
    };
    // The split of a line whose split stream entry starts at at.
    RecordSplit splitOf(const char* line, qsizetype size, const char* at, const Head& head) const
    {
        const char* const values = at + kSplitHead + 2 * size_t(shape.fieldCount);
        return RecordSplit{line,     size,      shape,     reinterpret_cast<const quint16*>(at + kSplitHead),
                           values,   head.size, knownUtf8, head.bars[0] != -2,
                           head.bars};
    }
    static constexpr size_t kSplitHead = sizeof(Head);
    // The bytes one line's split takes in the stream, for values of size bytes (-1: not split).
    size_t splitBytes(qint32 size) const
    {
        return kSplitHead + 2 * size_t(shape.fieldCount) + ((size_t(std::max(size, 0)) + 3) & ~size_t(3));
    }
    // Each line's values take no more room than the line, and a long one none.
    size_t splitRoom(const Batch& b) const
    {
        size_t room = b.ends.size() * (kSplitHead + 2 * size_t(shape.fieldCount) + 3);
        size_t start = 0;
        for (const size_t end : b.ends) {
            if (end - start <= size_t(RecordStore::kCompactLimit))
                room += end - start;
            start = end;
        }
        return room;
    }

    std::unique_ptr<Batch> takeSpare()
    {
        std::unique_ptr<Batch> batch;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!spare.empty()) {
                batch = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!batch)
            batch = std::make_unique<Batch>();
        batch->raw.resize(0);
        batch->bytes.resize(0);
        batch->ends.clear();
        batch->split = false;
        batch->failure = nullptr;
        // Room for a batch and a long line, so the buffers are not moved while they fill.
        const qsizetype room = qsizetype(batchBytes + (size_t(64) << 10));
        batch->raw.reserve(room);
        batch->bytes.reserve(room);
        batch->ends.reserve(batchBytes / 32);
        return batch;
    }

    // The next batch, split, into current, or false once the reader is done; what the reader
    // raised is raised here, after the lines read before it. The batch before stays, as the split
    // of its last line may still be in use.
    bool nextBatch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (previous)
            spare.push_back(std::move(previous));
        previous = std::move(current);
        ready.wait(lock, [this] { return (!full.empty() && full.front()->split) || (done && full.empty()); });
        if (full.empty()) {
            if (failure)
                std::rethrow_exception(std::exchange(failure, nullptr));
            return false;
        }
        current = std::move(full.front());
        full.pop_front();
        room.notify_one();
        lock.unlock();
        if (current->failure)
            std::rethrow_exception(current->failure);
        at = 0;
        splitAt = 0;
        return true;
    }

    ByteLineReader lines;
    const SplitShape shape;
    const bool knownUtf8;
    const LineProbe probe;
    std::mutex mutex;
    // Each waited on by one side: the reader for room, the splitting threads for work, the load
    // for the next batch.
    std::condition_variable room, work, ready;
    std::deque<std::unique_ptr<Batch>> full; // read, in the order of the file
    std::deque<Batch*> unsplit;              // of those, the ones no thread has taken to split
    std::vector<std::unique_ptr<Batch>> spare;
    bool stop = false;
    bool done = false;
    std::exception_ptr failure;
    std::unique_ptr<Batch> current, previous;
    size_t at = 0;      // the next line of current
    size_t splitAt = 0; // and its split
    std::vector<std::thread> splitters;
    size_t batchBytes = kBatchBytes; // the length of a stretch, set before the reader starts
    std::thread thread;              // last: it starts once everything above is made
};

SeparatedLineSource::SeparatedLineSource(QFile& file, const QString& fileName, SplitShape shape, bool knownUtf8,
                                         const privatefiles::GrowingFile* growing, LineProbe probe)
    : reader_(new Reader(file, fileName, shape, knownUtf8, growing, std::move(probe)))
{
}

SeparatedLineSource::~SeparatedLineSource() = default;

bool SeparatedLineSource::next(QByteArray& line, RecordSplit* split)
{
    Reader& r = *reader_;
    if (!r.thread.joinable()) {
        std::string_view text;
        if (!r.lines.next(text))
            return false;
        line.resize(qsizetype(text.size() + 1));
        writeSeparated(line.data(), text);
        return true;
    }
    while (!r.current || r.at == r.current->ends.size()) {
        if (!r.nextBatch())
            return false;
    }
    const Reader::Batch& b = *r.current;
    const size_t i = r.at++;
    const size_t start = i == 0 ? 0 : b.ends[i - 1];
    const size_t end = b.ends[i];
    // The batch was written by other threads: what the lines a few ahead need is asked for now,
    // so that it has come over by the time they are taken.
    constexpr size_t kAhead = 1024;
    for (size_t k = 0; k < 2 * 64; k += 64)
        __builtin_prefetch(b.bytes.constData() + std::min(size_t(b.bytes.size()) - 1, start + kAhead + k));
    if (!b.splits.empty())
        for (size_t k = 0; k < 3 * 64; k += 64)
            __builtin_prefetch(b.splits.data() + std::min(b.splits.size() - 1, r.splitAt + kAhead + k));
    line.resize(qsizetype(end - start));
    std::memcpy(line.data(), b.bytes.constData() + start, end - start);
    if (!b.splits.empty()) {
        const char* const at = b.splits.data() + r.splitAt;
        Reader::Head head;
        std::memcpy(&head, at, sizeof head);
        r.splitAt += r.splitBytes(head.size);
        if (split)
            *split = r.splitOf(line.constData(), line.size(), at, head);
    }
    return true;
}

bool SeparatedLineSource::passedProbe(const RecordSplit& split) const
{
    // The split's ends follow its entry's head in the split stream.
    Reader::Head head;
    std::memcpy(&head, reinterpret_cast<const char*>(split.ends) - Reader::kSplitHead, sizeof head);
    return head.passed != 0;
}

bool SeparatedLineSource::holdsFirstLine() const
{
    return reader_->lines.holdsFirstLine();
}

ByteLineReader::FirstLine SeparatedLineSource::firstLine(QByteArray& line)
{
    // The reader thread has given its last lines, so the line reader is this thread's now.
    std::string_view text;
    const ByteLineReader::FirstLine got = reader_->lines.firstLine(text);
    if (got == ByteLineReader::FirstLine::Read) {
        line.resize(qsizetype(text.size() + 1));
        writeSeparated(line.data(), text);
    }
    return got;
}

void InsertFieldSeparator(const QString& fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("無法讀取檔案:") + fileName);
    const QString partName = fileName + QStringLiteral(".part");
    ::unlink(nativePath(partName).constData());
    Fd out(createPrivateFile(partName));
    auto dropPart = qScopeGuard([&] { ::unlink(nativePath(partName).constData()); });

    // Buffers no larger than a small file needs (a line grows by at most three bytes).
    const qsizetype readSize = qsizetype(std::min<qint64>(kChunk, in.size() + 16));
    LineWriter writer(out.get(), partName, std::min<qsizetype>(kChunk * 2, readSize * 3 + 16));
    ByteLineReader reader(in, QStringLiteral("無法讀取檔案:") + fileName);
    std::string_view line;
    while (reader.next(line))
        writer.line(line.data(), qsizetype(line.size()));
    writer.flush();
    out.close(partName);
    if (::rename(nativePath(partName).constData(), nativePath(fileName).constData()) != 0)
        throw Exception(QStringLiteral("無法寫入檔案:") + fileName);
    dropPart.dismiss();
}

} // namespace kalbrin
