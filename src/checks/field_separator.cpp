#include "checks/field_separator.h"

#include "checks/byte_line_reader.h"
#include "platform/exception.h"
#include "platform/private_files.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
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

// The lines are read ahead by a thread of their own, in batches: a batch holds the lines of a
// stretch of the file, each with its "|", end to end. A few batches wait at most; the reader
// stops when the source goes.
struct SeparatedLineSource::Reader {
    struct Batch {
        std::vector<char> bytes;
        std::vector<size_t> ends;
        // The lines split ahead: per line where its values start and their size (-1: not split),
        // and shape.fieldCount value ends.
        std::vector<std::pair<size_t, qsizetype>> splits;
        std::vector<char> values;
        std::vector<quint16> valueEnds;
    };
    // A batch read, and the split of its lines while it goes on.
    struct Waiting {
        std::unique_ptr<Batch> batch;
        std::future<void> split; // last: it is waited for before the batch goes
    };
    static constexpr size_t kBatchBytes = size_t(128) << 10;
    static constexpr size_t kWaiting = 4;

    Reader(QFile& file, const QString& fileName, SplitShape shape, bool knownUtf8)
        : lines(file, QStringLiteral("無法讀取檔案:") + fileName), shape(shape), knownUtf8(knownUtf8)
    {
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
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void read()
    {
        bool more = true;
        while (more) {
            std::unique_ptr<Batch> batch = takeSpare();
            std::exception_ptr error;
            try {
                std::string_view text;
                while (batch->bytes.size() < kBatchBytes && (more = lines.next(text))) {
                    const size_t start = batch->bytes.size();
                    batch->bytes.resize(start + text.size() + 1);
                    writeSeparated(batch->bytes.data() + start, text);
                    batch->ends.push_back(batch->bytes.size());
                }
            } catch (...) {
                error = std::current_exception();
                more = false;
            }
            Waiting waiting{std::move(batch), {}};
            if (shape.fieldCount > 0 && !waiting.batch->ends.empty()) {
                Batch* b = waiting.batch.get();
                try {
                    waiting.split = std::async(std::launch::async, [this, b] { split(*b); });
                } catch (const std::system_error&) {
                    split(*b); // no thread to be had: split here
                }
            }
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stop || full.size() < kWaiting; });
            if (stop)
                return;
            full.push_back(std::move(waiting));
            failure = error;
            done = !more;
            changed.notify_all();
        }
    }

    void split(Batch& b) const
    {
        const auto n = size_t(shape.fieldCount);
        // Each line's values take no more room than the line.
        b.values.resize(b.bytes.size() + 16);
        b.valueEnds.resize(b.ends.size() * n);
        b.splits.resize(b.ends.size());
        size_t at = 0;
        size_t start = 0;
        for (size_t i = 0; i < b.ends.size(); ++i) {
            const QByteArrayView line(b.bytes.data() + start, qsizetype(b.ends[i] - start));
            const qsizetype size =
                RecordStore::splitValues(line, shape, knownUtf8, b.valueEnds.data() + i * n, b.values.data() + at);
            b.splits[i] = {at, size};
            at += size_t(std::max<qsizetype>(size, 0));
            start = b.ends[i];
        }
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
        batch->bytes.clear();
        batch->ends.clear();
        batch->splits.clear();
        // Room for a batch and a long line, so the buffer is not moved while it fills.
        batch->bytes.reserve(kBatchBytes + (size_t(64) << 10));
        return batch;
    }

    // The next batch into current, or false once the reader is done; what the reader raised is
    // raised here, after the lines read before it. The batch before stays, as the split of its
    // last line may still be in use.
    bool nextBatch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (previous)
            spare.push_back(std::move(previous));
        previous = std::move(current);
        changed.wait(lock, [this] { return done || !full.empty(); });
        if (full.empty()) {
            if (failure)
                std::rethrow_exception(std::exchange(failure, nullptr));
            return false;
        }
        Waiting waiting = std::move(full.front());
        full.pop_front();
        changed.notify_all();
        lock.unlock();
        if (waiting.split.valid())
            waiting.split.get();
        current = std::move(waiting.batch);
        at = 0;
        return true;
    }

    ByteLineReader lines;
    const SplitShape shape;
    const bool knownUtf8;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Waiting> full;
    std::vector<std::unique_ptr<Batch>> spare;
    bool stop = false;
    bool done = false;
    std::exception_ptr failure;
    std::unique_ptr<Batch> current, previous;
    size_t at = 0;
    std::thread thread; // last: it starts once everything above is made
};

SeparatedLineSource::SeparatedLineSource(QFile& file, const QString& fileName, SplitShape shape, bool knownUtf8)
    : reader_(new Reader(file, fileName, shape, knownUtf8))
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
    line.resize(qsizetype(end - start));
    std::memcpy(line.data(), b.bytes.data() + start, end - start);
    if (split && !b.splits.empty()) {
        const auto [values, size] = b.splits[i];
        *split = RecordSplit{line.constData(), line.size(), r.shape,
                             b.valueEnds.data() + i * size_t(r.shape.fieldCount), b.values.data() + values, size,
                             r.knownUtf8};
    }
    return true;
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
