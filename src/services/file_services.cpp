#include "services/file_services.h"

#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/parallel_ranges.h"
#include "platform/private_files.h"
#include "platform/registry.h"
#include "platform/text_files.h"
#include "platform/ui.h"
#include "records/utf8_text.h"
#include "services/debug_output.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "services/trace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace kalbrin {

namespace {

const QString CRLF = QStringLiteral("\r\n");

// A path names something, a dangling symbolic link included.
bool pathExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The probe names of the access tests: the local time as fourteen digits, then six characters
// that make the name one no other probe has (two programs probing in the same second each get
// their own), the file made with O_EXCL and the folder with mkdtemp.
QByteArray probeTemplate(const QString& prefix)
{
    return QFile::encodeName(prefix + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
                             QStringLiteral("XXXXXX"));
}

// Makes a new file (never an existing one), closes and removes it.
bool probeFile(const QString& prefix)
{
    QByteArray name = probeTemplate(prefix);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.constData());
    return true;
}

// Makes a new folder (never an existing one) and removes it; whether both went well.
bool probeFolder(const QString& prefix)
{
    QByteArray name = probeTemplate(prefix);
    return ::mkdtemp(name.data()) && ::rmdir(name.constData()) == 0;
}

// The empty text counts as digits here, as in the record checks.
bool digitsOnly(QStringView text)
{
    return text.isEmpty() || IsAllAsciiDigits(text);
}

quint32 tickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<quint32>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

QString GetUploadPath()
{
    const QString key = QString::fromUtf8(settings::UploadPathRegistryKey);
    const QString name = QStringLiteral("VUploadPath");
    QString path = Registry::readString(key, name).value_or(QString());
    if (path.isEmpty()) {
        const QString fallback = appPaths().parentDir + QStringLiteral("UpLoad/");
        Registry::writeString(key, name, fallback);
        path = Registry::readString(key, name).value_or(fallback);
    }
    if (!isFolder(path) && (path.isEmpty() || !QDir().mkpath(path)))
        throw Exception(DelphiFormat(u"無法產生目錄:%s", {path}));
    return IncludeTrailingSlash(path);
}

QString MakeTempFileName(const QString& prefix)
{
    // The prefix names a file inside Temp; it may not lead elsewhere.
    if (prefix.contains(u'/') || prefix.contains(QChar(0)))
        throw Exception(QStringLiteral("暫存檔名稱不可包含資料夾符號:") + prefix);
    const QString folder = appPaths().programDir + QStringLiteral("Temp/");
    if (!isFolder(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const quint64 number = QRandomGenerator::global()->bounded(100000u) + quint64{tickCount()};
        const QString path = folder + prefix + QString::number(number);
        if (!pathExists(path))
            return path;
    }
    throw Exception(QStringLiteral("無法產生暫存檔名稱:") + folder + prefix);
}

QString GetWinTempPath()
{
    return IncludeTrailingSlash(QDir::tempPath()).left(511);
}

QString AddBackslash(const QString& path)
{
    return IncludeTrailingSlash(path);
}

void CreateDirTree(const QString& path)
{
    if (!path.isEmpty())
        QDir().mkpath(path);
}

void EnsureDir(const QString& path)
{
    if (DebugMode)
        TraceText(QStringLiteral("isDir := ") + path);
    if (path.isEmpty() || isFolder(path))
        return;
    if (!QDir().mkdir(path) && !QDir().mkdir(path))
        ShowMessageByCode(QStringLiteral("TAXE0101"), {path}, MB_ICONERROR);
}

void ForceDirPath(const QString& path)
{
    if (DebugMode)
        TraceText(QStringLiteral("isDirPath := ") + path);
    for (qsizetype i = path.indexOf(u'/'); i >= 0; i = path.indexOf(u'/', i + 1))
        if (i > 0)
            EnsureDir(path.left(i));
    EnsureDir(path);
}

void DeleteDirTree(const QString& folder, const QString& fileMask)
{
    if (DebugMode)
        TraceText(QStringLiteral("isDirPath := ") + folder + CRLF + QStringLiteral("isFilter  := ") + fileMask);
    const QString dir = AddBackslash(folder);
    const bool all = fileMask == u"*.*";
    // "*.*" matches every name, with or without a dot; masks ignore case.
    const QFileInfoList entries = QDir(dir).entryInfoList(
        {all ? QStringLiteral("*") : fileMask}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Sub-folders are left alone; the deletion never descends, so it cannot follow a link
        // out of the folder. A link is removed as a link.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        if (!QFile::remove(entry.absoluteFilePath()))
            ShowMessageByCode(QStringLiteral("TAXE0102"),
                              {dir + QStringLiteral("\n\r") + entry.fileName() + QStringLiteral("\n\r")}, MB_ICONERROR);
    }
    if (!all)
        return;
    QDir().rmdir(dir);
    if (isFolder(dir)) {
        DebugOutput(dir + QStringLiteral("目錄刪除失敗！"));
        QDir().rmdir(dir);
    }
}

bool ClearAndDeleteFile(const QString& fileName)
{
    if (fileName.isEmpty() || !pathExists(fileName) || isFolder(fileName))
        return false;
    ClearReadOnly(fileName);
    return QFile::remove(fileName);
}

void ClearReadOnly(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isSymLink())
        return;
    QFile::setPermissions(fileName, QFile::permissions(fileName) | QFile::WriteOwner | QFile::WriteUser);
}

