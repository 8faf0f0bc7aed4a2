/*
 * Converts a file or a text to Base64 or back, holding the whole input in memory, and writes the
 * outcome to a file or hands it back through result. Failed decoding or writing raises before the
 * source is deleted, so the source stays in place. The debug switch also keeps the source and
 * traces the call.
 */
#include "services/base64_files.h"

#include "platform/ansi_codec.h"
#include "platform/exception.h"
#include "platform/text_files.h"
#include "services/startup_settings.h"
#include "services/trace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kalbrin {

namespace {

QByteArray decodeBase64(QByteArray text)
{
    // Line breaks are how encoders wrap Base64; anything else that is not Base64 is an error.
    text.replace('\r', QByteArray()).replace('\n', QByteArray());
    // Abort mode refuses a foreign character that the default mode would skip. The length test
    // below counts no line breaks: 9 characters leave 9 % 4 == 1, and one character carries six
    // bits, short of a byte.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // A lone character after the last group stands for no byte: the text was cut.
    if (!decoded || text.size() % 4 == 1)
        throw Exception(QStringLiteral("Base64解碼失敗"));
    return std::move(*decoded);
}

QString convert(const QString& source, int mode, bool sourceIsData)
{
    if (mode == 0) {
        const QByteArray bytes = sourceIsData ? source.toUtf8() : ReadFileBytes(source);
        return QString::fromLatin1(bytes.toBase64());
    }
    if (mode == 1) {
        if (sourceIsData)
            return QString::fromUtf8(decodeBase64(source.toLatin1()));
        return AnsiCodec::decode(decodeBase64(ReadFileBytes(source)));
    }
    return {};
}

bool samePath(const QString& a, const QString& b)
{
    // The paths are compared as text once made absolute: /d/x/../a.txt and /d/a.txt are the same.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace

void Base64FileEnDe(const QString& source, const QString& destination, int mode, bool sourceIsData, bool deleteSource,
                    QString& result)
{
    const bool sourceIsFile = !sourceIsData;
    // A folder counts as missing too, and result keeps the value the caller had in it.
    if (sourceIsFile && !QFileInfo(source).isFile())
        return;
    const QString text = convert(source, mode, sourceIsData);
    if (!destination.isEmpty()) {
        QByteArray bytes;
        // Encoded text has no breaks, so it becomes one line, whose CR LF decodeBase64 drops when
        // the file is read back.
        for (const QString& line : TextToLines(text))
            bytes += AnsiCodec::encode(line) + "\r\n";
        WriteOwnerOnlyFileReplacing(destination, bytes);
        result = destination;
    } else {
        result = text;
    }
    if (sourceIsFile && deleteSource && !samePath(source, destination) && !DebugMode)
        QFile::remove(source);
    if (DebugMode) {
        TraceText(QStringLiteral("isSou  := ") + source + QStringLiteral("\r\nisDes  := ") + destination +
                  QStringLiteral("\r\niiEnDe := ") + QString::number(mode) + QStringLiteral(" {0}編碼；{1}解碼") +
                  QStringLiteral("\r\niiType := ") + QString::number(sourceIsData ? 1 : 0) +
                  QStringLiteral(" {0}路徑；{1}資料") + QStringLiteral("\r\nResult := ") + result);
    }
}

} // namespace kalbrin
