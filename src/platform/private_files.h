#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

// Files that hold a declaration's plain text while it is checked: created with mode 0600, never
// through a symbolic link, in folders of mode 0700 that are removed without following links.
namespace kalbrin::privatefiles {

QByteArray nativePath(const QString& path);

// An open file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; a failed close raises (the last word on a failed write).
    void close(const QString& path);

private:
    int fd_;
};

// Opens an existing file for reading, refusing whatever is not a regular file (a folder, a fifo,
// a device, also behind a link) without ever blocking on it; -1 with errno set when it cannot.
int openRegularFile(const QString& path);
// The same, into a QFile that owns the descriptor; false when it cannot.
bool openRegularFile(QFile& file, const QString& path);

// A new file of mode 0600 that must not exist yet; raises kalbrin::Exception.
int createPrivateFile(const QString& path);
void writeAll(int fd, const char* data, qsizetype size, const QString& path);
// Writes the bytes into a new private file, without waiting for them to reach the disk (a working
// copy outlives no crash). Any failure, also of the creation, raises FileWriteError and leaves no
// partial file.
void writePrivateFile(const QString& path, QByteArrayView bytes);
// The FileWriteError for a file that cannot be written for the reason error (an errno value).
[[noreturn]] void raiseWriteError(const QString& path, int error);
// The same for a reason in words.
[[noreturn]] void raiseWriteError(const QString& path, const QString& reason);
// Copies source into a new private file.
void copyIntoPrivateFile(const QString& source, const QString& target);

// A file that another thread is still writing, read as far as its bytes are final. Its first
// lateHead() bytes may be written last, once the rest is known: they are final only with the whole
// file (waitWhole). The bytes after them are final from the first on, as they come.
class GrowingFile {
public:
    // The size the file is expected to reach, or 0 (for the readers' buffers).
    virtual qint64 sizeHint() const = 0;
    // The bytes at the start that are final only with the whole file; known once the file is made.
    virtual qint64 lateHead() const = 0;
    // Waits until the final bytes that follow the late head reach beyond size or the writing has
    // ended; where they end then.
    virtual qint64 readyBeyond(qint64 size) const = 0;
    // Waits until the writing has ended; whether the whole file is final (false after a failure).
    virtual bool waitWhole() const = 0;

protected:
    ~GrowingFile() = default;
};

// How far a file written by another thread has come: the writer tells (made, grown, whole, ended),
// the readers follow (GrowingFile).
class FileProgress final : public GrowingFile {
public:
    explicit FileProgress(qint64 sizeHint = 0) : sizeHint_(sizeHint) {}
    qint64 sizeHint() const override { return sizeHint_; }
    qint64 lateHead() const override;
    qint64 readyBeyond(qint64 size) const override;
    bool waitWhole() const override;
    // Waits until the file is made or the writing has ended; whether it is made.
    bool waitMade() const;

    // The file is made; its first lateHead bytes will be written last.
    void made(qint64 lateHead = 0);
    // The bytes from the late head's end up to finalBytes are final; fewer than told before change
    // nothing.
    void grown(qint64 finalBytes);
    // Every byte of the file is final (the late head too).
    void whole(qint64 size);
    // Nothing more is written (also after a failure).
    void ended();

private:
    const qint64 sizeHint_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool made_ = false;
    bool whole_ = false;
    bool ended_ = false;
    qint64 lateHead_ = 0;
    qint64 final_ = 0;
};

// Copies source into a new private file as copyIntoPrivateFile does, in a thread of its own and a
// stretch at a time, so that readers of the new file can follow the copy as it grows
// (readyBeyond). The source and the new file are opened, and what that raises is raised, before
// the constructor returns. finish() waits for the end and raises what the copy raised; a copy
// that failed or was not finished leaves no file behind.
class GrowingCopy final : public GrowingFile {
public:
    static constexpr qint64 kStretch = qint64(4) << 20;
    // stretch: the most that is copied before the readers hear of it.
    GrowingCopy(const QString& source, const QString& target, qint64 stretch = kStretch);
    // Stops a copy still going and waits for it.
    ~GrowingCopy();
    GrowingCopy(const GrowingCopy&) = delete;
    GrowingCopy& operator=(const GrowingCopy&) = delete;

    // The source's size when the copy began.
    qint64 sizeHint() const override { return progress_.sizeHint(); }
    // The bytes copied are final, from the first on.
    qint64 lateHead() const override { return 0; }
    qint64 readyBeyond(qint64 size) const override { return progress_.readyBeyond(size); }
    bool waitWhole() const override { return progress_.waitWhole(); }
    void finish();

private:
    void run();

    const QString source_, target_;
    const qint64 stretch_;
    Fd in_;
    FileProgress progress_;
    std::unique_ptr<Fd> out_;
    std::atomic<bool> stop_{false};
    bool finished_ = false;
    std::exception_ptr failure_; // set by the copying thread before it ends
    std::thread thread_;         // last: it starts once everything above is made
};
// A second name for a private file that nothing writes any more (a hard link: the same bytes at
// no cost); a copy where the file system has no links.
void linkOrCopyPrivateFile(const QString& source, const QString& target);
// Makes a new folder of mode 0700 below parent (made with 0700 when missing); its path ends with "/".
QString makePrivateFolder(const QString& parent, const QString& prefix);
// A private folder that holds a lock for as long as this object lives (an flock on a file inside
// it, released by the system when the process ends, however it ends). A folder whose lock can be
// taken belongs to no living run: SweepUnlockedFolders removes it.
class LockedFolder {
public:
    // Makes a new folder below parent as makePrivateFolder does and locks it.
    LockedFolder(const QString& parent, const QString& prefix);
    // Unlocks and removes the folder.
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
    Fd lock_;
};

// The file inside a locked folder that carries its lock.
QString folderLockName();

// Removes every folder below parent whose name starts with prefix and whose lock can be taken:
// folders left by a run that was killed or crashed. Folders a living run holds stay; a folder
// too young to have its lock yet stays too. Links are never followed.
void SweepUnlockedFolders(const QString& parent, const QString& prefix);

// How hard a removal tries an entry that is busy (a mount point, say): again after retryWait, at
// most retries more times, and never once the removal has run for budget. An entry that fails for
// any other reason (no permission, a read-only file system) is not tried again.
struct RemoveLimits {
    std::chrono::milliseconds retryWait{};
    int retries = 5;
    std::chrono::milliseconds budget = std::chrono::milliseconds::max();
};

// What a removal left: the paths that stay (a folder's with a trailing "/": one that could not be
// listed or removed, beside its entries that stay), and how many tries were made again.
struct RemoveReport {
    QStringList left;
    int retries = 0;
};

// Removes a folder and everything below it, then the folder itself. A symbolic link is removed
// as the link and never followed, also when the folder itself is one; a plain file is not a
// folder and stays. An empty path and the root folder are refused.
RemoveReport removeTree(const QString& folder, const RemoveLimits& limits);
// The same, a busy entry tried again after retryWait at most five more times; nothing is reported.
void removeTree(const QString& folder, std::chrono::milliseconds retryWait = {});

} // namespace kalbrin::privatefiles