int FolderAccessTest(const QString& folder)
{
    if (!isFolder(folder))
        return -4;
    // The probe is appended as it stands: the folder is given with its trailing "/".
    int code = probeFile(folder) ? -1 : -3;
    if (probeFolder(folder))
        ++code;
    return code;
}

int CheckDirWritable(const QString& folder)
{
    if (!isFolder(folder))
        return -4;
    const QString probe = folder + u'/';
    const bool fileMade = probeFile(probe);
    if (!probeFolder(probe))
        return -99;
    return fileMade ? 0 : -1;
}

int FileAccessTest(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return -3;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return -2;
    f.close();
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return -1;
    f.close();
    return 0;
}

int CheckFileAccess(const QString& shortName, const QString& fileName, bool silent)
{
    const int code = FileAccessTest(fileName);
    QString message;
    switch (code) {
    case -3:
        message = QStringLiteral(" 檔案不存在,本系統將中止!");
        break;
    case -2:
        message = QStringLiteral(" 檔案存取失敗,本系統將中止!");
        break;
    case -1:
        message = QStringLiteral(" 檔案唯讀,無完整存取權限,本系統將中止!");
        break;
    default:
        break;
    }
    if (!message.isEmpty() && !silent)
        ShowError(shortName + message);
    return code;
}

namespace {

constexpr qint64 kReadBlock = qint64(1) << 20;

// The bytes after a UTF-8 byte-order mark at their start.
QByteArrayView withoutMark(QByteArrayView bytes)
{
    const QByteArray mark = EncodingPreamble(TextEncoding::Utf8);
    return bytes.startsWith(mark) ? bytes.sliced(mark.size()) : bytes;
}

// The bars of a file's first line, looked for from some offset on: the offsets of the first three
// "|" before a line break, and whether a break came first.
struct FirstLineBars {
    qint64 pos = 0; // the file offset of the next byte scanned
    int count = 0;
    qint64 at[3] = {-1, -1, -1};
    bool lineEnded = false;

    bool done() const { return lineEnded || count == 3; }
    void scan(QByteArrayView piece)
    {
        const char* const start = piece.data();
        const char* p = start;
        const char* const end = start + piece.size();
        while (!done() && p < end) {
            const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(cr ? cr - p : end - p)));
            const char* brk = lf ? lf : cr;
            const char* const stop = brk ? brk : end;
            const auto* bar = static_cast<const char*>(std::memchr(p, '|', size_t(stop - p)));
            if (!bar) {
                lineEnded = brk != nullptr;
                break;
            }
            at[count++] = pos + (bar - start);
            p = bar + 1;
        }
        pos += piece.size();
    }
};

