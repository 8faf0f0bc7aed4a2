#pragma once

// Byte-level helpers over UTF-8 text, so records can be cut by UTF-16 characters without decoding.

#include <QByteArrayView>

#include <cstring>

namespace kalbrin::utf8 {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(QByteArrayView bytes);

// Number of UTF-16 code units the (valid) UTF-8 text decodes to.
inline qsizetype utf16Length(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    qsizetype units = 0;
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            break;
        units += 8;
        p += 8;
    }
    for (; p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return units;
}

// No byte is above 127. Never reads outside the bytes.
inline bool isAscii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    quint64 seen = 0;
    for (; n >= 8; n -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        seen |= word;
    }
    if (n >= 4) {
        // The first and the last four of the four to seven bytes left.
        quint32 head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        seen |= head | tail;
    } else {
        for (; n > 0; --n, ++p)
            seen |= static_cast<unsigned char>(*p);
    }
    return (seen & 0x8080808080808080ULL) == 0;
}

// The same strict check over a text that arrives in pieces; a character may be split between them.
class StreamCheck {
public:
    // False once anything given so far is known not to be UTF-8.
    bool add(QByteArrayView piece);
    // True when everything given was UTF-8, a character cut off at the end counting as not.
    bool finish();

private:
    char held_[4] = {};
    int heldSize_ = 0; // start of a character that the next piece continues
    bool ok_ = true;
};

// Length in bytes of the longest prefix of whole characters that takes at most maxUnits UTF-16 code units.
qsizetype prefixBytes(QByteArrayView bytes, qsizetype maxUnits);

} // namespace kalbrin::utf8
