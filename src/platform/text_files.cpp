/*
 * Turns file bytes into text or lines and back, and replaces files whole. Reading runs from the
 * raw bytes through the skipping of the mark and the decoding to the splitting into lines. Writing
 * takes finished bytes, so callers encode first and put a mark in front themselves if they want
 * one.
 */
#include "platform/text_files.h"

#include "platform/ansi_codec.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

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
    // The decoder does its work when its result is turned into the QString, so hasError() has a
    // meaning only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw EncodingError(QStringLiteral("檔案內容不符合所指定的文字編碼"));
    return text;
}

// No byte-order mark is added, as QStringEncoder writes one only when its WriteBom flag is set.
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

// The three marks start with different bytes (EF, FF, FE), so at most one can match and the order
// of the tries does not matter.
OptionalEncoding DetectPreamble(QByteArrayView bytes)
{
    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE})
        if (bytes.startsWith(EncodingPreamble(e)))
            return e;
    return std::nullopt;
}

// "a\r\n\nb" gives "a", "" and "b", while "a\n" gives just "a" and an empty text gives no lines.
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

// Only the mark of the given encoding is skipped. Data that starts with FF FE but is read as UTF-8
// keeps those bytes and ends in EncodingError.
QString DecodeSkippingPreamble(QByteArrayView data, TextEncoding encoding)
{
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

// The steps run in order and stop at the first failure. Without a successful commit() the
// QSaveFile discards its temporary file as it goes out of scope, and the target is untouched.
void WriteFileReplacing(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile file(fileName);
    // Unbuffered, so that a short write (a full disk, a size limit) is seen here and not lost in
    // the final flush, which would commit a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("檔案無法寫入:") + fileName);
}

// Lines are split after decoding because in UTF-16 the byte 0A can be half of another character,
// as in U+010A.
QStringList ReadTextLines(const QString& fileName, TextEncoding encoding)
{
    return TextToLines(DecodeSkippingPreamble(ReadFileBytes(fileName), encoding));
}

} // namespace kalbrin

namespace kalbrin {
// The permissions are narrowed while the new file is still empty, so no content is written under
// wider ones, and a failure there stops before the first byte.
void WriteOwnerOnlyFileReplacing(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size() ||
        !file.commit())
        throw Exception(QStringLiteral("檔案無法寫入:") + fileName);
}
} // namespace kalbrin