// One stretch of a file read in blocks, as a piece of a whole-file read: whether it reads as
// UTF-8 after what the check was given (ok), whether a read failed in it (which, as for a
// whole-file read, ends the input there), and, when a scan is given, the first line's bars in it.
struct FilePiece {
    bool ok = false;
    bool failed = false;
    FirstLineBars bars;
};

// Reads [from, to) of the file, or on to its end when to is -1. The reading stops once the check
// has found a fault and the scan (when there is one) wants no more.
void readPiece(int fd, qint64 from, qint64 to, utf8::StreamCheck& check, FilePiece& piece, bool scan)
{
    QByteArray block(kReadBlock, Qt::Uninitialized);
    bool utf8 = true;
    piece.bars.pos = from;
    for (qint64 pos = from; (to < 0 || pos < to) && (utf8 || (scan && !piece.bars.done()));) {
        const qint64 want = to < 0 ? kReadBlock : std::min(kReadBlock, to - pos);
        const ssize_t n = ::pread(fd, block.data(), size_t(want), pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            piece.failed = true;
        if (n <= 0)
            break;
        const QByteArrayView bytes = QByteArrayView(block).first(n);
        if (utf8)
            utf8 = check.add(bytes);
        if (scan && !piece.bars.done())
            piece.bars.scan(bytes);
        pos += n;
    }
    piece.ok = utf8 && check.finish();
}

// The first offset from pos on that starts a character (its byte is no continuation byte), looked
// for over at most four bytes: a split there keeps every character in one piece.
qint64 characterStart(int fd, qint64 pos)
{
    unsigned char bytes[4];
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, pos);
    for (ssize_t i = 0; i < n; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return pos + i;
    }
    return pos + std::max<ssize_t>(n, 0);
}

// The rest of an open file from its position on, read as a whole-file read would, the check
// going on from what it was given. A large rest is read in pieces by several threads, each piece
// starting at a character's first byte. The pieces are given in file order up to the one in which
// the input ends.
std::vector<FilePiece> readRest(QFile& file, utf8::StreamCheck& check, bool scan)
{
    constexpr qint64 kPiece = qint64(8) << 20;
    const int fd = file.handle();
    const qint64 start = file.pos();
    const qint64 rest = file.size() - start;
    std::vector<FilePiece> pieces(size_t(fd < 0 ? 1 : RangePieces(rest, kPiece)));
    if (pieces.size() == 1) {
        readPiece(fd, start, -1, check, pieces[0], scan);
        return pieces;
    }
    ForEachRange(rest, int(pieces.size()), [&](int piece, qint64 from, qint64 to) {
        utf8::StreamCheck own;
        const qint64 begin = piece == 0 ? start : characterStart(fd, start + from);
        const qint64 end = size_t(piece) + 1 == pieces.size() ? -1 : characterStart(fd, start + to);
        readPiece(fd, begin, end, piece == 0 ? check : own, pieces[size_t(piece)], scan);
    });
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].failed) {
            pieces.resize(i + 1);
            break;
        }
    }
    return pieces;
}

// Whether the pieces of a whole-file read all read as UTF-8.
bool piecesAreUtf8(const std::vector<FilePiece>& pieces)
{
    return std::all_of(pieces.begin(), pieces.end(), [](const FilePiece& p) { return p.ok; });
}

// Whether the rest of an open file reads as UTF-8 after what the check was given already; read in
// blocks and never decoded. A read that fails ends the input, as for a whole-file read.
bool restIsUtf8(QFile& file, utf8::StreamCheck& check)
{
    return piecesAreUtf8(readRest(file, check, false));
}

