#include "checks/byte_line_reader.h"

#include "platform/exception.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kalbrin {

namespace {

constexpr char kMark[] = "\xEF\xBB\xBF";

} // namespace

ByteLineReader::ByteLineReader(QFile& file, QString readErrorText, const privatefiles::GrowingFile* growing)
    : file_(file), readErrorText_(std::move(readErrorText)), growing_(growing),
      lateHead_(growing ? growing->lateHead() : 0)
{
    if (lateHead_ > 0) {
        // The lines are read from the late head's end; the mark, if any, is the first line's.
        if (!file_.seek(lateHead_))
            throw Exception(readErrorText_);
        read_ = lateHead_;
        atStart_ = false;
    }
}

bool ByteLineReader::passFirstLine()
{
    // The rest of the first line, up to the first break after the late head, is passed over.
    std::string_view rest;
    if (!nextLine(rest)) {
        firstEnd_ = read_;
        return false;
    }
    firstEnd_ = read_ - qint64(end_ - size_t(rest.data() + rest.size() - buffer_.data()));
    return true;
}

bool ByteLineReader::next(std::string_view& line)
{
    if (lateHead_ > 0 && firstEnd_ < 0 && !passFirstLine())
        return false;
    return nextLine(line);
}

bool ByteLineReader::takeLines(QByteArray& out, qsizetype most, bool& last)
{
    last = false;
    if (lateHead_ > 0 && firstEnd_ < 0 && !passFirstLine()) {
        last = true;
        return false;
    }
    const qsizetype start = out.size();
    // What was read ahead comes first; the rest is read straight into out.
    out.append(buffer_.data() + pos_, qsizetype(end_ - pos_));
    pos_ = end_ = 0;
    bool atStart = std::exchange(atStart_, false);
    for (qsizetype want = most;;) {
        while (!eof_ && out.size() - start < want) {
            const qsizetype at = out.size();
            out.resize(start + want);
            const qint64 got = readFinal(out.data() + at, out.size() - at);
            out.resize(at + qsizetype(got));
        }
        if (std::exchange(atStart, false) && out.size() - start >= 3 &&
            std::memcmp(out.constData() + start, kMark, 3) == 0) {
            out.remove(start, 3);
            continue;
        }
        if (eof_) {
            last = true;
            return out.size() > start;
        }
        // The stretch ends after its last break that is known whole: a CR at the very end may
        // still be followed by its LF, so the line it ends waits for the next stretch.
        const char* const b = out.constData() + start;
        qsizetype cut = out.size() - start;
        while (cut > 0 && b[cut - 1] != '\n' && b[cut - 1] != '\r')
            --cut;
        if (cut == out.size() - start && cut > 0 && b[cut - 1] == '\r') {
            --cut;
            while (cut > 0 && b[cut - 1] != '\n' && b[cut - 1] != '\r')
                --cut;
        }
        if (cut > 0) {
            const qsizetype carry = out.size() - start - cut;
            if (buffer_.size() < size_t(carry))
                buffer_.resize(size_t(carry));
            std::memcpy(buffer_.data(), b + cut, size_t(carry));
            end_ = size_t(carry);
            out.resize(start + cut);
            return true;
        }
        want *= 2; // a line longer than the stretch
    }
}

bool ByteLineReader::nextLine(std::string_view& line)
{
    if (buffer_.empty())
        fill();
    for (;;) {
        const char* b = buffer_.data() + pos_;
        const char* e = buffer_.data() + end_;
        const char* lf = static_cast<const char*>(std::memchr(b, '\n', size_t(e - b)));
        const char* stop = lf ? lf : e;
        const char* cr = static_cast<const char*>(std::memchr(b, '\r', size_t(stop - b)));
        const char* brk = cr ? cr : lf;
        // A CR at the end of what was read may still be followed by its LF.
        if (brk && !(brk == cr && cr + 1 == e && !eof_)) {
            line = std::string_view(b, size_t(brk - b));
            pos_ = size_t(brk - buffer_.data()) + 1;
            if (brk == cr && pos_ < end_ && buffer_[pos_] == '\n')
                ++pos_;
            return true;
        }
        if (eof_) {
            if (b == e)
                return false;
            line = std::string_view(b, size_t(e - b));
            pos_ = end_;
            return true;
        }
        fill();
    }
}

qint64 ByteLineReader::readFinal(char* to, qint64 room)
{
    // Of a file still being written only the bytes that are final are read.
    if (growing_)
        room = std::min(room, growing_->readyBeyond(read_) - read_);
    const qint64 got = room > 0 ? file_.read(to, room) : 0;
    if (got < 0)
        throw Exception(readErrorText_);
    if (got == 0)
        eof_ = true;
    read_ += got;
    return got;
}

void ByteLineReader::fill()
{
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == buffer_.size()) {
        const qint64 size = growing_ ? growing_->sizeHint() : file_.size();
        const size_t first = size_t(std::clamp<qint64>(size + 1, 64, kChunk));
        buffer_.resize(buffer_.empty() ? first : buffer_.size() * 2);
    }
    end_ += size_t(readFinal(buffer_.data() + end_, qint64(buffer_.size() - end_)));
    if (atStart_) {
        atStart_ = false;
        if (end_ >= 3 && std::memcmp(buffer_.data(), kMark, 3) == 0)
            pos_ = 3;
    }
}

ByteLineReader::FirstLine ByteLineReader::firstLine(std::string_view& line)
{
    if (!growing_->waitWhole())
        return FirstLine::Unfinished;
    // The first line and the rest of the late head, as far as the file goes.
    const qint64 want = std::max(firstEnd_, lateHead_);
    first_.resize(size_t(want));
    const qint64 end = file_.seek(0) ? file_.read(first_.data(), want) : -1;
    if (end < 0)
        throw Exception(readErrorText_);
    // A break among the late head's bytes ends a line there, and the lines after it are numbered
    // from further on than they were given.
    const auto head = first_.begin() + std::min(lateHead_, end);
    if (std::find_if(first_.begin(), head, [](char c) { return c == '\r' || c == '\n'; }) != head)
        return FirstLine::ReadAgain;
    const size_t from = end >= 3 && std::memcmp(first_.data(), kMark, 3) == 0 ? 3 : 0;
    line =
        std::string_view(first_.data() + from, size_t(std::max<qint64>(std::min(firstEnd_, end), qint64(from))) - from);
    return FirstLine::Read;
}

} // namespace kalbrin
