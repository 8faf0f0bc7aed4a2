/*
 * Checks and measures UTF-8 text on its bytes, without converting it to UTF-16. isValid judges a
 * complete run of bytes; StreamCheck applies it to text in pieces, holding back a character cut
 * off at a piece's end until later bytes complete it. Once a piece fails, the verdict stays false,
 * and finish has to follow the last add because a remainder still held is judged there.
 * prefixBytes goes by lead bytes alone, so it expects text already known to be valid.
 */
#include "records/utf8_text.h"

#include <algorithm>
#include <cstring>

namespace kalbrin::utf8 {

bool isValid(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            // The top bit is clear in all eight bytes exactly when they are ASCII; memcpy lets the
            // word be read from an unaligned address.
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // The usual three-byte character (E1-EC, EE, EF: neither overlong nor a surrogate).
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            p += 3;
            continue;
        }
        int extra;
        unsigned int cp;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        // A lead byte with extra = 2 needs three bytes left, so this test keeps p[i] inside the
        // text.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The decoded value shows what the bit patterns hide: E0 80 80 gives 0 (overlong), ED A0
        // 80 the surrogate 0xD800, F4 90 80 80 gives 0x110000.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += extra + 1;
    }
    return true;
}

namespace {

// Bytes of the sequence a lead byte opens (a byte that opens none counts one).
int sequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

bool StreamCheck::add(QByteArrayView piece)
{
    if (!ok_)
        return false;
    if (heldSize_ > 0) {
        // Complete the held character from the piece's first bytes and check it alone.
        const int need = sequenceLength(static_cast<unsigned char>(held_[0]));
        const int take = int(std::min<qsizetype>(need - heldSize_, piece.size()));
        std::memcpy(held_ + heldSize_, piece.data(), size_t(take));
        heldSize_ += take;
        piece = piece.sliced(take);
        if (heldSize_ < need)
            return true;
        ok_ = isValid(QByteArrayView(held_, heldSize_));
        heldSize_ = 0;
        if (!ok_)
            return false;
    }
    // Hold back a character that the piece cuts off.
    qsizetype cut = piece.size();
    // Walks back at most three bytes to the last lead byte: in a piece ending in E6 A8, k = 2
    // finds E6, which needs three bytes, so two are held.
    for (qsizetype k = 1; k <= std::min<qsizetype>(3, piece.size()); ++k) {
        const auto b = static_cast<unsigned char>(piece[piece.size() - k]);
        if ((b & 0xC0) == 0x80)
            continue;
        if (b >= 0xC0 && sequenceLength(b) > k)
            cut = piece.size() - k;
        break;
    }
    ok_ = isValid(piece.first(cut));
    heldSize_ = int(piece.size() - cut);
    if (heldSize_ > 0)
        std::memcpy(held_, piece.data() + cut, size_t(heldSize_));
    return ok_;
}

bool StreamCheck::finish()
{
    if (heldSize_ > 0) {
        // An unfinished sequence fails isValid's length test, which is how a text cut off at its
        // end is refused.
        ok_ = ok_ && isValid(QByteArrayView(held_, heldSize_));
        heldSize_ = 0;
    }
    return ok_;
}

qsizetype prefixBytes(QByteArrayView bytes, qsizetype maxUnits)
{
    qsizetype units = 0;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        qsizetype len = 1, u = 1;
        if (b >= 0xF0) {
            len = 4;
            u = 2;
        } else if (b >= 0xE0) {
            len = 3;
        } else if (b >= 0xC0) {
            len = 2;
        }
        // A four-byte character costs two units, a surrogate pair, and is left out whole when one
        // unit remains.
        if (units + u > maxUnits)
            break;
        units += u;
        i = std::min(n, i + len);
    }
    return i;
}

} // namespace kalbrin::utf8
