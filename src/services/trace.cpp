/*
 * Carries diagnostic text to a viewer process over a local socket and to a dated log file, and
 * turns raised exceptions into such reports. The exception hook leads to notifyException, which
 * adds the stack, writes the log entry and then sends a trace. TraceText starts the viewer if
 * needed and passes the text to SendCopyData, which finds the socket and leaves framing and the
 * wait for an answer to sendTo. TraceText, AppendDailyLog and notifyException each test DebugMode
 * themselves; SendCopyData sends without asking it.
 */
#include "services/trace.h"

#include "platform/exception.h"
#include "platform/text_files.h"
#include "services/file_services.h"
#include "services/startup_settings.h"
#include "services/system_info.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include <cxxabi.h>
#include <execinfo.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace kalbrin {

namespace {

const QString CRLF = QStringLiteral("\r\n");

// How long a viewer may take to come up, or to answer one message, before the text is dropped.
constexpr int kViewerTimeoutMs = 2000;
// Applies to each name tried, so SendCopyData with class and title both given can wait up to three
// times this.
constexpr int kProbeTimeoutMs = 200;

QString programBaseName()
{
    QString path;
    if (QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    // Before the application object exists Qt has no path to give, so the link to the running
    // executable is read instead.
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).completeBaseName();
}

// A window of the viewer class exists when its socket takes a connection.
bool windowExists(const QString& windowClass)
{
    if (windowClass.isEmpty())
        return false;
    QLocalSocket probe;
    probe.connectToServer(windowClass);
    const bool there = probe.waitForConnected(kProbeTimeoutMs);
    // The probe sends nothing, so a listening viewer must accept connections that close without a
    // message.
    probe.abort();
    return there;
}

bool viewerRunning()
{
    return (!DebugViewerPath.isEmpty() && CountProcesses(DebugViewerPath) > 0) || windowExists(DebugViewerClass);
}

bool sendTo(QLocalSocket& socket, const QString& text)
{
    // dwData, cbData, then the UTF-16 text and its terminating zero, all little-endian.
    QByteArray data(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            std::swap(data[i], data[i + 1]);
    // For "AB" the data is 6 bytes (two units and the zero), so the frame is 14 bytes: 0, then 6,
    // then the data.
    QByteArray frame(8, '\0');
    qToLittleEndian<quint32>(0, frame.data());
    qToLittleEndian<quint32>(quint32(data.size()), frame.data() + 4);
    frame += data;

    QElapsedTimer clock;
    clock.start();
    // Writing and waiting for the answer share one time budget. The floor of 1 matters because Qt
    // takes a wait of -1 as no time limit.
    const auto left = [&] { return std::max<qint64>(1, kViewerTimeoutMs - clock.elapsed()); };
    socket.write(frame);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(left())) || clock.hasExpired(kViewerTimeoutMs))
            return false;
    // The four answer bytes may arrive in pieces, so one successful wait is not enough.
    while (socket.bytesAvailable() < 4)
        if (!socket.waitForReadyRead(int(left())) || clock.hasExpired(kViewerTimeoutMs))
            return false;
    const QByteArray answer = socket.read(4);
    return qFromLittleEndian<quint32>(answer.constData()) != 0;
}

QString stackText()
{
    std::array<void*, 64> frames{};
    const int n = backtrace(frames.data(), int(frames.size()));
    // backtrace_symbols allocates one block for the pointers and their strings, so a single free
    // releases all of it.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.data(), n), &std::free);
    QString out;
    if (!symbols)
        return out;
    // The first frames are this function, the notifier and the exception's constructor.
    for (int i = 3; i < n; ++i) {
        // "module(symbol+0xoffset) [0xaddress]": the module is left out.
        QByteArray line(symbols.get()[i]);
        const qsizetype open = line.indexOf('(');
        if (open >= 0)
            line = line.mid(open);
        const qsizetype plus = line.indexOf('+');
        // "(_Z3foov+0x1f) [0x4011]" has its plus at 8, so "_Z3foov" is demangled and the line
        // becomes "(foo()+0x1f) [0x4011]". A plus at 1 means there is no symbol name, and the line
        // stays as it is.
        if (line.startsWith('(') && plus > 1) {
            const QByteArray mangled = line.mid(1, plus - 1);
            int status = -1;
            std::unique_ptr<char, decltype(&std::free)> plain(
                abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
            if (status == 0 && plain)
                line = '(' + QByteArray(plain.get()) + line.mid(plus);
        }
        out += QString::fromUtf8(line) + CRLF;
    }
    return out;
}

// Kept per thread, so a report under way in one thread does not silence exceptions raised in
// another.
thread_local bool notifying = false;

void notifyException(const QString& message)
{
    // Nothing leaves the notifier, and what it raises itself is not reported again.
    if (notifying || !DebugMode)
        return;
    notifying = true;
    try {
        // stackText drops a fixed number of frames, counted for a call straight from here; another
        // function in between would shift that count.
        const QString report = message + CRLF + stackText();
        // A log that cannot be written must not keep the report from the viewer, hence the inner
        // handler.
        try {
            AppendDailyLog(report);
        } catch (...) {
        }
        TraceText(report, 0);
    } catch (...) {
    }
    notifying = false;
}

QString osLine()
{
    return QStringLiteral("<!--OS:") + GetOSVersionText(1) + QStringLiteral("-->");
}

// Also true when the file is shorter than one unit or the seek fails, so the caller then adds no
// break. It moves the read position; the caller seeks again before writing.
bool endsWithLineBreak(QFile& file, qint64 size, int unit)
{
    if (size < unit || !file.seek(size - unit))
        return true;
    const QByteArray last = file.read(unit);
    return last.contains('\n') || last.contains('\r');
}

[[noreturn]] void raiseFileFailure(const QString& path)
{
    throw Exception(QStringLiteral("Cannot create file \"") + path + QStringLiteral("\"."));
}

} // namespace

