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
    };
    static constexpr size_t kBatchBytes = size_t(256) << 10;
    static constexpr size_t kWaiting = 3;

    explicit Reader(QFile& file, const QString& fileName) : lines(file, QStringLiteral("無法讀取檔案:") + fileName)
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
            Batch batch = takeSpare();
            std::exception_ptr error;
            try {
                std::string_view text;
                while (batch.bytes.size() < kBatchBytes && (more = lines.next(text))) {
                    const size_t start = batch.bytes.size();
                    batch.bytes.resize(start + text.size() + 1);
                    writeSeparated(batch.bytes.data() + start, text);
                    batch.ends.push_back(batch.bytes.size());
                }
            } catch (...) {
                error = std::current_exception();
                more = false;
            }
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stop || full.size() < kWaiting; });
            if (stop)
                return;
            full.push_back(std::move(batch));
            failure = error;
            done = !more;
            changed.notify_all();
        }
    }

    Batch takeSpare()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        Batch batch;
        if (!spare.empty()) {
            batch = std::move(spare.back());
            spare.pop_back();
        }
        batch.bytes.clear();
        batch.ends.clear();
        // Room for a batch and a long line, so the buffer is not moved while it fills.
        batch.bytes.reserve(kBatchBytes + (size_t(64) << 10));
        return batch;
    }

    // The next batch into current, or false once the reader is done; what the reader raised is
    // raised here, after the lines read before it.
    bool nextBatch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        spare.push_back(std::move(current));
        changed.wait(lock, [this] { return done || !full.empty(); });
        if (full.empty()) {
            if (failure)
                std::rethrow_exception(std::exchange(failure, nullptr));
            return false;
        }
        current = std::move(full.front());
        full.pop_front();
        changed.notify_all();
        at = 0;
        return true;
    }

    ByteLineReader lines;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> full;
    std::vector<Batch> spare;
    bool stop = false;
    bool done = false;
    std::exception_ptr failure;
    Batch current;
    size_t at = 0;
    std::thread thread; // last: it starts once everything above is made
};

SeparatedLineSource::SeparatedLineSource(QFile& file, const QString& fileName) : reader_(new Reader(file, fileName)) {}

SeparatedLineSource::~SeparatedLineSource() = default;

bool SeparatedLineSource::next(QByteArray& line)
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
    while (r.at == r.current.ends.size()) {
        if (!r.nextBatch())
            return false;
    }
    const size_t start = r.at == 0 ? 0 : r.current.ends[r.at - 1];
    const size_t end = r.current.ends[r.at++];
    line.resize(qsizetype(end - start));
    std::memcpy(line.data(), r.current.bytes.data() + start, end - start);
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
