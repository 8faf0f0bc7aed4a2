#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "platform/private_files.h"

#include <cstddef>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    // The next stretch of whole lines, each with its break, moved to the end of out (raw bytes,
    // read into it straight from the file for the most part): about most bytes, at least one
    // line, or false at the end. The stretch that ends the file may end in a line without a break
    // (last is set then). Its lines are those next() gives (ForEachLine); the two ways of reading
    // are not mixed.
    bool takeLines(QByteArray& out, qsizetype most, bool& last);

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
    // Passes over the rest of a held-back first line; false when nothing follows it.
    bool passFirstLine();
    // Reads final bytes into to, at most room; 0 at the end.
    qint64 readFinal(char* to, qint64 room);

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

// Calls line(data, size) for each line of a stretch of whole lines as ByteLineReader::takeLines
// gives them, looking at 16 bytes at a time.
template <class LineFn> void ForEachLine(const char* data, size_t size, LineFn&& line)
{
    size_t start = 0; // where the next line starts
    // A break at at: CR LF, LF or a lone CR; the LF of a CR LF is passed over as part of it.
    const auto brk = [&](size_t at) {
        if (at < start)
            return;
        line(data + start, at - start);
        start = at + 1;
        if (data[at] == '\r' && start < size && data[start] == '\n')
            ++start;
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        while (mask) {
            brk(i + unsigned(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i)
        if (data[i] == '\r' || data[i] == '\n')
            brk(i);
    if (start < size)
        line(data + start, size - start);
}

} // namespace kalbrin
