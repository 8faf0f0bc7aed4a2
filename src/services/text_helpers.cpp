/*
 * Text helpers for padding, stripping, splitting, replacing and formatting, which return new text
 * and leave their input unchanged. They keep no state, but StripChar, ReplaceEach and PadText
 * write their arguments and result to the trace while DebugMode is on. CompareVersion rests on
 * SplitDelimitedText and FormatAmountText on PadLeftChar, so a change to either of those two shows
 * in its caller.
 */
#include "services/text_helpers.h"

#include "platform/delphi_text.h"
#include "services/startup_settings.h"
#include "services/trace.h"

#include <array>

namespace kalbrin {

bool IsOneOf(QStringView text, const QStringList& list)
{
    for (const QString& item : list)
        if (text == item)
            return true;
    return false;
}

QString PadLeftChar(const QString& text, qsizetype width, QChar fill)
{
    // A text that is already wide enough comes back uncut.
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), fill) + text;
}

QString ToFullWidthDigits(QStringView digits)
{
    QString out;
    out.reserve(digits.size());
    for (QChar c : digits) {
        if (!IsAsciiDigit(c))
            throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(c));
        // The full-width digits follow each other in code order, so the distance from "0" carries
        // over: "15" becomes "１５".
        out += QChar(char16_t(u'０' + (c.unicode() - u'0')));
    }
    return out;
}

// Rounds the magnitude half up to two decimals, so negative amounts round away from zero:
// -12345678 gives 123457 hundredths and the text "-1,234.57", padded to 22 characters.
QString FormatAmountText(qint64 tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Unsigned, so that the most negative amount has a magnitude too.
    const quint64 magnitude = negative ? quint64(0) - quint64(tenThousandths) : quint64(tenThousandths);
    const quint64 hundredths = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    const QString whole = QString::number(hundredths / 100);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: in "1234" before the "2".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += u',';
        grouped += whole[i];
    }
    const quint64 cents = hundredths % 100;
    // An amount that rounds to zero loses its sign: -49 gives "0.00".
    QString text = (negative && hundredths != 0 ? QStringLiteral("-") : QString()) + grouped + u'.' +
                   QChar(char16_t(u'0' + cents / 10)) + QChar(char16_t(u'0' + cents % 10));
    return PadLeftChar(text, 22, u' ');
}

bool IsStrongPassword(QStringView password)
{
    if (password.size() < 8 || password.size() > 12)
        return false;
    static const QString specials = QStringLiteral("!@#$^*()");
    bool upper = false, lower = false, digit = false, special = false;
    for (QChar c : password) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            upper = true;
        else if (u >= u'a' && u <= u'z')
            lower = true;
        else if (IsAsciiDigit(c))
            digit = true;
        else if (specials.contains(c))
            special = true;
    }
    // Three of the four kinds are enough: "Abcdef12" passes, "abcdef12" does not. Other characters
    // count for no kind but are not refused.
    return int(upper) + int(lower) + int(digit) + int(special) >= 3;
}

// Blanks separate fields as well as the delimiter does, and quotes have no special meaning. With a
// comma, "a b,,c," gives "a", "b", "", "c" and "".
QStringList SplitDelimitedText(QStringView text, QChar delimiter)
{
    auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= 0x20; };
    QStringList fields;
    qsizetype i = 0;
    // The text ends at the first NUL. This also keeps the loop moving, since a NUL would end a
    // field without being skipped as a blank or a delimiter.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? text.size() : nul;
    while (i < n && isBlank(text[i]))
        ++i;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i].unicode() > 0x20 && text[i] != delimiter)
            ++i;
        fields.append(text.mid(start, i - start).toString());
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == delimiter) {
            // A delimiter as the very last character opens one more, empty field.
            if (i + 1 == n)
                fields.append(QString());
            do
                ++i;
            while (i < n && isBlank(text[i]));
        }
    }
    return fields;
}

namespace {

QStringList splitVersionFields(QStringView text)
{
    return SplitDelimitedText(text, u'.');
}

} // namespace

// Returns 0 for equal versions, else the position of the first differing field, negative when a is
// the lower: 1.2.10 against 1.2.9 gives 3, and 1.1.0 against 1.2.0 gives -2.
int CompareVersion(QStringView a, QStringView b)
{
    // Both versions are split as one list, and b is read from index 3 on, so a must have exactly
    // three fields. Fields beyond the sixth are ignored.
    const QStringList fields = splitVersionFields(a.toString() + u'.' + b.toString());
    if (fields.size() < 6)
        throw ListIndexError(fields.size());
    for (int i = 0; i < 3; ++i) {
        // A field that is not a number compares as 0.
        const qint64 left = DelphiStrToInt64(fields[i]).value_or(0);
        const qint64 right = DelphiStrToInt64(fields[i + 3]).value_or(0);
        if (left > right)
            return i + 1;
        if (left < right)
            return -(i + 1);
    }
    return 0;
}

