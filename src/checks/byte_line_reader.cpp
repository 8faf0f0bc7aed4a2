#include "checks/byte_line_reader.h"

#include "platform/exception.h"

#include <algorithm>
#include <cstring>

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

bool ByteLineReader::next(std::string_view& line)
{
    if (lateHead_ > 0 && firstEnd_ < 0) {
        // The rest of the first line, up to the first break after the late head, is passed over.
        std::string_view rest;
        if (!nextLine(rest)) {
            firstEnd_ = read_;
            return false;
        }
        firstEnd_ = read_ - qint64(end_ - size_t(rest.data() + rest.size() - buffer_.data()));
    }
    return nextLine(line);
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
    // Of a file still being written only the bytes that are final are read.
    qint64 room = qint64(buffer_.size() - end_);
    if (growing_)
        room = std::min(room, growing_->readyBeyond(read_) - read_);
    const qint64 got = room > 0 ? file_.read(buffer_.data() + end_, room) : 0;
    if (got < 0)
        throw Exception(readErrorText_);
    if (got == 0)
        eof_ = true;
    read_ += got;
    end_ += size_t(got);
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
