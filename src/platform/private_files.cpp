#include "platform/private_files.h"

#include "platform/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kalbrin::privatefiles {

namespace {

constexpr qsizetype kChunk = 1 << 20;

[[noreturn]] void fail(const QString& what, const QString& path)
{
    // Taken first, since the calls that build the message may change errno.
    const int error = errno;
    throw Exception(what + QStringLiteral(":") + path + QStringLiteral(" (") +
                    QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")"));
}

// One removal's limits and what it has found so far.
struct Removal {
    const RemoveLimits& limits;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    RemoveReport report;

    // Whether a failure with that error is worth another try now, after the wait (taken here).
    bool again(int error, int& tries)
    {
        // Only a busy entry may pass; a permission or a read-only file system stays as it is.
        if (error != EBUSY || tries >= limits.retries)
            return false;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (spent + limits.retryWait > limits.budget)
            return false;
        ++tries;
        ++report.retries;
        std::this_thread::sleep_for(limits.retryWait);
        return true;
    }
};

// Removes the entry name of the folder parentFd (whose path is folder) without following
// symbolic links; the descriptors keep a folder that is swapped for a link while we work from
// leading us out.
void removeEntryAt(int parentFd, const QString& folder, const char* name, Removal& removal)
{
    const QString path = folder + QFile::decodeName(name);
    struct stat st {};
    if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) {
            // A folder we may not list: give it back to its owner, as clearing its attributes would.
            fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, 0);
            fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        bool listed = false;
        if (fd >= 0) {
            fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
            if (DIR* dir = fdopendir(fd)) {
                std::vector<std::string> names;
                while (const dirent* e = readdir(dir)) {
                    const std::string entry = e->d_name;
                    if (entry != "." && entry != "..")
                        names.push_back(entry);
                }
                for (const std::string& entry : names)
                    removeEntryAt(dirfd(dir), path + u'/', entry.c_str(), removal);
                closedir(dir);
                listed = true;
            } else {
                close(fd);
            }
        }
        // A folder that still holds an entry stays; that entry was reported, or the folder is.
        for (int tries = 0;;) {
            if (unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
                return;
            const int error = errno;
            if (!removal.again(error, tries)) {
                if (!listed || (error != ENOTEMPTY && error != EEXIST))
                    removal.report.left << path + u'/';
                return;
            }
        }
    }
    for (int tries = 0;;) {
        if (unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
            return;
        if (!removal.again(errno, tries)) {
            removal.report.left << path;
            return;
        }
    }
}

[[noreturn]] void failWrite(const QString& path)
{
    raiseWriteError(path, errno);
}

QString IncludeTrailingSlashLocal(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

} // namespace

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

Fd::~Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Fd::close(const QString& path)
{
    const int fd = fd_;
    // Cleared before the call, so the destructor cannot close the number a second time when this
    // raises; by then it may belong to another file.
    fd_ = -1;
    if (::close(fd) != 0)
        failWrite(path);
}

int openRegularFile(const QString& path)
{
    // Non-blocking, so a fifo without a writer cannot hold the window's thread in open().
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        // Set after close, which may itself change errno.
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool openRegularFile(QFile& file, const QString& path)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

void raiseWriteError(const QString& path, int error)
{
    raiseWriteError(path, QString::fromLocal8Bit(std::strerror(error)));
}

void raiseWriteError(const QString& path, const QString& reason)
{
    throw FileWriteError(QStringLiteral("無法寫入檔案:") + path + QStringLiteral(" (") + reason + QStringLiteral(")"),
                         reason);
}

int createPrivateFile(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("無法建立工作檔案"), path);
    return fd;
}

void writeAll(int fd, const char* data, qsizetype size, const QString& path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWrite(path);
        }
        data += n;
        size -= n;
    }
}

void writePrivateFile(const QString& path, QByteArrayView bytes)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        failWrite(path);
    Fd out(fd);
    // Set only once the file was made by this call: when the open fails because the name exists,
    // that other file must stay. It is dismissed after close, since close can still report a
    // failed write.
    auto dropFile = qScopeGuard([&] { ::unlink(nativePath(path).constData()); });
    writeAll(out.get(), bytes.data(), bytes.size(), path);
    out.close(path);
    dropFile.dismiss();
}

