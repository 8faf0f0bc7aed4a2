#include "services/action_log.h"

#include "platform/ansi_codec.h"
#include "platform/app_paths.h"
#include "platform/text_files.h"
#include "services/file_services.h"
#include "services/message_boxes.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalbrin {

namespace {

const QString LogName = QStringLiteral("ActionQK.Log");

std::function<QDateTime()>& clock()
{
    static std::function<QDateTime()> c;
    return c;
}

std::function<void(int)>& haltHandler()
{
    static std::function<void(int)> h;
    return h;
}

bool halting = false;

// An open log, locked against every other instance of the program for as long as it lives:
// appends and the start-up cut take turns, so no line is lost when programs start together.
class LockedLog {
public:
    LockedLog(const QString& path, int flags)
        : fd_(::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0644))
    {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~LockedLog()
    {
        if (fd_ >= 0)
            ::close(fd_); // also releases the lock
    }
    LockedLog(const LockedLog&) = delete;
    LockedLog& operator=(const LockedLog&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Moves all the bytes with pread or pwrite from the offset on, whatever a single call takes.
template <typename Data, typename Op> bool allBytes(Op op, int fd, Data* data, qsizetype size, off_t at)
{
    while (size > 0) {
        const ssize_t n = op(fd, data, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

bool writeAll(int fd, const char* data, qsizetype size, off_t at)
{
    return allBytes(::pwrite, fd, data, size, at);
}

bool readAll(int fd, char* data, qsizetype size, off_t at)
{
    return allBytes(::pread, fd, data, size, at);
}

// A symbolic link in the log's place is no log: the program never writes through one.
bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void appendLine(const QString& path, const QString& text)
{
    // A line that cannot be written is lost; the program goes on.
    LockedLog log(path, O_WRONLY | O_APPEND | O_CREAT);
    if (log.fd() < 0)
        return;
    const QByteArray line = AnsiCodec::encode(QString(ActionLogLine(text) + QStringLiteral("\r\n")));
    writeAll(log.fd(), line.constData(), line.size(), 0); // O_APPEND: the offset is the end
}

// Where the kept part of the log starts: the newest `lines` lines of the bytes [start, size),
// found by reading from the end in blocks, and never more than `limit` bytes of them (then from the
// earliest line start within that many bytes; a single line longer than that keeps its tail from
// its first byte below 0x40, never the second byte of a double-byte character). Nullopt when
// nothing needs cutting, or when the file cannot be read. The kept bytes are returned in `kept`.
std::optional<off_t> keptStart(int fd, off_t start, off_t size, int lines, qsizetype limit, QByteArray& kept)
{
    constexpr qsizetype kBlock = 64 * 1024;
    QByteArray tail; // the bytes from `from` to the end
    off_t from = size;
    int needed = lines;
    int count = 0;
    off_t best = -1; // the earliest line start found within the limit
    while (from > start) {
        const qsizetype n = qsizetype(std::min<off_t>(kBlock, from - start));
        QByteArray block(n, Qt::Uninitialized);
        if (!readAll(fd, block.data(), n, from - n))
            return std::nullopt;
        const bool atEnd = from == size;
        tail.prepend(block);
        from -= n;
        if (atEnd && (tail.endsWith('\n') || tail.endsWith('\r')))
            ++needed; // the break that ends the last line opens none
        for (qsizetype i = n - 1; i >= 0; --i) {
            const char ch = tail[i];
            // A CR LF counts once, at its LF.
            if (ch != '\n' && !(ch == '\r' && (i + 1 == tail.size() || tail[i + 1] != '\n')))
                continue;
            const off_t lineStart = from + i + 1;
            if (size - lineStart > limit)
                break;
            best = lineStart;
            if (++count == needed) {
                kept = tail.mid(i + 1);
                return lineStart;
            }
        }
        if (size - from > limit) {
            if (best >= 0) {
                kept = tail.right(qsizetype(size - best));
                return best;
            }
            // One line longer than the kept part may be.
            const QByteArray last = tail.right(limit);
            qsizetype safe = 0;
            while (safe < last.size() && static_cast<unsigned char>(last[safe]) >= 0x40)
                ++safe;
            kept = last.mid(safe);
            return size - kept.size();
        }
    }
    return std::nullopt; // the whole log is within both limits
}

// The lines of the bytes, each ended by CR LF (CR LF, LF and a lone CR end a line; a last line
// without a break gets one).
QByteArray withCrLf(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char ch = bytes[i];
        if (ch == '\r' || ch == '\n') {
            out += "\r\n";
            if (ch == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            out += ch;
        }
    }
    if (!out.endsWith("\r\n") && !out.isEmpty())
        out += "\r\n";
    return out;
}

} // namespace

void SetActionLogClock(std::function<QDateTime()> c)
{
    clock() = std::move(c);
}

void SetHaltHandler(std::function<void(int)> handler)
{
    haltHandler() = std::move(handler);
}

void HaltProgram(int exitCode)
{
    if (halting)
        return;
    halting = true;
    if (haltHandler()) {
        haltHandler()(exitCode);
        halting = false; // only a test handler returns
        return;
    }
    std::exit(exitCode);
}

QString ActionLogFileName()
{
    return appPaths().parentDir + LogName;
}

QString ActionLogLine(const QString& text)
{
    const QDateTime now = clock() ? clock()() : QDateTime::currentDateTime();
    QString clean = text;
    for (QChar& c : clean)
        if (c.unicode() < 32)
            c = u' ';
    return now.toString(QStringLiteral("yyyy/MM/dd-HH:mm:ss ")) + QFileInfo(appPaths().executablePath).fileName() +
           u' ' + clean;
}

void WriteActionLog(const QString& text)
{
    const QString path = ActionLogFileName();
    if (isLink(path)) {
        HaltProgram(1); // a log that cannot be written
        return;
    }
    if (exists(path)) {
        if (FileAccessTest(path) != 0) {
            HaltProgram(1);
            return;
        }
    } else {
        const QString folder = appPaths().parentDir;
        const int code = FolderAccessTest(folder);
        if (code < -1) {
            // The last line of a stop under way is simply lost.
            if (halting)
                return;
            ShowDirAccessError(folder, LogName, code);
            HaltProgram(1);
            return;
        }
    }
    appendLine(path, text);
}

void TrimActionLog()
{
    const QString path = ActionLogFileName();
    if (isLink(path)) {
        ShowError(LogName + QStringLiteral(" 檔案存取失敗,本系統將中止!"));
        HaltProgram(1);
        return;
    }
    if (!exists(path))
        return;
    if (CheckFileAccess(LogName, path, false) != 0) {
        HaltProgram(1);
        return;
    }
    // Cut in place under the lock: a program appending meanwhile waits and then writes to the cut
    // log, where a replaced file would take its line with it.
    LockedLog log(path, O_RDWR);
    struct stat st {};
    if (log.fd() < 0 || ::fstat(log.fd(), &st) != 0)
        return;
    const off_t size = st.st_size;
    char head[3] = {};
    const qsizetype headSize = qsizetype(std::min<off_t>(size, 3));
    if (!readAll(log.fd(), head, headSize, 0))
        return;
    const QByteArrayView start(head, headSize);
    const OptionalEncoding marked = DetectPreamble(start);
    if (marked == TextEncoding::Utf16LE || marked == TextEncoding::Utf16BE)
        return; // the program writes its log in the ANSI code page; a wide log is left as it is
    const QByteArray mark = marked ? EncodingPreamble(*marked) : QByteArray();
    QByteArray kept;
    const std::optional<off_t> from =
        keptStart(log.fd(), mark.size(), size, ActionLogKeptLines, ActionLogKeptBytes, kept);
    if (!from)
        return;
    const QByteArray out = mark + withCrLf(kept);
    // The log stays uncut when the rewrite fails; the next line is appended all the same.
    if (writeAll(log.fd(), out.constData(), out.size(), 0))
        if (::ftruncate(log.fd(), off_t(out.size())) != 0)
            return;
}

} // namespace kalbrin
