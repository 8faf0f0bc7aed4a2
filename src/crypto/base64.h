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

// Base64 text that arrives in pieces, without line breaks, decoded as DecodeAscii decodes it whole:
// the blanks around it ignored, "=" padding only at its end. Each piece's bytes go to the caller's
// buffer; the last group waits for finish(), since only the end tells how it is read.
class TBase64StreamDecoder {
public:
    // Room feed() needs for a piece of that many characters (a spare byte included).
    static constexpr qsizetype roomFor(qsizetype pieceSize) { return (pieceSize / 4 + 2) * 3 + 1; }
    // The bytes written to out, or -1 once the text is known to be bad (and from then on).
    qsizetype feed(QByteArrayView piece, char* out);
    // The text's last bytes (at most 3) into out, or -1 when the text is bad.
    qsizetype finish(char* out);

private:
    qsizetype feedText(const unsigned char* p, qsizetype n, unsigned char* out);
    qsizetype fail();

    unsigned char carry_[8] = {};
    qsizetype held_ = 0;
    bool started_ = false;
    bool blankAfterText_ = false;
    bool irregular_ = false; // the held group is not four alphabet characters
    bool bad_ = false;
};

// The processor's vector instructions are used for decoding where present; false forces the
// tables (for tests and benchmarks, which check both).
void SetBase64VectorsAllowed(bool allowed);

} // namespace kalbrin
