#pragma once

// Byte-level helpers over UTF-8 text, so records can be cut by UTF-16 characters without decoding.

#include <QByteArrayView>

namespace kalbrin::utf8 {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(QByteArrayView bytes);

// Number of UTF-16 code units the (valid) UTF-8 text decodes to.
inline qsizetype utf16Length(QByteArrayView bytes)
{
    qsizetype units = 0;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return units;
}

// Length in bytes of the longest prefix of whole characters that takes at most maxUnits UTF-16 code units.
qsizetype prefixBytes(QByteArrayView bytes, qsizetype maxUnits);

} // namespace kalbrin::utf8