namespace {

// Copies the next stretch of at most most bytes from in to out, and returns its size (0 at the
// end of in). The kernel copies without the data passing through here where it can; plain reads
// and writes where it cannot (another file system, an old kernel), from then on.
qint64 copyStretch(int in, int out, qint64 most, bool& plain, QByteArray& buffer, const QString& source,
                   const QString& target)
{
    // Null offsets make the kernel move both file positions, so a switch to plain reads and writes
    // goes on where the last stretch ended. plain and buffer belong to the caller and carry that
    // choice over to the next call.
    while (!plain) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(most), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // These errors concern the target and raise FileWriteError; what is left below, apart from
        // the errors that lead to plain copying, is told as a failure to read the source.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EROFS)
            failWrite(target);
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            fail(QStringLiteral("無法讀取檔案"), source);
        plain = true;
    }
    if (buffer.isEmpty())
        buffer = QByteArray(kChunk, Qt::Uninitialized);
    for (;;) {
        // One read takes at most the buffer's 1 MiB, even when most is larger, so a result below
        // most does not mean the end; only 0 does.
        const ssize_t r = ::read(in, buffer.data(), size_t(std::min<qint64>(most, buffer.size())));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("無法讀取檔案"), source);
        }
        if (r > 0)
            writeAll(out, buffer.constData(), r, target);
        return r;
    }
}

} // namespace

void copyIntoPrivateFile(const QString& source, const QString& target)
{
    Fd in(openRegularFile(source));
    if (in.get() < 0)
        fail(QStringLiteral("無法讀取檔案"), source);
    Fd out(createPrivateFile(target));
    // A copy that fails leaves no partial file behind.
    auto dropTarget = qScopeGuard([&] { ::unlink(nativePath(target).constData()); });
    bool plain = false;
    QByteArray buffer;
    while (copyStretch(in.get(), out.get(), qint64(kChunk) * 64, plain, buffer, source, target) > 0) {
    }
    out.close(target);
    dropTarget.dismiss();
}

namespace {

qint64 sizeOf(const Fd& fd)
{
    // The GrowingCopy constructor asks for the size before it checks that in_ was opened, so a
    // descriptor of -1 has to give 0 here.
    struct stat st {};
    return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 ? qint64(st.st_size) : 0;
}

} // namespace

GrowingCopy::GrowingCopy(const QString& source, const QString& target, qint64 stretch)
    : source_(source), target_(target), stretch_(std::max<qint64>(stretch, 1)), in_(openRegularFile(source)),
      progress_(sizeOf(in_))
{
    if (in_.get() < 0)
        fail(QStringLiteral("無法讀取檔案"), source);
    out_ = std::make_unique<Fd>(createPrivateFile(target));
    progress_.made();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // run keeps its own exceptions, so a failure here also waits for finish(); readers find
        // the writing ended and do not block.
        run(); // no thread to be had: the copy is made here and now
    }
}

GrowingCopy::~GrowingCopy()
{
    // run looks at this flag between stretches, so the join waits for little more than the stretch
    // in progress. Without a successful finish() the target goes, even when every byte was copied.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (!finished_)
        ::unlink(nativePath(target_).constData());
}

void GrowingCopy::run()
{
    try {
        bool plain = false;
        QByteArray buffer;
        qint64 copied = 0;
        while (!stop_) {
            const qint64 n = copyStretch(in_.get(), out_->get(), stretch_, plain, buffer, source_, target_);
            if (n == 0) {
                out_->close(target_);
                progress_.whole(copied);
                break;
            }
            copied += n;
            progress_.grown(copied);
        }
    } catch (...) {
        failure_ = std::current_exception();       // read once the thread is joined
        ::unlink(nativePath(target_).constData()); // a copy that fails leaves no partial file behind
    }
    progress_.ended();
}

qint64 FileProgress::lateHead() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lateHead_;
}

qint64 FileProgress::readyBeyond(qint64 size) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // With 4 MiB final, a reader that asks beyond 0 gets 4 MiB at once, and one that asks beyond 4
    // MiB waits for more. A result not above size means the writing has ended, perhaps by a
    // failure.
    changed_.wait(lock, [&] { return final_ > size || ended_; });
    return final_;
}

bool FileProgress::waitWhole() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return whole_ || ended_; });
    return whole_;
}

