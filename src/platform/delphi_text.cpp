/*
 * Implements trimming, ASCII case mapping, digit tests, decimal parsing and a percent-pattern
 * formatter over UTF-16 text, without regard to locale. Bad numbers come back as std::nullopt or
 * the caller's fallback, while a bad pattern throws. DelphiFormatList works in one left-to-right
 * pass: literals are copied, and each specifier is parsed, matched with an argument, rendered,
 * padded and appended. No state is kept between calls.
 */
#include "platform/delphi_text.h"

#include "platform/exception.h"

#include <limits>

namespace kalbrin {

namespace {
bool isTrimmed(QChar c)
{
    return c.unicode() <= 0x20;
}
} // namespace

// The result points into the caller's characters and must not outlive them. Text made up only of
// trimmed characters gives an empty view, as the second loop stops at b.
QStringView DelphiTrimView(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isTrimmed(text[b]))
        ++b;
    while (e > b && isTrimmed(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

QString DelphiTrim(QStringView text)
{
    return DelphiTrimView(text).toString();
}

QString DelphiTrimLeft(QStringView text)
{
    qsizetype b = 0;
    while (b < text.size() && isTrimmed(text[b]))
        ++b;
    return text.mid(b).toString();
}

QString DelphiTrimRight(QStringView text)
{
    qsizetype e = text.size();
    while (e > 0 && isTrimmed(text[e - 1]))
        --e;
    return text.left(e).toString();
}

bool IsAllAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!IsAsciiDigit(c))
            return false;
    return true;
}

QString AsciiUpper(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString AsciiLower(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

bool SameTextAscii(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= 32;
        if (y >= u'a' && y <= u'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

// Blanks are skipped before the sign only, so " -5" parses while "- 5" and "5 " fail. Text without
// digits fails too.
std::optional<qint64> DelphiStrToInt64(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    quint64 value = 0;
    // The negative limit is one larger, as qint64 reaches down to -9223372036854775808.
    const quint64 limit =
        negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        if (!IsAsciiDigit(text[i]))
            return std::nullopt;
        const quint64 digit = text[i].unicode() - u'0';
        // Tested before multiplying, so value never passes limit. After 922337203685477580 a digit
        // 7 is accepted, while 8 is accepted only for a negative number.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // The smallest qint64 is returned directly, because its magnitude does not fit qint64 and
    // could not be negated there.
    if (negative)
        return value == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                        : -qint64(value);
    return qint64(value);
}

std::optional<int> DelphiStrToInt(QStringView text)
{
    auto v = DelphiStrToInt64(text);
    // 2147483648 parses as a 64-bit number but fails here instead of being cut to int.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*v);
}

int DelphiStrToIntDef(QStringView text, int fallback)
{
    return DelphiStrToInt(text).value_or(fallback);
}

namespace {

[[noreturn]] void formatError(QStringView pattern)
{
    throw Exception(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

// Width is a minimum: longer text is returned uncut. With left set, the spaces go after the text.
QString pad(QString s, int width, bool left)
{
    if (width > s.size())
        s = left ? s + QString(width - s.size(), u' ') : QString(width - s.size(), u' ') + s;
    return s;
}

} // namespace

QString DelphiFormatList(QStringView pattern, const QList<FormatArg>& args)
{
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype argIndex = 0;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar c = pattern[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && pattern[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        auto readNumber = [&](int& value) {
            bool any = false;
            value = 0;
            while (i < n && IsAsciiDigit(pattern[i])) {
                value = value * 10 + (pattern[i].unicode() - u'0');
                // Checked after each digit, so value never exceeds 1000009 and cannot overflow
                // int.
                if (value > 100000)
                    formatError(pattern);
                any = true;
                ++i;
            }
            return any;
        };
        int number = 0;
        const qsizetype save = i;
        // A leading number is an index only when a colon follows. In "%5d" the 5 is read, no colon
        // is found, and i goes back so that it is read again as the width.
        if (readNumber(number) && i < n && pattern[i] == u':') {
            argIndex = number;
            ++i;
        } else {
            i = save;
        }
        bool leftAlign = false;
        if (i < n && pattern[i] == u'-') {
            leftAlign = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        // -1 means that no precision was given; a point without digits sets 0, so "%.s" yields an
        // empty string.
        int precision = -1;
        if (i < n && pattern[i] == u'.') {
            ++i;
            readNumber(precision);
        }
        if (i >= n)
            formatError(pattern);
        const char16_t type = AsciiLower(pattern.mid(i, 1)).at(0).unicode();
        ++i;
        if (argIndex >= args.size())
            formatError(pattern);
        // Counting goes on from the index just used, so "%1:s %s" takes arguments 1 and 2.
        const FormatArg& arg = args[argIndex++];
        QString piece;
        switch (type) {
        case u's':
            if (auto s = std::get_if<QString>(&arg))
                piece = precision >= 0 ? s->left(precision) : *s;
            else
                formatError(pattern);
            break;
        case u'd':
        case u'u':
        case u'x': {
            auto v = std::get_if<qint64>(&arg);
            if (!v)
                formatError(pattern);
            qint64 value = *v;
            bool negative = value < 0 && type == u'd';
            // Negating as unsigned also works for the smallest qint64, where -value would
            // overflow.
            quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
            // For u a negative value keeps its low 32 bits, so -1 prints 4294967295; x shows all
            // 64 bits, FFFFFFFFFFFFFFFF.
            if (type == u'u' && value < 0)
                magnitude = quint64(quint32(value));
            QString digits = QString::number(magnitude, type == u'x' ? 16 : 10).toUpper();
            // Zeros go in before the sign is added, so the sign does not count: "%.2d" of -5 gives
            // "-05".
            if (precision > digits.size())
                digits = QString(precision - digits.size(), u'0') + digits;
            piece = negative ? QStringLiteral("-") + digits : digits;
            break;
        }
        case u'f': {
            double value = 0;
            if (auto d = std::get_if<double>(&arg))
                value = *d;
            else if (auto v = std::get_if<qint64>(&arg))
                value = double(*v);
            else
                formatError(pattern);
            piece = QString::number(value, 'f', precision >= 0 ? precision : 2);
            break;
        }
        default:
            formatError(pattern);
        }
        out += pad(piece, width, leftAlign);
    }
    return out;
}

QString DelphiFormat(QStringView pattern, std::initializer_list<FormatArg> args)
{
    return DelphiFormatList(pattern, QList<FormatArg>(args));
}

} // namespace kalbrin
