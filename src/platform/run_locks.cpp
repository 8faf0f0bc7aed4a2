#include "platform/run_locks.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalbrin {

namespace {

int openLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Whether the lock was taken (an interrupted wait is taken up again).
bool lock(int fd, int operation)
{
    int result = 0;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// A descriptor this process inherited that is open on the file at path; -1 when there is none.
int inheritedDescriptor(const QString& path)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return -1;
    const QStringList names = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : names) {
        bool number = false;
        const int fd = name.toInt(&number);
        struct stat open {};
        if (number && fd > 2 && ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_dev == file.st_dev &&
            open.st_ino == file.st_ino)
            return fd;
    }
    return -1;
}

} // namespace

SharedUseLock::SharedUseLock(const QString& path)
{
    fd_ = inheritedDescriptor(path);
    if (fd_ >= 0) {
        // Not handed on again unasked.
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
        return;
    }
    fd_ = openLockFile(path);
}

SharedUseLock::~SharedUseLock()
{
    if (fd_ >= 0)
        ::close(fd_); // a program that inherited the hold keeps it
}

bool SharedUseLock::tryAlone()
{
    return fd_ < 0 || lock(fd_, LOCK_EX | LOCK_NB);
}

void SharedUseLock::share()
{
    if (fd_ >= 0)
        lock(fd_, LOCK_SH);
}

void SharedUseLock::passOn()
{
    if (fd_ >= 0)
        ::fcntl(fd_, F_SETFD, 0);
}

ExclusiveLock::ExclusiveLock(const QString& path) : fd_(openLockFile(path))
{
    if (fd_ >= 0)
        lock(fd_, LOCK_EX);
}

ExclusiveLock::~ExclusiveLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace kalbrin