bool FileProgress::waitMade() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return made_ || ended_; });
    return made_;
}

void FileProgress::made(qint64 lateHead)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    made_ = true;
    lateHead_ = lateHead;
    final_ = std::max(final_, lateHead);
    changed_.notify_all();
}

void FileProgress::grown(qint64 finalBytes)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (finalBytes <= final_)
        return;
    final_ = finalBytes;
    changed_.notify_all();
}

void FileProgress::whole(qint64 size)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    whole_ = true;
    final_ = std::max(final_, size);
    changed_.notify_all();
}

void FileProgress::ended()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void GrowingCopy::finish()
{
    if (thread_.joinable())
        thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
    finished_ = true;
}

void linkOrCopyPrivateFile(const QString& source, const QString& target)
{
    if (::link(nativePath(source).constData(), nativePath(target).constData()) == 0)
        return;
    // These mean that no link can be made here, but a copy may work; any other error, such as a
    // target that exists, is raised.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK)
        fail(QStringLiteral("無法建立工作檔案"), target);
    copyIntoPrivateFile(source, target);
}

QString makePrivateFolder(const QString& parent, const QString& prefix)
{
    if (::mkdir(nativePath(parent).constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("無法產生目錄"), parent);
    QByteArray pattern = nativePath(parent + QStringLiteral("/") + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        fail(QStringLiteral("無法產生目錄"), parent);
    return QFile::decodeName(pattern) + QStringLiteral("/");
}

QString folderLockName()
{
    return QStringLiteral(".lock");
}

namespace {

int openLock(const QString& folder, int flags)
{
    return ::open(nativePath(folder + folderLockName()).constData(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

LockedFolder::LockedFolder(const QString& parent, const QString& prefix)
    : path_(makePrivateFolder(parent, prefix)), lock_(openLock(path_, O_CREAT | O_EXCL))
{
    if (lock_.get() < 0 || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        // removeTree can change errno, so the reason is saved and put back for fail. The folder is
        // removed here because the destructor does not run for an object whose constructor raises.
        const int error = errno;
        removeTree(path_);
        errno = error;
        fail(QStringLiteral("無法產生目錄"), parent);
    }
}

LockedFolder::~LockedFolder()
{
    // Removed while still locked, so no sweep of another instance races with us.
    removeTree(path_);
}

void SweepUnlockedFolders(const QString& parent, const QString& prefix)
{
    const QByteArray native = nativePath(parent);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return;
    std::vector<std::string> names;
    const QByteArray wanted = nativePath(prefix);
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, wanted.constData(), size_t(wanted.size())) == 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    const QString base = IncludeTrailingSlashLocal(parent);
    for (const std::string& name : names) {
        const QString folder = base + QFile::decodeName(name.c_str()) + QStringLiteral("/");
        struct stat st {};
        // The ending slash is cut off, since lstat would follow a link named with one.
        if (::lstat(nativePath(folder.chopped(1)).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Without O_CREAT, so looking at a folder never gives it a lock file.
        Fd lock(openLock(folder, 0));
        if (lock.get() < 0) {
            // No lock file: a folder just made by a run that has yet to lock it, or one left
            // before it could. Only an old one is taken for left over.
            if (errno == ENOENT && ::time(nullptr) - st.st_mtime > 60)
                removeTree(folder);
            continue;
        }
        // LOCK_NB gives up at once when a run holds the lock. Taken here, it stays with lock until
        // the folder is removed.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
            removeTree(folder);
    }
}

RemoveReport removeTree(const QString& folder, const RemoveLimits& limits)
{
    Removal removal{limits, std::chrono::steady_clock::now(), {}};
    if (folder.isEmpty())
        return {};
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const qsizetype slash = path.lastIndexOf(u'/');
    if (path == QStringLiteral("/") || slash < 0)
        return {};
    const QByteArray parent = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    const int parentFd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return {};
    struct stat st {};
    // A folder, or a link standing where one is expected (removed as the link); never a plain file.
    if (fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
        removeEntryAt(parentFd, path.left(slash + 1), name.constData(), removal);
    close(parentFd);
    return removal.report;
}

void removeTree(const QString& folder, std::chrono::milliseconds retryWait)
{
    removeTree(folder, RemoveLimits{.retryWait = retryWait});
}

} // namespace kalbrin::privatefiles
