#include "services/action_log.h"

#include "platform/ansi_codec.h"
#include "platform/app_paths.h"
#include "platform/text_files.h"
#include "services/file_services.h"
#include "services/message_boxes.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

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

void appendLine(const QString& path, const QString& text)
{
    // A line that cannot be written is lost; the program goes on.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(AnsiCodec::encode(QString(ActionLogLine(text) + QStringLiteral("\r\n"))));
    file.close();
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
    if (QFileInfo::exists(path)) {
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
    if (!QFileInfo::exists(path))
        return;
    if (CheckFileAccess(LogName, path, false) != 0) {
        HaltProgram(1);
        return;
    }
    QByteArray bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const Exception&) {
        return;
    }
    const OptionalEncoding marked = DetectPreamble(bytes);
    const TextEncoding encoding = marked.value_or(TextEncoding::Ansi);
    QStringList lines;
    try {
        lines = TextToLines(DecodeText(QByteArrayView(bytes).sliced(EncodingPreamble(encoding).size()), encoding));
    } catch (const EncodingError&) {
        return; // a damaged log is left as it is
    }
    if (lines.size() <= ActionLogKeptLines)
        return;
    // Keep the newest lines: keeping the oldest would drop every later run's lines for good.
    lines = lines.mid(lines.size() - ActionLogKeptLines);
    QByteArray out = marked ? EncodingPreamble(encoding) : QByteArray();
    out += EncodeText(QString(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")), encoding);
    try {
        WriteFileReplacing(path, out);
    } catch (const Exception&) {
        // The log stays uncut; the next line is appended all the same.
    }
}

} // namespace kalbrin
