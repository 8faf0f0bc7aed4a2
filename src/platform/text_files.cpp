/*
 * Turns file bytes into text and lines and back, and reads and writes whole files. ReadTextLines
 * runs the whole reading path: ReadFileBytes, DecodeSkippingPreamble, DecodeText, then
 * TextToLines. Both writers go through writeReplacing, which turns a FileWriteError into an
 * Exception. EncodeText puts no preamble before UTF-8 or UTF-16; a caller that wants one adds
 * EncodingPreamble itself.
 */
#include "platform/text_files.h"

#include "platform/ansi_codec.h"
#include "platform/private_files.h"
#include "platform/replacing_file.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kalbrin {

QByteArray EncodingPreamble(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case TextEncoding::Utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case TextEncoding::Utf16BE:
        return QByteArray("\xFE\xFF", 2);
    case TextEncoding::Ansi:
        break;
    }
    return {};
}

QString DecodeText(QByteArrayView bytes, TextEncoding encoding)
{
    QStringDecoder::Encoding e = QStringDecoder::Utf8;
    switch (encoding) {
    case TextEncoding::Ansi:
        return AnsiCodec::decode(bytes);
    case TextEncoding::Utf8:
        e = QStringDecoder::Utf8;
        break;
    case TextEncoding::Utf16LE:
        e = QStringDecoder::Utf16LE;
        break;
    case TextEncoding::Utf16BE:
        e = QStringDecoder::Utf16BE;
        break;
    }
    // Stateless: a sequence cut off at the end counts as an error, not as pending input.
    QStringDecoder decoder(e, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Malformed UTF-8 or UTF-16 raises here instead of coming back with replacement characters.
    // The ANSI case has returned before this check, so its bad input is AnsiCodec's matter.
    if (decoder.hasError())
        throw EncodingError(QStringLiteral("檔案內容不符合所指定的文字編碼"));
    return text;
}

QByteArray EncodeText(QStringView text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        return AnsiCodec::encode(text);
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf16LE: {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return encoder.encode(text);
    }
    case TextEncoding::Utf16BE: {
        QStringEncoder encoder(QStringEncoder::Utf16BE);
        return encoder.encode(text);
    }
    }
    return {};
}

OptionalEncoding DetectPreamble(QByteArrayView bytes)
{
    // The marks differ in their first byte, so the order is free. Ansi must stay out: its preamble
    // is empty, and every input starts with an empty one.
    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE})
        if (bytes.startsWith(EncodingPreamble(e)))
            return e;
    return std::nullopt;
}

// CR, LF and CR LF each end a line, and mixed endings are fine. "a\r\n\nb" gives "a", "" and "b";
// a final line end adds no empty line, so "a\n" gives just "a", and empty text gives no lines.
QStringList TextToLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start).toString());
            // The LF of a pair is stepped over, or it would count as a second, empty line.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

QString DecodeSkippingPreamble(QByteArrayView data, TextEncoding encoding)
{
    // Only the mark of the given encoding is dropped; Ansi has none, so its bytes go on whole.
    const QByteArray mark = EncodingPreamble(encoding);
    if (!mark.isEmpty() && data.startsWith(mark))
        data = data.sliced(mark.size());
    return DecodeText(data, encoding);
}

QByteArray ReadFileBytes(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("檔案無法開啟:") + fileName);
    return file.readAll();
}

QByteArray ReadFileBytes(const QString& fileName, qint64 limit)
{
    // Size and bytes come from one descriptor, so a file renamed over the name meanwhile cannot
    // mix the two.
    const privatefiles::Fd in(privatefiles::openRegularFile(fileName));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        throw Exception(QStringLiteral("檔案無法開啟:") + fileName);
    const auto tooLarge = [&] { throw FileTooLargeError(QStringLiteral("檔案過大:") + fileName); };
    if (st.st_size > limit)
        tooLarge();
    // One byte of room beyond the limit shows a file that grew since.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        // A full buffer must grow before the next read, since a read of zero bytes would look like
        // the end of the file. A steady 300-byte file gets 301 bytes and never grows; if it has
        // grown past that, the buffer goes to 301 * 2 + 4096 = 4698, capped at limit + 1.
        if (got == bytes.size()) {
            if (got > limit)
                tooLarge();
            bytes.resize(std::min<qint64>(limit + 1, qint64(got) * 2 + 4096));
        }
        const ssize_t n = ::read(in.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception(QStringLiteral("檔案無法開啟:") + fileName);
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit)
        tooLarge();
    bytes.truncate(got);
    return bytes;
}

namespace {

// The replacing write, its failure in the text files' own words.
void writeReplacing(const QString& fileName, const QByteArray& bytes, ReplaceMode mode)
{
    try {
        WriteReplacingFile(fileName, bytes, mode);
    } catch (const FileWriteError&) {
        throw Exception(QStringLiteral("檔案無法寫入:") + fileName);
    }
}

} // namespace

void WriteFileReplacing(const QString& fileName, const QByteArray& bytes)
{
    writeReplacing(fileName, bytes, ReplaceMode::Shared);
}

void WriteOwnerOnlyFileReplacing(const QString& fileName, const QByteArray& bytes)
{
    writeReplacing(fileName, bytes, ReplaceMode::OwnerOnly);
}

QStringList ReadTextLines(const QString& fileName, TextEncoding encoding)
{
    // This overload of ReadFileBytes takes no limit, so the file is read whole whatever its size.
    return TextToLines(DecodeSkippingPreamble(ReadFileBytes(fileName), encoding));
}

} // namespace kalbrin
