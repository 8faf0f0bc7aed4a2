#pragma once

#include "platform/exception.h"
#include "platform/text_files.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kalbrin {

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
