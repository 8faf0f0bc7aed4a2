#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>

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
// Copies source into a new private file.
void copyIntoPrivateFile(const QString& source, const QString& target);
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

// Removes a folder and everything below it, then the folder itself. A symbolic link is removed
// as the link and never followed, also when the folder itself is one; a plain file is not a
// folder and stays. A file that cannot be deleted is tried again after retryWait, at most five
// more times. An empty path and the root folder are refused. Nothing is reported.
void removeTree(const QString& folder, std::chrono::milliseconds retryWait = {});

} // namespace kalbrin::privatefiles
