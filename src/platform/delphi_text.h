#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>
#include <variant>

// The text semantics the program's logic was written against, in one place:
// trimming removes only characters up to U+0020 (never the ideographic space U+3000),
// a digit is ASCII 0-9 only, upper-casing touches ASCII letters only, integers are decimal.
namespace kalbrin {

QString DelphiTrim(QStringView text);
// The part of the text DelphiTrim keeps, without a copy.
QStringView DelphiTrimView(QStringView text);
QString DelphiTrimLeft(QStringView text);
QString DelphiTrimRight(QStringView text);

inline bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
// True when the text is not empty and holds ASCII digits only.
bool IsAllAsciiDigits(QStringView text);

QString AsciiUpper(QStringView text);
QString AsciiLower(QStringView text);
// Case-insensitive comparison of ASCII letters only; other characters compare as they are.
bool SameTextAscii(QStringView a, QStringView b);

// Decimal integer with an optional sign; leading blanks are skipped, anything else fails.
std::optional<qint64> DelphiStrToInt64(QStringView text);
std::optional<int> DelphiStrToInt(QStringView text);
int DelphiStrToIntDef(QStringView text, int fallback);

// One argument of DelphiFormat.
using FormatArg = std::variant<QString, qint64, double>;

// Format-style patterns: "%" [index ":"] ["-"] [width] ["." precision] type, with the types
// s, d, u, x, f and "%%". "%.2d" pads with zeros to two digits, "%0:s" takes argument 0 and
// the next plain "%s" then takes argument 1. A pattern and argument that do not fit raise
// kalbrin::Exception.
QString DelphiFormat(QStringView pattern, std::initializer_list<FormatArg> args);
QString DelphiFormatList(QStringView pattern, const QList<FormatArg>& args);

} // namespace kalbrin
