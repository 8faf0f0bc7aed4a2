#pragma once

#include <QByteArray>
#include <QString>

#include "platform/private_files.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

class QIODevice;

namespace kalbrin {

// Where a streaming decryption puts the plaintext: a new file of mode 0600 (never through a link,
// not synced: a working copy outlives no crash), written as the blocks come. A failed creation or
// write only stops the writing and is kept: the content's own checks come first, as when the
// whole plaintext is decrypted before it is saved. Unless committed, the file is removed when the
// sink goes, so a failed run leaves no plaintext behind.
//
// With a progress, readers can follow the file as it is written: it is made known once the format
// has said which first bytes it writes last (lateHead) or once the first bytes are written, and
// the bytes after that late head that have been written without a gap are final as they come (a
// decryption that fails later ends the progress, and its readers' work counts for nothing); the
// late head and any byte written beyond a gap are final only once the sink is committed.
class PlainSink {
public:
    explicit PlainSink(const QString& path, privatefiles::FileProgress* progress = nullptr);
    ~PlainSink();
    PlainSink(const PlainSink&) = delete;
    PlainSink& operator=(const PlainSink&) = delete;

    // The first size bytes will be written last; told before anything is written.
    void setLateHead(qint64 size);
    // Writes at the end of what append wrote before.
    void append(const char* data, qsizetype size);
    // Writes at a place of its own; the end of the appended bytes does not move.
    void writeAt(qint64 offset, const char* data, qsizetype size);
    // Closes the file and keeps it; raises FileWriteError for the first failure.
    void commit();

private:
    void fail(int error);
    void announce();

    QString path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
    int error_ = 0;
    qint64 end_ = 0;
    privatefiles::FileProgress* const progress_;
    bool announced_ = false;
    qint64 lateHead_ = 0;
    qint64 written_ = 0; // the bytes written from the late head's end on, without a gap
    qint64 size_ = 0;    // the file's size
};

// Reads the device into the buffer until it is full or the device ends; gives the bytes read
// (EStreamError "Stream read error" when a read fails).
qsizetype ReadBlock(QIODevice& input, char* buffer, qsizetype size);

// A memory buffer for the blocks of a streaming run, wiped when it goes (it holds plaintext).
class BlockBuffer {
public:
    explicit BlockBuffer(qsizetype size);
    ~BlockBuffer();
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    char* data() { return bytes_.data(); }
    qsizetype size() const { return bytes_.size(); }

private:
    QByteArray bytes_;
};

// Runs a job over blocks in a thread of its own, one block after the other, while the caller goes
// on with the next. A block handed over belongs to the job until the next hand-over or finish()
// returns, which is when the job is done with it; the caller may read it meanwhile only when the
// job does not change it.
class BlockWorker {
public:
    explicit BlockWorker(std::function<void(char*, qsizetype)> job);
    ~BlockWorker();
    BlockWorker(const BlockWorker&) = delete;
    BlockWorker& operator=(const BlockWorker&) = delete;

    // Waits until the job is done with the previous block, then hands this one over.
    void handOver(char* data, qsizetype size);
    // Waits until the job is done with the last block.
    void finish();

private:
    void run();
    void waitIdle(std::unique_lock<std::mutex>& lock);

    std::function<void(char*, qsizetype)> job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    char* data_ = nullptr;
    qsizetype size_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace kalbrin
