#pragma once

#include "platform/exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kalbrin {

// The text encodings the program reads and writes files in. "No encoding given" is
// std::nullopt; each reader says what it falls back to.
enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };
using OptionalEncoding = std::optional<TextEncoding>;

// Bytes that do not decode in the encoding asked for.
class EncodingError : public Exception {
public:
    using Exception::Exception;
};

// The encoding's byte-order mark (empty for the ANSI code page).
QByteArray EncodingPreamble(TextEncoding encoding);
// Decodes bytes (no mark expected). UTF-8 and UTF-16 are decoded strictly and raise
// EncodingError on bytes that do not fit; the ANSI code page never fails.
QString DecodeText(QByteArrayView bytes, TextEncoding encoding);
// Decodes bytes, skipping the encoding's byte-order mark when they start with it.
QString DecodeSkippingPreamble(QByteArrayView data, TextEncoding encoding);
QByteArray EncodeText(QStringView text, TextEncoding encoding);
// The encoding whose byte-order mark the data starts with, if any.
OptionalEncoding DetectPreamble(QByteArrayView bytes);
// Splits text into lines the way a string list takes a text: CR, LF and CR LF end a line,
// and a break at the very end adds no empty line.
QStringList TextToLines(QStringView text);
// The whole file; raises Exception when it cannot be opened.
QByteArray ReadFileBytes(const QString& fileName);
// A file refused for its size before any of it was read.
class FileTooLargeError : public Exception {
public:
    using Exception::Exception;
};
// The whole of a plain file that may hold at most limit bytes: a larger one raises
// FileTooLargeError unread; one that cannot be opened (also a folder or a fifo) raises Exception.
QByteArray ReadFileBytes(const QString& fileName, qint64 limit);
// Writes the whole file through a new file that then replaces the old one (ReplacingFile), so that
// a failed write leaves the old contents; raises Exception when it cannot be written, also when
// the name holds a link, a folder or anything else but a plain file.
void WriteFileReplacing(const QString& fileName, const QByteArray& bytes);
// Reads a file as lines in the encoding (its byte-order mark skipped when present).
// Raises Exception when the file cannot be opened, EncodingError on undecodable bytes.
QStringList ReadTextLines(const QString& fileName, TextEncoding encoding);

} // namespace kalbrin

namespace kalbrin {
// The same for a file that may hold plain text the user's declaration or replies carry: the new
// file is readable by its owner only (mode 0600) from the moment it is made.
void WriteOwnerOnlyFileReplacing(const QString& fileName, const QByteArray& bytes);
} // namespace kalbrin
