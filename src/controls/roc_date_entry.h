#pragma once

#include <QString>

#include <optional>

namespace kalbrin {

// The year kind of a date-entry control whose year box holds a Gregorian year; with every other
// kind it holds a ROC year.
inline constexpr int kGregorianYearKind = 3;

// The three boxes of a date-entry control, as the value text needs them.
struct TVyxDateBoxes {
    QString year;
    QString month;
    QString day;
    int yearKind = 0;
};

// A box's text as a decimal integer (leading blanks and a sign allowed); no value otherwise.
std::optional<int> DateYearValue(const TVyxDateBoxes& boxes);
std::optional<int> DateMonthValue(const TVyxDateBoxes& boxes);
std::optional<int> DateDayValue(const TVyxDateBoxes& boxes);
// Three digits of the ROC year, two of the month, two of the day; a box without a value counts 0.
// No calendar check: the validator judges the value.
QString RocDateText(const TVyxDateBoxes& boxes);

} // namespace kalbrin