// The business-number test of CheckMediaFileBAN over the file's first bytes (all of them, or at
// least its whole first line), given whether the file reads as UTF-8 after an optional mark.
bool banOfFirstBytes(QByteArrayView bytes, bool utf8, const QString& ban)
{
    if (utf8) {
        // Records are kept as lines of text from start-up on, so a file that reads as UTF-8 is
        // checked as text; the fixed-width reading of the first bytes serves the ANSI code page.
        // Only the start is decoded: CR, LF and "|" are single bytes, so the first line's bytes and
        // a prefix of whole characters decode to the first line and a prefix of the whole text.
        const QByteArrayView body = withoutMark(bytes);
        const QByteArrayView firstLine = body.first(
            std::find_if(body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }) - body.begin());
        QString number;
        if (std::count(firstLine.begin(), firstLine.end(), '|') >= 3) {
            number = DecodeText(firstLine.first(firstLine.indexOf('|')), TextEncoding::Utf8);
        } else {
            // Eight UTF-16 code units take at most 32 bytes, after a further mark the decoder drops.
            qsizetype take = std::min<qsizetype>(body.size(), 35);
            while (take < body.size() && (static_cast<unsigned char>(body[take]) & 0xC0) == 0x80)
                ++take;
            number = DecodeText(body.first(take), TextEncoding::Utf8).left(8);
        }
        return digitsOnly(number) && number == ban;
    }
    const QByteArray head = bytes.first(std::min<qsizetype>(bytes.size(), 376)).toByteArray();
    const QString number = AnsiCodec::decode(head.mid(0, 8));
    const QString second = AnsiCodec::decode(head.mid(8, 3));
    const QString third = AnsiCodec::decode(head.mid(11, 4));
    return digitsOnly(number) && number == ban && digitsOnly(second) && digitsOnly(third);
}

// CheckMediaFileBAN for a file whose first line is longer than the first block (an encrypted
// container is one line): the rest is read in blocks, not kept. The test looks only at the file's
// start, up to the first line's third "|" when it has three, and at whether all of it is UTF-8.
bool banOfLongFirstLine(QFile& file, const QByteArray& head, const QString& ban)
{
    utf8::StreamCheck check;
    check.add(withoutMark(head));
    FirstLineBars bars;
    bars.scan(head);
    const std::vector<FilePiece> pieces = readRest(file, check, !bars.done());
    const bool utf8 = piecesAreUtf8(pieces);
    // The pieces' bars count on from the head's until the line ends.
    for (const FilePiece& p : pieces) {
        for (int i = 0; i < p.bars.count && bars.count < 3; ++i)
            bars.at[bars.count++] = p.bars.at[i];
        if (bars.done() || p.bars.lineEnded)
            break;
    }
    const qint64 thirdBar = bars.count == 3 ? bars.at[2] : -1;
    // The start of the file that the test reads: at least the fixed-width reading's bytes.
    const qint64 wanted = std::min(file.size(), std::max<qint64>(512, thirdBar + 1));
    if (wanted <= head.size())
        return banOfFirstBytes(QByteArrayView(head).first(wanted), utf8, ban);
    if (!file.seek(0))
        throw Exception(QStringLiteral("檔案無法開啟:") + file.fileName());
    return banOfFirstBytes(file.read(wanted), utf8, ban);
}

} // namespace

bool HasUtf8Bom(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return false;
    QFile file;
    if (!privatefiles::openRegularFile(file, fileName))
        return false;
    const QByteArray mark = EncodingPreamble(TextEncoding::Utf8);
    const QByteArray start = file.read(mark.size());
    if (start != mark)
        return false;
    // A marked file counts only when all of it reads as UTF-8.
    utf8::StreamCheck check;
    check.add(start);
    return restIsUtf8(file, check);
}

bool CheckMediaFileBAN(const QString& fileName, const QString& ban)
{
    // The record files' encoding setting is not touched here: no record layout is read.
    // Only a regular file is a declaration: a folder, a fifo or a device is refused, and opening
    // one never blocks.
    QFile file;
    if (!privatefiles::openRegularFile(file, fileName))
        throw Exception(QStringLiteral("檔案無法開啟:") + fileName);
    const QByteArray head = file.read(kReadBlock);
    if (!file.atEnd() && head.indexOf('\r') < 0 && head.indexOf('\n') < 0)
        return banOfLongFirstLine(file, head, ban);
    utf8::StreamCheck check;
    check.add(withoutMark(head));
    return banOfFirstBytes(head, restIsUtf8(file, check), ban);
}

