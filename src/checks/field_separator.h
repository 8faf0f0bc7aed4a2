#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <string_view>

namespace kalbrin {

// Inserts "|" after the twelfth character of every line (at the end of a shorter line) and writes
// the lines back as UTF-8 without a byte-order mark, each ended by CR LF. The file is replaced
// atomically; a new file gets mode 0600.
void InsertFieldSeparator(const QString& fileName);

// The byte offset after the twelfth character (UTF-16 code units) of a UTF-8 line, or its size.
qsizetype FieldSeparatorOffset(std::string_view line);

// The lines of an open file as InsertFieldSeparator would write them, without the CR LF: the load
// reads them from here instead of from a rewritten file.
class SeparatedLineSource {
public:
    SeparatedLineSource(QFile& file, const QString& fileName);
    ~SeparatedLineSource();
    // The next line with its "|", or false at the end.
    bool next(QByteArray& line);

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

} // namespace kalbrin