namespace {

const QString CRLF = QStringLiteral("\r\n");

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// Mode 1 removes the character everywhere, 2 on the left, 3 on the right, 6 on both sides. The
// divisibility tests make 6 do the work of 2 and 3: "0012300" gives "12300", "00123" and "123" for
// modes 2, 3 and 6.
QString StripChar(const QString& text, QChar ch, int mode)
{
    QString out = text;
    if (mode == 1)
        out.remove(ch);
    qsizetype begin = 0, end = out.size();
    if (mode % 2 == 0)
        while (begin < end && out[begin] == ch)
            ++begin;
    if (mode % 3 == 0)
        while (end > begin && out[end - 1] == ch)
            --end;
    out = out.mid(begin, end - begin);
    if (DebugMode)
        TraceText(QStringLiteral("isText := ") + text + CRLF + QStringLiteral("icChar := ") + ch + CRLF +
                  QStringLiteral("iiTag  := ") + QString::number(mode) +
                  QStringLiteral(" {1}全部；{2}左；{3}右；{6}兩邊") + CRLF + QStringLiteral("Result := ") + out);
    return out;
}

QString ReplaceEach(const QString& text, const QStringList& searches, const QStringList& replacements)
{
    if (searches.size() != replacements.size())
        throw Exception(QStringLiteral("取代字串的數目(%1)與搜尋字串的數目(%2)不同.")
                            .arg(replacements.size())
                            .arg(searches.size()));
    QString out = text;
    // Each pair works on the result of the one before, so their order counts: a to b, then b to c,
    // turns "a" into "c".
    for (qsizetype i = 0; i < searches.size(); ++i)
        if (!searches[i].isEmpty())
            out.replace(searches[i], replacements[i], Qt::CaseSensitive);
    if (DebugMode)
        TraceText(QStringLiteral("isText := ") + text + CRLF + QStringLiteral("Result := ") + out);
    return out;
}

QString PadText(const QString& text, const QString& fill, qsizetype length, bool rightSide, bool cutOff)
{
    QString out = text;
    // An empty fill could never make the text longer.
    if (!fill.isEmpty()) {
        // The fill is added whole, so a longer one can overshoot: "7" padded on the left with "ab"
        // to length 4 gives "abab7".
        while (out.size() < length)
            out = rightSide ? out + fill : fill + out;
    }
    if (cutOff) {
        const qsizetype keep = qMax<qsizetype>(length, 0);
        // The cut falls on the padded side, keeping the text's own end: "abab7" becomes "bab7". A
        // negative length keeps nothing.
        if (out.size() > keep)
            out = rightSide ? out.left(keep) : out.right(keep);
    }
    if (DebugMode)
        TraceText(QStringLiteral("isStr    := ") + text + CRLF + QStringLiteral("iiLen    := ") +
                  QString::number(length) + CRLF + QStringLiteral("ibRL     := ") + boolText(rightSide) +
                  QStringLiteral(" {True}右；{False}左") + CRLF + QStringLiteral("ibCutOff := ") + boolText(cutOff) +
                  CRLF + QStringLiteral("Result   := ") + out);
    return out;
}

QString JoinLines(const QStringList* lines)
{
    QString out;
    if (!lines)
        return out;
    // The last line gets a line end too.
    for (const QString& line : *lines)
        out += line + QStringLiteral("\r\n");
    return out;
}

QString TextAfterLastDot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Without a dot the first two characters are returned: "AB12" gives "AB".
    if (dot < 0)
        return name.left(2);
    return name.mid(dot + 1);
}

QString UrlEscapeBase64(QStringView text)
{
    QString out;
    // The extra eighth is only an estimate; the text grows if more is escaped.
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\r':
            out += QStringLiteral("%0D");
            break;
        case u'\n':
            out += QStringLiteral("%0A");
            break;
        case u'+':
            out += QStringLiteral("%2B");
            break;
        case u'/':
            out += QStringLiteral("%2F");
            break;
        case u'=':
            out += QStringLiteral("%3D");
            break;
        default:
            // Everything else passes unescaped, "%" and "&" included, so the input must be Base64
            // text.
            out += c;
        }
    }
    return out;
}

} // namespace kalbrin