MediaFileBanAnswers CheckMediaFileBANFromStart(const QString& fileName, const QString& ban)
{
    QFile file;
    if (!privatefiles::openRegularFile(file, fileName))
        throw Exception(QStringLiteral("檔案無法開啟:") + fileName);
    const QByteArray head = file.read(kReadBlock);
    if (!file.atEnd() && head.indexOf('\r') < 0 && head.indexOf('\n') < 0) {
        const bool answer = banOfLongFirstLine(file, head, ban);
        return {answer, answer, false};
    }
    utf8::StreamCheck check;
    const bool startIsText = check.add(withoutMark(head));
    if (file.atEnd()) {
        const bool answer = banOfFirstBytes(head, startIsText && check.finish(), ban);
        return {answer, answer, false};
    }
    // A start that is not text has no answer as text (its first line would not decode).
    return {startIsText && banOfFirstBytes(head, true, ban), banOfFirstBytes(head, false, ban), !startIsText};
}

int TruncateAfterKey(const QString& fileName, const QString& key)
{
    const QFileInfo info(fileName);
    const QString backup = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".cpp");
    const bool keepBackup = QFileInfo(backup).absoluteFilePath() != info.absoluteFilePath();
    // The copy goes on every path: the file itself is only ever replaced whole, so a failure
    // leaves it as it was and the copy is not needed to restore it.
    struct RemoveCopy {
        QString path;
        ~RemoveCopy()
        {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } removeCopy;
    if (keepBackup) {
        QFile::remove(backup);
        removeCopy.path = backup;
        if (!QFile::copy(fileName, backup))
            throw Exception(QStringLiteral("檔案無法複製:") + fileName);
    }
    const QStringList lines = ReadTextLines(keepBackup ? backup : fileName, TextEncoding::Utf8);
    QString out;
    qsizetype keyed = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out += lines[i] + CRLF;
        const QStringList fields = lines[i].split(u'|');
        if (fields.size() > 1 && fields[1] == key) {
            keyed = i;
            break;
        }
    }
    ClearReadOnly(fileName);
    WriteFileReplacing(fileName, out.toUtf8());
    return static_cast<int>(keyed >= 0 ? lines.size() - keyed : lines.size());
}

QString FileNamePart(const QString& path, int mode)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    const QString folder = path.left(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    const QString stem = dot < 0 ? QString() : name.left(dot);
    switch (mode) {
    case 1:
        return stem;
    case 2:
        return dot < 0 ? name : name.mid(dot + 1);
    case 3:
        return folder.endsWith(u'/') ? folder.left(folder.size() - 1) : folder;
    case 4:
        return folder + stem;
    default:
        return name;
    }
}

void ShellExecAndWait(const QString& program, const QStringList& arguments, bool wait)
{
    ui().startProgram(program, arguments, wait);
}

int CountProcesses(const QString& programPath)
{
    const QString upperPath = AsciiUpper(programPath);
    const QString upperName = FileNamePart(upperPath, 0);
    int count = 0;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (!IsAllAsciiDigits(pid))
            continue;
        const QString base = QStringLiteral("/proc/") + pid;
        QString exe = QFileInfo(base + QStringLiteral("/exe")).symLinkTarget();
        if (exe.isEmpty()) {
            // Another user's process: its executable link cannot be read, its command line can.
            QFile cmdline(base + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly))
                exe = QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0));
        }
        if (exe.isEmpty())
            continue;
        const QString upperExe = AsciiUpper(exe);
        if (FileNamePart(upperExe, 0) == upperName || upperExe == upperPath)
            ++count;
    }
    return count;
}

bool IsWow64()
{
    return QSysInfo::WordSize == 32 && QSysInfo::currentCpuArchitecture().contains(QStringLiteral("64"));
}

} // namespace kalbrin
