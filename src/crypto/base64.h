#pragma once

#include "crypto/crypto_errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kalbrin {

// Base64 with the alphabet of RFC 4648 section 4 and "=" padding.
// Decoding errors raise EBase64Error "Wrong decoded message length" or
// "Wrong character in decoded message"; no partial result is returned.
class TBase64 {
public:
    static QString Encode(QByteArrayView Bytes, bool TerminateWithEqualSigns);
    static QByteArray Decode(const QString& EncodedText);
    static QString NewLineAfterColumn(const QString& EncodedText, int Column);

    // The same codec on 8-bit text (ASCII bytes), without a trip through UTF-16.
    static QByteArray EncodeToAscii(QByteArrayView Bytes, bool TerminateWithEqualSigns);
    static QByteArray DecodeAscii(QByteArrayView EncodedText);
};

} // namespace kalbrin
