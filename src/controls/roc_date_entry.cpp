/*
 * Reads the three boxes of a date entry as integers, bringing a Gregorian year to the ROC count,
 * and writes them as one run of digits.
 */
#include "controls/roc_date_entry.h"

#include "platform/delphi_text.h"

namespace kalbrin {

std::optional<int> DateYearValue(const TVyxDateBoxes& boxes)
{
    const std::optional<int> year = DelphiStrToInt(boxes.year);
    // Gregorian 2024 becomes 113; a year before 1912 gives zero or less.
    if (year && boxes.yearKind == kGregorianYearKind)
        return *year - 1911;
    return year;
}

std::optional<int> DateMonthValue(const TVyxDateBoxes& boxes)
{
    return DelphiStrToInt(boxes.month);
}

std::optional<int> DateDayValue(const TVyxDateBoxes& boxes)
{
    return DelphiStrToInt(boxes.day);
}

QString RocDateText(const TVyxDateBoxes& boxes)
{
    return DelphiFormat(u"%.03d%.02d%.02d",
                        {qint64(DateYearValue(boxes).value_or(0)), qint64(DateMonthValue(boxes).value_or(0)),
                         qint64(DateDayValue(boxes).value_or(0))});
}

} // namespace kalbrin
