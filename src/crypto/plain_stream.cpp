/*
 * Writes decrypted plaintext to a new file that is kept only after a successful commit, and
 * supplies the block reading, wiped buffers and worker thread for doing so in pieces. PlainSink
 * sends append through writeAt, which keeps the first error and writes nothing more after it;
 * commit then raises it. BlockWorker passes one block at a time through data_ and size_: busy_,
 * guarded by mutex_, says whose turn it is, and changed_ wakes both sides.
 */
#include "crypto/plain_stream.h"

#include "crypto/crypto_errors.h"
#include "platform/private_files.h"
#include "platform/secure_wipe.h"

#include <QIODevice>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kalbrin {

PlainSink::PlainSink(const QString& path, privatefiles::FileProgress* progress) : path_(path), progress_(progress)
{
    fd_ =
        ::open(privatefiles::nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fail(errno);
    else
        created_ = true;
}

void PlainSink::announce()
{
    if (announced_ || !created_)
        return;
    announced_ = true;
    if (progress_)
        progress_->made(lateHead_);
}

void PlainSink::setLateHead(qint64 size)
{
    lateHead_ = std::max<qint64>(size, 0);
    written_ = lateHead_;
    announce();
}

PlainSink::~PlainSink()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Only a file this sink made is removed, never one that was there before.
    if (created_ && !committed_)
        ::unlink(privatefiles::nativePath(path_).constData());
}

void PlainSink::fail(int error)
{
    if (error_ == 0)
        error_ = error;
}

void PlainSink::writeAt(qint64 offset, const char* data, qsizetype size)
{
    announce();
    const qint64 from = offset;
    while (size > 0 && error_ == 0) {
        const ssize_t n = ::pwrite(fd_, data, static_cast<size_t>(size), offset);
        if (n < 0) {
            if (errno != EINTR)
                fail(errno);
            continue;
        }
        data += n;
        size -= n;
        offset += n;
    }
    if (error_ != 0)
        return;
    size_ = std::max(size_, offset);
    // With a late head of 8, 100 bytes at 8 move written_ to 108; 10 bytes at 200 then leave a gap
    // and move only size_, to 210. Filling in the head afterwards ends at 8 and reports nothing.
    if (from <= written_ && offset > written_) {
        written_ = offset;
        if (progress_)
            progress_->grown(written_);
    }
}

void PlainSink::append(const char* data, qsizetype size)
{
    writeAt(end_, data, size);
    end_ += size;
}

void PlainSink::commit()
{
    if (fd_ >= 0 && ::close(fd_) != 0)
        fail(errno);
    // Cleared before the raise, so the destructor does not close the descriptor a second time;
    // committed_ is still false then, and the file is removed.
    fd_ = -1;
    if (error_ != 0)
        privatefiles::raiseWriteError(path_, error_);
    committed_ = true;
    announce();
    if (progress_)
        progress_->whole(size_);
}

qsizetype ReadBlock(QIODevice& input, char* buffer, qsizetype size)
{
    qsizetype got = 0;
    while (got < size) {
        const qint64 n = input.read(buffer + got, size - got);
        if (n < 0)
            throw EStreamError(QStringLiteral("Stream read error"));
        // A read of 0 counts as the end, so a result below size marks the last block.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

BlockBuffer::BlockBuffer(qsizetype size) : bytes_(size, Qt::Uninitialized) {}

BlockBuffer::~BlockBuffer()
{
    SecureWipe(bytes_.data(), static_cast<std::size_t>(bytes_.size()));
}

BlockWorker::BlockWorker(std::function<void(char*, qsizetype)> job) : job_(std::move(job))
{
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: each block is done in the caller's thread as it is handed over.
    }
}

BlockWorker::~BlockWorker()
{
    if (!thread_.joinable())
        return;
    {
        std::unique_lock lock(mutex_);
        waitIdle(lock);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BlockWorker::waitIdle(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return !busy_; });
}

void BlockWorker::handOver(char* data, qsizetype size)
{
    // Without a thread the job has run by the time this returns, and busy_ stays false, so
    // finish() does not block.
    if (!thread_.joinable())
        return job_(data, size);
    {
        std::unique_lock lock(mutex_);
        waitIdle(lock);
        data_ = data;
        size_ = size;
        busy_ = true;
    }
    changed_.notify_all();
}

void BlockWorker::finish()
{
    std::unique_lock lock(mutex_);
    waitIdle(lock);
}

void BlockWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stop_; });
        // Tests busy_ rather than stop_, so a block already handed over is done before the thread
        // ends.
        if (!busy_)
            return;
        char* data = data_;
        const qsizetype size = size_;
        // The job runs unlocked so the caller can go on; busy_, still true, keeps handOver from
        // replacing the block.
        lock.unlock();
        job_(data, size);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace kalbrin
