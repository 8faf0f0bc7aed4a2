/*
 * Decides whether an identifier breaks the rule of its kind. IsBadIdNo trims the text and picks
 * one checker by marker; the two check-digit tests add up weighted digits and look at the
 * remainder. Form is tested before a character is turned into a number, because nationalLetterCode
 * and digitValue do no range checks of their own.
 */
#include "services/identity_numbers.h"

#include "platform/delphi_text.h"

namespace kalbrin {

namespace {

// Limited to ASCII rather than Unicode upper case, since a letter accepted here may index the
// 26-entry code table.
bool isUpperAscii(QChar c)
{
    return c.unicode() >= u'A' && c.unicode() <= u'Z';
}
bool isAsciiLetter(QChar c)
{
    return isUpperAscii(c) || (c.unicode() >= u'a' && c.unicode() <= u'z');
}
int digitValue(QChar c)
{
    return c.unicode() - u'0';
}

// Letter codes of the national identity number, A to Z (I, O, W and Z break the alphabetical run).
int nationalLetterCode(QChar letter)
{
    static constexpr int codes[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                      22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
    return codes[letter.unicode() - u'A'];
}

bool bothLetters(QStringView text)
{
    return text.size() == 2 && isAsciiLetter(text[0]) && isAsciiLetter(text[1]);
}

} // namespace

bool IsNationalIdForm(QStringView text)
{
    return text.size() == 10 && isUpperAscii(text[0]) && IsAllAsciiDigits(text.mid(1));
}

bool IsNationalIdNo(QStringView text)
{
    if (!IsNationalIdForm(text))
        return false;
    const int n = nationalLetterCode(text[0]);
    // The letter's code counts its tens once and its units nine times. For A123456789, A is 10 and
    // gives 1 + 0, digits 1 to 8 add 120 and the last adds 9; 130 ends in 0, so it passes.
    int sum = n / 10 + 9 * (n % 10);
    // Digits 1 to 8 carry the weights 8 down to 1; the ninth (the check digit) counts once.
    for (int i = 1; i <= 8; ++i)
        sum += (9 - i) * digitValue(text[i]);
    sum += digitValue(text[9]);
    return sum % 10 == 0;
}

bool IsResidentIdForm(QStringView text)
{
    if (text.size() != 10)
        return false;
    if (IsNationalIdForm(text))
        return true;
    // These two forms take letters of either case, and no check digit is computed.
    return (bothLetters(text.left(2)) && IsAllAsciiDigits(text.mid(2))) ||
           (IsAllAsciiDigits(text.left(8)) && bothLetters(text.mid(8)));
}

bool IsAlphaNumText(QStringView text)
{
    for (QChar c : text)
        if (!isAsciiLetter(c) && !IsAsciiDigit(c))
            return false;
    return true;
}

bool IsBadIdNo(QStringView identifier, bool allowEmpty, qint64 marker)
{
    const QStringView id = DelphiTrimView(identifier);
    // These kinds fail whatever the text holds, even a blank one with allowEmpty.
    const bool startBad = marker == 3 || marker < 0 || marker > 8;
    if (id.isEmpty()) {
        if (allowEmpty)
            return startBad;
        switch (marker) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 7:
            return true;
        default:
            return startBad;
        }
    }
    bool passes = true;
    switch (marker) {
    case 0:
        passes = IsNationalIdNo(id);
        break;
    case 1:
        passes = IsNationalIdForm(id);
        break;
    case 2:
        passes = IsResidentIdForm(id);
        break;
    case 4:
        passes = IsValidBAN(id);
        break;
    case 7:
        passes = IsAlphaNumText(id);
        break;
    default:
        break;
    }
    return startBad || !passes;
}

bool IsValidBAN(QStringView text)
{
    const QStringView ban = DelphiTrimView(text);
    if (ban.size() != 8 || !IsAllAsciiDigits(ban))
        return false;
    static constexpr int weights[8] = {1, 2, 1, 2, 1, 2, 4, 1};
    // 12345675 gives 1+4+3+8+5+3+10+5 = 39, which 5 does not divide; with 7 as seventh digit, 39 -
    // 10 + 1 = 30 is tried and passes.
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        const int product = weights[i] * digitValue(ban[i]);
        sum += product / 10 + product % 10;
    }
    if (sum % 5 == 0)
        return true;
    // A seventh digit 7 gives 4 x 7 = 28, whose digit sum 10 may also be read as 1 + 0 = 1.
    return digitValue(ban[6]) == 7 && (sum - 10 + 1) % 5 == 0;
}

} // namespace kalbrin
