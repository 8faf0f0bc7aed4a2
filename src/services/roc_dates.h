#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <functional>

namespace kalbrin {

// ROC calendar dates: the ROC year is the Gregorian year less 1911, and a date is written as
// seven characters yyyMMdd (three of the year, two of the month, two of the day).

// True when the trimmed text has seven characters and its first seven characters are a real date:
// year, month and day must be digits (the year may instead be "-" and two digits, a year before
// ROC year 1).
bool IsValidRocYmd(QStringView text);

// Today's local date as yyyMMdd (the year with at least three digits).
QString TodayRocDate();

// The date written by the pattern: "YYY", "YY" or "Y" take the year, "MM" or "M" the month,
// "DD" or "D" the day, each without leading zeros and padded with "0" to the token's width.
// For a negative date "民國" becomes "民國前"; for any other date "前" is dropped from the pattern.
// An empty pattern writes the date in words: 115年06月01日.
QString FormatRocDate(QStringView rocDate, QStringView pattern);

// Where today's local date comes from. Tests fix the clock with it; an empty function restores
// the system clock.
using TodaySource = std::function<QDate()>;
void SetTodaySource(TodaySource source);
QDate LocalToday();

} // namespace kalbrin
