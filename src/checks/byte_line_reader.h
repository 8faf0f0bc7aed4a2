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
//
// A file still being written whose first bytes come last (a late head) is read from the first
// line break after them: the lines from the second on as they become final, and the first line
// once the whole file is (firstLine).
class ByteLineReader {
public:
    // readErrorText is the message raised (kalbrin::Exception) when the file cannot be read. A file
    // that is still being written (growing) is read as far as its bytes are final.
    ByteLineReader(QFile& file, QString readErrorText, const privatefiles::GrowingFile* growing = nullptr);

    // The next line, or false at the end. While the first line is held back, the first line given
    // is the file's second.
    bool next(std::string_view& line);

    // Whether the first line is held back for firstLine.
    bool holdsFirstLine() const { return lateHead_ > 0; }
    enum class FirstLine {
        Read,      // the first line is given; the lines given before were the file's second on
        ReadAgain, // a line break among the late head's bytes: the lines given were not the file's
                   // lines from the second on, and the file must be read again from its start
        Unfinished // the file was never finished (its writing failed): there is no first line
    };
    // Once next() has given false: waits until the whole file is final and gives its first line.
    FirstLine firstLine(std::string_view& line);

private:
    void fill();
    bool nextLine(std::string_view& line);

    static constexpr qint64 kChunk = 1 << 20;
    QFile& file_;
    QString readErrorText_;
    const privatefiles::GrowingFile* growing_;
    qint64 lateHead_ = 0;  // the first bytes, written last; 0 once no line is held back
    qint64 firstEnd_ = -1; // where the first line ends, once the break after the late head is found
    qint64 read_ = 0;      // the bytes read from the file, from its start
    std::vector<char> buffer_;
    std::vector<char> first_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool atStart_ = true;
};

} // namespace kalbrin