QString TraceCallerLine(const TraceCaller& caller)
{
    return u'[' + programBaseName() + u']' + QFileInfo(QString::fromUtf8(caller.file)).completeBaseName() + u'.' +
           QString::fromUtf8(caller.function);
}

void TraceText(const QString& text, int channel, const TraceCaller& caller)
{
    // With DebugLevel 2 only channel 2 passes, so the default channel 0 is dropped too.
    if (!DebugMode || (DebugLevel != 0 && DebugLevel != channel))
        return;
    if (!DebugViewerPath.isEmpty() && QFileInfo(DebugViewerPath).isFile() && !viewerRunning()) {
        ShellExecAndWait(DebugViewerPath, {}, false);
        // Wait, briefly, for the viewer's window: a viewer that never opens one costs the trace.
        QElapsedTimer clock;
        clock.start();
        while (!windowExists(DebugViewerClass) && !clock.hasExpired(kViewerTimeoutMs))
            QThread::msleep(20);
    }
    // The result is ignored: a trace that does not get through is not reported to the caller.
    if (viewerRunning())
        SendCopyData(TraceCallerLine(caller) + CRLF + text, DebugViewerClass, QString());
}

bool SendCopyData(const QString& text, const QString& windowClass, const QString& windowTitle)
{
    // The most specific name comes first: class "A" and title "B" give "A.B", "A", "B".
    QStringList names;
    if (!windowClass.isEmpty() && !windowTitle.isEmpty())
        names << windowClass + u'.' + windowTitle;
    if (!windowClass.isEmpty())
        names << windowClass;
    if (!windowTitle.isEmpty())
        names << windowTitle;
    for (const QString& name : names) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(kProbeTimeoutMs))
            continue;
        // The first name that connects decides the result; a failed exchange does not move on to
        // the next name.
        return sendTo(socket, text);
    }
    return false;
}

void AppendDailyLog(const QString& text)
{
    if (!DebugMode || LogDir.isEmpty())
        return;
    const QString path = AddBackslash(LogDir) + SysID + u'-' +
                         QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    // Traced before the file is opened, so the viewer can get the text even when the log cannot be
    // written.
    TraceText(QStringLiteral("sFilePath := ") + path + CRLF + QStringLiteral("isLog := ") + text);

    QString entry = QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd (HH:mm:ss:zzz) #")) + text;
    // The order matters: pairs shrink to LF before lone CRs are turned, otherwise one CR LF would
    // end up as two line breaks. "a\r\nb\rc" becomes "a\r\nb\r\nc".
    entry.replace(CRLF, QStringLiteral("\n"));
    entry.replace(u'\r', u'\n');
    entry.replace(QStringLiteral("\n"), CRLF);
    entry += CRLF;

    QFile file(path);
    // Must be asked before the open, because ReadWrite creates a missing file.
    const bool exists = QFileInfo::exists(path);
    if (!file.open(QIODevice::ReadWrite))
        raiseFileFailure(path);
    QString out;
    TextEncoding encoding = TextEncoding::Ansi;
    if (exists) {
        // An existing file keeps the encoding its byte-order mark names; the entry is appended.
        const qint64 size = file.size();
        const QByteArray head = file.read(4);
        if (const OptionalEncoding marked = DetectPreamble(head))
            encoding = *marked;
        const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
        // A file holding nothing beyond its byte-order mark needs no break before the first entry.
        if (size > EncodingPreamble(encoding).size() && !endsWithLineBreak(file, size, wide ? 2 : 1))
            out += CRLF;
        out += entry;
    } else {
        out = osLine() + CRLF + entry;
    }
    // The reads above moved the position, so the end is sought again. The flush brings errors of
    // buffered writes out here, where they can still be raised.
    if (!file.seek(file.size()) || file.write(EncodeText(out, encoding)) < 0 || !file.flush())
        raiseFileFailure(path);
}

void StartExceptionTracking()
{
    ExceptionRaisedHook = &notifyException;
}

void StopExceptionTracking()
{
    ExceptionRaisedHook = nullptr;
}

} // namespace kalbrin
