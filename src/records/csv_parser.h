#pragma once

#include "platform/exception.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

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

// An index outside a list.
class ListIndexError : public Exception {
public:
    explicit ListIndexError(qsizetype index);
};

// The encoding's byte-order mark (empty for the ANSI code page).
QByteArray EncodingPreamble(TextEncoding encoding);
// Decodes bytes (no mark expected). UTF-8 and UTF-16 are decoded strictly and raise
// EncodingError on bytes that do not fit; the ANSI code page never fails.
QString DecodeText(QByteArrayView bytes, TextEncoding encoding);
QByteArray EncodeText(QStringView text, TextEncoding encoding);
// The encoding whose byte-order mark the data starts with, if any.
OptionalEncoding DetectPreamble(QByteArrayView bytes);
// Splits text into lines the way a string list takes a text: CR, LF and CR LF end a line,
// and a break at the very end adds no empty line.
QStringList TextToLines(QStringView text);
// The whole file; raises Exception when it cannot be opened.
QByteArray ReadFileBytes(const QString& fileName);
// Writes the whole file through a new file that then replaces the old one, so that a failed
// write leaves the old contents; raises Exception when it cannot be written.
void WriteFileReplacing(const QString& fileName, const QByteArray& bytes);
// Reads a file as lines in the encoding (its byte-order mark skipped when present).
// Raises Exception when the file cannot be opened, EncodingError on undecodable bytes.
QStringList ReadTextLines(const QString& fileName, TextEncoding encoding);

// One parsed line of TCSVParser.
class TCSVParserColumns {
public:
    int Count() const { return static_cast<int>(FData.size()); }
    // Raises ListIndexError outside 0..Count()-1.
    QString GetColumn(int index) const;

    std::vector<QString> FData;
};

// Comma-separated text with double-quoted fields.
class TCSVParser {
public:
    TCSVParser() = default;
    TCSVParser(const TCSVParser&) = delete;
    TCSVParser& operator=(const TCSVParser&) = delete;

    void Clear() { lines_.clear(); }
    int Count() const { return static_cast<int>(lines_.size()); }
    // Raises ListIndexError outside 0..Count()-1.
    const TCSVParserColumns& GetLine(int index) const;

    // Raises Exception when the file cannot be opened.
    void LoadFromFile(const QString& fileName, OptionalEncoding encoding = std::nullopt);
    // Reads the device from its beginning. Without an encoding the bytes are taken in the
    // ANSI code page; with one, its byte-order mark is skipped when the data starts with it.
    void LoadFromStream(QIODevice& stream, OptionalEncoding encoding = std::nullopt);
    void LoadFromBytes(const QByteArray& data, OptionalEncoding encoding = std::nullopt);
    // Appends the lines of the text to those already held.
    void Parse(QStringView data);

private:
    std::vector<std::unique_ptr<TCSVParserColumns>> lines_;
};

// Splits each non-blank line of a text file at a separator and trims the cells.
class TCSVNewParser {
public:
    // A missing file adds nothing. Without an encoding the file is read as UTF-8.
    void loadFromFile(const QString& fileName, OptionalEncoding encoding, const QString& aSepChar);
    // Every cell holding exactly two double quotation marks becomes the text between them.
    void removeAllDoubleQuote();

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Null outside 0..RowCount()-1.
    const QStringList* getRow(int rowIndex) const;
    // -1 outside 0..RowCount()-1.
    int getColCount(int rowIndex) const;

private:
    std::vector<QStringList> rows_;
};

} // namespace kalbrin
