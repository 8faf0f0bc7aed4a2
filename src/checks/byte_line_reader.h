#pragma once

#include <QFile>
#include <QString>

#include "platform/private_files.h"

#include <string_view>
#include <vector>

namespace kalbrin {

// Reads a file as byte lines in blocks: CR LF, LF and a lone CR end a line, a break at the very
// end opens no further line, and a UTF-8 byte-order mark at the start is not part of the first
// line. The buffer starts no larger than a small file needs and doubles for a line longer than
// it. A line stays valid until the next call.
class ByteLineReader {
public:
    // readErrorText is the message raised (kalbrin::Exception) when the file cannot be read. A file
    // that is still being written (growing) is read as far as its bytes are final.
    ByteLineReader(QFile& file, QString readErrorText, const privatefiles::GrowingFile* growing = nullptr)
        : file_(file), readErrorText_(std::move(readErrorText)), growing_(growing)
    {
    }

    // The next line, or false at the end.
    bool next(std::string_view& line);

private:
    void fill();

    static constexpr qint64 kChunk = 1 << 20;
    QFile& file_;
    QString readErrorText_;
    const privatefiles::GrowingFile* growing_;
    qint64 read_ = 0; // the bytes read from the file
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool first_ = true;
};

} // namespace kalbrin
