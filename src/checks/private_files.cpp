/*
 * Creates, fills, copies and deletes working files that only the current user may open. Failing
 * calls end in one thrown Exception built from errno, except the final tree removal, which ignores
 * errors. Copying opens the source first, then creates the target through an owning descriptor and
 * closes it explicitly, so that late write errors still surface.
 */
#include "checks/private_files.h"

#include "platform/exception.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalbrin::privatefiles {

namespace {

constexpr qsizetype kChunk = 1 << 20;

[[noreturn]] void fail(const QString& what, const QString& path)
{
    // errno is saved first, because building the message may itself change it.
    const int error = errno;
    throw Exception(what + QStringLiteral(":") + path + QStringLiteral(" (") +
                    QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")"));
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    // Zero keeps nftw walking, so one entry that cannot be removed does not stop the rest.
    return 0;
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
    // The member is reset before the call, so the destructor cannot close the same number again
    // when fail throws.
    fd_ = -1;
    if (::close(fd) != 0)
        fail(QStringLiteral("無法寫入工作檔案"), path);
}

int createPrivateFile(const QString& path)
{
    // O_EXCL makes an existing path an error instead of reusing it.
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
            fail(QStringLiteral("無法寫入工作檔案"), path);
        }
        // A write may take only part of the data; the loop goes on with the remainder.
        data += n;
        size -= n;
    }
}

void copyIntoPrivateFile(const QString& source, const QString& target)
{
    Fd in(::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        fail(QStringLiteral("無法讀取檔案"), source);
    Fd out(createPrivateFile(target));
    // The kernel copies without the data passing through here where it can; plain reads and writes
    // where it cannot (another file system, an old kernel).
    for (;;) {
        // Null offsets move both file positions, so the fallback below resumes where the kernel
        // stopped.
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size_t(kChunk) * 64, 0);
        if (n > 0)
            continue;
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            fail(QStringLiteral("無法讀取檔案"), source);
        QByteArray buffer(kChunk, Qt::Uninitialized);
        for (;;) {
            const ssize_t r = ::read(in.get(), buffer.data(), static_cast<size_t>(buffer.size()));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("無法讀取檔案"), source);
            }
            if (r == 0)
                break;
            writeAll(out.get(), buffer.constData(), r, target);
        }
        break;
    }
    out.close(target);
}

QString makePrivateFolder(const QString& parent, const QString& prefix)
{
    if (::mkdir(nativePath(parent).constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("無法產生目錄"), parent);
    // mkdtemp replaces the six X in this buffer, which then holds the real name.
    QByteArray pattern = nativePath(parent + QStringLiteral("/") + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        fail(QStringLiteral("無法產生目錄"), parent);
    return QFile::decodeName(pattern) + QStringLiteral("/");
}

void removeTree(const QString& dir)
{
    ::nftw(nativePath(dir).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace kalbrin::privatefiles
