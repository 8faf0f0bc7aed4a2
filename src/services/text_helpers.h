#pragma once

#include "platform/exception.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kalbrin {

// A text that should have been a number was not one.
class ConversionError : public Exception {
public:
    using Exception::Exception;
};

// True when the text equals one of the list (exact, case-sensitive).
bool IsOneOf(QStringView text, const QStringList& list);

// The fill character put in front until the text is width characters long; longer texts stay whole.
QString PadLeftChar(const QString& text, qsizetype width, QChar fill);

// Each ASCII digit replaced by its full-width digit ("０" to "９"); any other character raises
// ConversionError.
QString ToFullWidthDigits(QStringView digits);

// A fixed-point amount held as ten-thousandths (1234567000 is 123456.7), written with "," between
// thousands and "." before exactly two decimals (rounded half away from zero), padded on the left
// with blanks to 22 characters: "            123,456.70".
QString FormatAmountText(qint64 tenThousandths);

// 8 to 12 characters holding at least three of: upper-case A-Z, lower-case a-z, digits 0-9 and the
// specials ! @ # $ ^ * ( ). Other characters are allowed but count in no class.
bool IsStrongPassword(QStringView password);

// Splits at the delimiter and at characters up to the blank, the way a delimited string list reads
// its text: runs of blanks count as one separator, a blank next to a delimiter is part of that
// separator, and a delimiter at the very end gives a last empty field. The text ends at its first NUL.
QStringList SplitDelimitedText(QStringView text, QChar delimiter);

// Compares two versions written "major.minor date" field by field as numbers (a field that is not
// a number counts 0): +1/-1 when the first is greater/smaller in the major, +2/-2 in the minor,
// +3/-3 in the date, 0 when equal. Raises ListIndexError when the two give fewer than six fields.
int CompareVersion(QStringView a, QStringView b);

// Removes the character: mode 1 everywhere; an even mode (2, 6, 0) also repeatedly from the start
// and a mode divisible by 3 (3, 6, 0) repeatedly from the end.
QString StripChar(const QString& text, QChar ch, int mode);

// For each pair in turn, every occurrence of the search text (case-sensitive, left to right,
// non-overlapping) replaced by its counterpart; replaced text is not searched again by the same
// pair. Empty search texts are skipped. Lists of different lengths raise Exception.
QString ReplaceEach(const QString& text, const QStringList& searches, const QStringList& replacements);

// The fill text appended (rightSide) or put in front until the text reaches length; with cutOff the
// result is then cut to length, keeping its first (rightSide) or last characters. An empty fill
// leaves a short text as it is.
QString PadText(const QString& text, const QString& fill, qsizetype length, bool rightSide, bool cutOff);

// The items, each followed by CR LF; empty for an absent list.
QString JoinLines(const QStringList* lines);

// The text after the last "."; a name without "." gives its first two characters.
QString TextAfterLastDot(const QString& name);

// Base64 text made safe for a URL: CR, LF, "+", "/" and "=" become %0D, %0A, %2B, %2F and %3D.
QString UrlEscapeBase64(QStringView text);

} // namespace kalbrin
