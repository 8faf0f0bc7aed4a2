/*
 * Checks, writes and formats seven-character ROC dates, adding 1911 to the year so that QDate can
 * judge month lengths and leap years. Today's date comes from a replaceable source, with the
 * system clock behind it. Formatting cuts the text by position and does not validate it, so a
 * caller that needs a real date must check it first.
 */
#include "services/roc_dates.h"

#include "platform/delphi_text.h"
#include "services/startup_settings.h"
#include "services/text_helpers.h"
#include "services/trace.h"

namespace kalbrin {

namespace {

constexpr int RocYearOffset = 1911;

TodaySource& todaySource()
{
    // Built on first use, so a source can be set even while other statics are being initialised.
    static TodaySource source;
    return source;
}

// A part of the date without its leading zeros, padded with "0" to the given width.
QString datePart(QStringView rocDate, qsizetype from, qsizetype count, int width)
{
    // Mode 2 strips on the left only, and nothing is cut off: "099" gives "99" at width 1 and
    // "099" at width 3, while "115" stays whole at any width.
    return PadText(StripChar(rocDate.mid(from, count).toString(), u'0', 2), QStringLiteral("0"), width, false, false);
}

// Also true for an empty part, which a date text that is too short gives.
bool allZeros(const QString& part)
{
    return StripChar(part, u'0', 1).isEmpty();
}

} // namespace

void SetTodaySource(TodaySource source)
{
    todaySource() = std::move(source);
}

QDate LocalToday()
{
    const TodaySource& source = todaySource();
    return source ? source() : QDate::currentDate();
}

bool IsValidRocYmd(QStringView text)
{
    // The usual form, seven digits, is read in one step.
    if (text.size() == 7 && IsAllAsciiDigits(text)) {
        const auto number = [text](qsizetype from, qsizetype count) {
            int value = 0;
            for (qsizetype i = from; i < from + count; ++i)
                value = value * 10 + (text[i].unicode() - u'0');
            return value;
        };
        // 1150601 is checked as 2026-06-01; 1150229 fails, as 2026 is no leap year.
        return QDate::isValid(number(0, 3) + RocYearOffset, number(3, 2), number(5, 2));
    }
    // Only the size is judged on the trimmed text. A leading blank shifts the parts: " 1150601"
    // reads month 50 and fails.
    if (DelphiTrimView(text).size() != 7)
        return false;
    // The parts are read from the text as given, so a field padded on the right still counts; a
    // part that is not a number reads 0 (a year part then stands for ROC year 0).
    const int y = DelphiStrToIntDef(text.mid(0, 3), 0) + RocYearOffset;
    const int m = DelphiStrToIntDef(text.mid(3, 2), 0);
    const int d = DelphiStrToIntDef(text.mid(5, 2), 0);
    return y >= 1 && y <= 9999 && QDate::isValid(y, m, d);
}

QString TodayRocDate()
{
    const QDate today = LocalToday();
    return DelphiFormat(u"%.03d%.02d%.02d",
                        {qint64(today.year() - RocYearOffset), qint64(today.month()), qint64(today.day())});
}

namespace {

QString formatRocDate(QStringView rocDate, QStringView pattern)
{
    // The sign must be read before "-" becomes "0": "-010601" is negative, and its year part is
    // then "001".
    const bool negative = DelphiStrToInt64(rocDate).value_or(0) < 0;
    QString date = rocDate.toString();
    date.replace(u'-', u'0');

    if (pattern.isEmpty()) {
        QString out;
        const QString year = StripChar(date.mid(0, 3), u'0', 2);
        if (!year.isEmpty())
            out += year + QStringLiteral("年");
        const QString month = date.mid(3, 2);
        if (!allZeros(month))
            out += month + QStringLiteral("月");
        const QString day = date.mid(5, 2);
        if (!allZeros(day))
            out += day + QStringLiteral("日");
        return out;
    }

    // With "民國YYY年", "-010601" gives "民國前001年"; with "民國前YYY年", 1150601 gives "民國115年".
    QString out = pattern.toString();
    if (!negative)
        out.remove(u'前');
    else if (!out.contains(u'前') && out.contains(QStringLiteral("民國")))
        out.replace(QStringLiteral("民國"), QStringLiteral("民國前"));

    struct Token {
        QString text;
        int width;
    };
    // Replaces every occurrence of the first token found, then stops. Tokens must run from longest
    // to shortest, since "Y" also matches inside "YYY" and would write the year three times.
    auto apply = [&](std::initializer_list<Token> tokens, qsizetype from) {
        for (const Token& token : tokens) {
            if (out.contains(token.text)) {
                out.replace(token.text, datePart(date, from, from == 0 ? 3 : 2, token.width));
                return;
            }
        }
    };
    apply({{QStringLiteral("YYY"), 3}, {QStringLiteral("YY"), 2}, {QStringLiteral("Y"), 1}}, 0);
    apply({{QStringLiteral("MM"), 2}, {QStringLiteral("M"), 1}}, 3);
    apply({{QStringLiteral("DD"), 2}, {QStringLiteral("D"), 1}}, 5);
    return out;
}

} // namespace

QString FormatRocDate(QStringView rocDate, QStringView pattern)
{
    const QString out = formatRocDate(rocDate, pattern);
    if (DebugMode)
        TraceText(QStringLiteral("isROCDate    := ") + rocDate.toString() + QStringLiteral("\r\nisDateFormat := ") +
                  pattern.toString() + QStringLiteral("\r\nResult       := ") + out);
    return out;
}

} // namespace kalbrin
