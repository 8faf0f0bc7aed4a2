#pragma once

#include <QString>
#include <QStringView>

namespace kalbrin {

// Kind markers of an identifier as the share-transfer records carry them in their number field:
// 0 national identity number (with check digit), 1 its form only, 2 resident number, 4 unified
// business number, 7 letters and digits, 5, 6 and 8 anything; 3 and every other value are never
// accepted.

// True when the identifier does NOT pass the rule of its kind. An empty (blank) identifier passes
// with allowEmpty unless the kind is never accepted; without it, it fails for kinds 0, 1, 2, 4 and 7.
bool IsBadIdNo(QStringView identifier, bool allowEmpty, qint64 marker);

// True when the trimmed text is an eight-digit unified business number with a valid check digit.
bool IsValidBAN(QStringView text);

// The checks behind IsBadIdNo; each works on the text as given (IsBadIdNo trims first).
// An upper-case letter A-Z followed by nine digits.
bool IsNationalIdForm(QStringView text);
// The national form with a valid check digit.
bool IsNationalIdNo(QStringView text);
// Ten characters: the national form, two letters and eight digits, or eight digits and two letters.
bool IsResidentIdForm(QStringView text);
// Only A-Z, a-z and 0-9; the empty text passes.
bool IsAlphaNumText(QStringView text);

} // namespace kalbrin
