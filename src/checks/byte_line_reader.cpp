/*
 * Cuts a file into lines inside one buffer: next() looks for a break between pos_ and end_ and
 * calls fill() when it cannot decide yet. fill() moves the unread bytes to the front and reads
 * behind them, which is why a line handed out earlier does not survive it. Once eof_ is set,
 * whatever is left becomes the last line.
 */
#include "checks/byte_line_reader.h"

#include "platform/exception.h"

#include <algorithm>
#include <cstring>

namespace kalbrin {

bool ByteLineReader::next(std::string_view& line)
{
    if (buffer_.empty())
        fill();
    for (;;) {
        const char* b = buffer_.data() + pos_;
        const char* e = buffer_.data() + end_;
        const char* lf = static_cast<const char*>(std::memchr(b, '\n', size_t(e - b)));
        const char* stop = lf ? lf : e;
        const char* cr = static_cast<const char*>(std::memchr(b, '\r', size_t(stop - b)));
        // The CR was searched only up to the LF, so brk is the earlier of the two.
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
        // The extra byte leaves room after a whole small file: 100 bytes get a buffer of 101, and
        // the read that finds the end needs no doubling.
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
    if (first_) {
        first_ = false;
        if (end_ >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0)
            pos_ = 3;
    }
}

} // namespace kalbrin
