#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "checks/byte_line_reader.h"
#include "platform/private_files.h"
#include "records/record_store.h"

#include <functional>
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
// reads them from here instead of from a rewritten file. A thread reads them ahead in batches,
// and when a shape is given further threads split each batch's lines into its fields
// (RecordStore::splitValues), so that the layout most lines go to only copies them in.
class SeparatedLineSource {
public:
    // shape: the fields the lines are split into ahead (none when its fieldCount is 0); knownUtf8:
    // the lines are known to be UTF-8 text, so the split need not look. A file that is still
    // being written (growing) is read as its bytes become final.
    // probe, when given, is asked of each line split ahead, by the thread that split it
    // (passedProbe tells its answer).
    using LineProbe = std::function<bool(const RecordSplit&)>;
    SeparatedLineSource(QFile& file, const QString& fileName, SplitShape shape = {}, bool knownUtf8 = false,
                        const privatefiles::GrowingFile* growing = nullptr, LineProbe probe = {});
    ~SeparatedLineSource();
    // The next line with its "|", or false at the end. split, when given, is set to the line's
    // split when there is one (and left as it is otherwise); it stays valid until the line after
    // the next one is asked for.
    bool next(QByteArray& line, RecordSplit* split = nullptr);

    // Whether the probe passed the line of a split this source gave (false when it was not asked).
    bool passedProbe(const RecordSplit& split) const;

    // A file whose first bytes are written last is read from its second line on, and its first
    // line comes once the whole file is final (ByteLineReader).
    bool holdsFirstLine() const;
    // Once next() has given false: the first line with its "|" (never split ahead), or why there is
    // none.
    ByteLineReader::FirstLine firstLine(QByteArray& line);

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

} // namespace kalbrin
