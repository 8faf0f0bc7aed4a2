#include "platform/replacing_file.h"

#include "platform/exception.h"
#include "platform/private_files.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalbrin {

namespace {

constexpr int kNameAttempts = 100;
constexpr qsizetype kGather = 64 * 1024;
// Room for the dot, the separator and the random part within the 255 bytes of a name.
constexpr qsizetype kTempStemBytes = 200;

[[noreturn]] void refuse(const QString& target)
{
    privatefiles::raiseWriteError(target, QStringLiteral("此名稱不是一般檔案"));
}

// What a name of the folder holds now.
struct TargetState {
    enum Kind { Missing, Plain, Other, Unknown } kind;
    mode_t mode = 0; // of a plain file
    int error = 0;   // why it could not be looked at (Unknown)
};

TargetState inspect(int dirFd, const QByteArray& name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? TargetState::Missing : TargetState::Unknown, 0, errno};
    if (!S_ISREG(st.st_mode))
        return {TargetState::Other};
    return {TargetState::Plain, mode_t(st.st_mode & 0777)};
}

// The name cut to at most max bytes without splitting a UTF-8 character.
QByteArray cutName(const QByteArray& name, qsizetype max)
{
    if (name.size() <= max)
        return name;
    qsizetype n = max;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.left(n);
}

QByteArray randomPart()
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(10, Qt::Uninitialized);
    for (char& c : out)
        c = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)];
    return out;
}

} // namespace

void CheckReplaceableTarget(const QString& target)
{
    struct stat st {};
    if (::lstat(privatefiles::nativePath(target).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        refuse(target);
}

namespace {

// The name of the target within its folder.
QByteArray nameIn(const QString& target)
{
    const QByteArray name = privatefiles::nativePath(target.mid(target.lastIndexOf(u'/') + 1));
    if (name.isEmpty() || name == "." || name == "..")
        refuse(target);
    return name;
}

// The target's folder, opened once: everything works in it, so a folder swapped for a link while
// we write cannot lead the new file or the rename elsewhere.
int openFolderOf(const QString& target)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : target.left(slash);
    const int fd = ::open(privatefiles::nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        privatefiles::raiseWriteError(target, errno);
    return fd;
}

} // namespace

ReplacingFile::ReplacingFile(const QString& target, ReplaceMode mode)
    : target_(target), name_(nameIn(target)), dir_(openFolderOf(target))
{
    unsigned oldMode = 0;
    const bool existing = checkTarget(&oldMode);
    mode_t createMode = 0600;
    if (mode == ReplaceMode::Shared) {
        if (existing)
            mode_ = int(oldMode);
        else
            createMode = 0644;
    }
    const QByteArray stem = '.' + cutName(name_, kTempStemBytes) + '.';
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray candidate = stem + randomPart();
        fd_ = ::openat(dir_.get(), candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       createMode);
        if (fd_ >= 0) {
            tempName_ = candidate;
            return;
        }
        if (errno != EEXIST)
            fail(errno);
    }
    fail(EEXIST);
}

ReplacingFile::~ReplacingFile()
{
    abort();
}

bool ReplacingFile::checkTarget(unsigned* plainMode)
{
    const TargetState state = inspect(dir_.get(), name_);
    if (state.kind == TargetState::Other) {
        abort();
        refuse(target_);
    }
    if (state.kind == TargetState::Unknown)
        fail(state.error);
    if (plainMode)
        *plainMode = state.mode;
    return state.kind == TargetState::Plain;
}

void ReplacingFile::fail(int error)
{
    abort();
    privatefiles::raiseWriteError(target_, error);
}

void ReplacingFile::write(const char* data, qsizetype size)
{
    if (fd_ < 0)
        fail(EBADF);
    // Small pieces (a PDF writer's are a few bytes each) gather first; a large one goes at once.
    if (pending_.size() + size <= kGather) {
        pending_.append(data, size);
        return;
    }
    flushPending();
    if (size <= kGather)
        pending_.append(data, size);
    else
        writeOut(data, size);
}

void ReplacingFile::flushPending()
{
    writeOut(pending_.constData(), pending_.size());
    pending_.clear();
}

void ReplacingFile::writeOut(const char* data, qsizetype size)
{
    try {
        privatefiles::writeAll(fd_, data, size, target_);
    } catch (...) {
        abort();
        throw;
    }
}

void ReplacingFile::commit()
{
    if (fd_ < 0)
        fail(EBADF);
    flushPending();
    if (::fsync(fd_) != 0)
        fail(errno);
    if (mode_ >= 0 && ::fchmod(fd_, mode_t(mode_)) != 0)
        fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        fail(errno);
    // A link planted while we wrote is refused too. One planted after this look is replaced as
    // the link itself: a rename never writes through one.
    checkTarget(nullptr);
    if (::renameat(dir_.get(), tempName_.constData(), dir_.get(), name_.constData()) != 0)
        fail(errno);
    tempName_.clear();
    ::fsync(dir_.get()); // the rename's own durability; a folder that cannot be synced is no failure
}

void ReplacingFile::abort() noexcept
{
    pending_.clear();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempName_.isEmpty()) {
        ::unlinkat(dir_.get(), tempName_.constData(), 0);
        tempName_.clear();
    }
}

void WriteReplacingFile(const QString& target, QByteArrayView bytes, ReplaceMode mode)
{
    ReplacingFile file(target, mode);
    file.write(bytes);
    file.commit();
}

} // namespace kalbrin
