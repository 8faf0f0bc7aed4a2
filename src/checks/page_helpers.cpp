#include "checks/page_helpers.h"

#include "platform/app_paths.h"
#include "services/file_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalbrin {

namespace {

// Removes the entry name of the folder parentFd without following symbolic links; the
// descriptors keep a folder that is swapped for a link while we work from leading us out.
void removeEntryAt(int parentFd, const char* name, std::chrono::milliseconds retryWait)
{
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
                    removeEntryAt(dirfd(dir), entry.c_str(), retryWait);
                closedir(dir);
            } else {
                close(fd);
            }
        }
        unlinkat(parentFd, name, AT_REMOVEDIR); // a folder that still holds an entry stays
        return;
    }
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
            return;
        if (attempt < 5)
            std::this_thread::sleep_for(retryWait);
    }
}

} // namespace

QString PadLeftWith(const QString& text, int width, const QString& fill)
{
    if (fill.isEmpty())
        return text;
    QString out = text;
    while (out.size() < width)
        out.prepend(fill);
    return out;
}

QString CutAtFirstDot(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString IncludeBackslash(const QString& path)
{
    return IncludeTrailingSlash(path);
}

QString NewTempFileName(const QString& prefix)
{
    // The same name the common file services make for their working copies.
    return MakeTempFileName(prefix);
}

bool DeleteFileIfExists(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return false;
    return QFile::remove(fileName);
}

void RemoveFolderTree(const QString& folder)
{
    detail::RemoveFolderTree(folder, std::chrono::seconds(1));
}

void detail::RemoveFolderTree(const QString& folder, std::chrono::milliseconds retryWait)
{
    if (folder.isEmpty())
        return;
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const qsizetype slash = path.lastIndexOf(u'/');
    if (path == QStringLiteral("/") || slash < 0)
        return;
    const QByteArray parent = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    const int parentFd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return;
    struct stat st {};
    // A folder, or a link standing where one is expected (removed as the link); never a plain file.
    if (fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
        removeEntryAt(parentFd, name.constData(), retryWait);
    close(parentFd);
}

} // namespace kalbrin
