#include "services/roc_dates.h"

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

// Fixes today's date for one test.
class FixedToday {
public:
    explicit FixedToday(QDate date)
    {
        SetTodaySource([date] { return date; });
    }
    ~FixedToday() { SetTodaySource(nullptr); }
};

} // namespace

TEST(IsValidRocYmd, RealDatesOnly)
{
    const struct {
        const char16_t* text;
        bool valid;
    } rows[] = {
        {u"1130229", true},  // 2024 is a leap year
        {u"1140229", false}, // 2025 is not
        {u"0890229", true},  // 2000 is a leap year
        {u"1890229", false}, // 2100 is not
        {u"1140131", true},
        {u"1140132", false},
        {u"1140430", true},
        {u"1140431", false},
        {u"1141301", false}, // month 13
        {u"1140001", false}, // month 0
        {u"1140100", false}, // day 0
        {u"0000101", true},  // ROC year 0 is 1911
        {u"-150229", true},  // 1896, a leap year
        {u"-110229", false}, // 1900 is not
        // A part that is not a number reads 0: a year part so stands for ROC year 0 (1911).
        {u"A130101", true},
        {u"abc0101", true},
        {u"11a0101", true},
        {u"--10101", true},
        {u"+140101", true}, // a sign is part of a number
        {u"114 101", true}, // a month with a leading blank
        {u"11401 1", true}, // and a day
        {u"11401a1", false},
        {u"114０101", false}, // day 0, month 0 (a full-width digit is no digit)
        {u"114010", false},
        {u"11401011", false},
        {u"", false},
        {u"1140101   ", true}, // a field padded on the right
        {u" 1140101", false},  // the parts are read from the text as given: month 40
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsValidRocYmd(row.text), row.valid) << QString::fromUtf16(row.text).toStdString();
}

TEST(TodayRocDate, FromTheClock)
{
    {
        FixedToday today(QDate(2025, 12, 21));
        EXPECT_EQ(TodayRocDate(), QStringLiteral("1141221"));
    }
    {
        FixedToday today(QDate(1915, 3, 4));
        EXPECT_EQ(TodayRocDate(), QStringLiteral("0040304"));
    }
    {
        FixedToday today(QDate(2911, 1, 5));
        EXPECT_EQ(TodayRocDate(), QStringLiteral("10000105"));
    }
    EXPECT_EQ(LocalToday(), QDate::currentDate());
}

TEST(FormatRocDate, Patterns)
{
    const struct {
        const char16_t* date;
        const char16_t* pattern;
        const char16_t* result;
    } rows[] = {
        {u"1150601", u"YYY/M/D", u"115/6/1"},
        {u"1150601", u"YYY/MM/DD", u"115/06/01"},
        {u"1150601", u"YY.M.D", u"115.6.1"}, // padded, never cut
        {u"0050601", u"YY", u"05"},
        {u"0990101", u"民國YYY年", u"民國099年"},
        {u"0990101", u"民國Y年M月D日", u"民國99年1月1日"},
        {u"1150601", u"民國前YYY年", u"民國115年"},
        {u"-010203", u"民國YYY年MM月DD日", u"民國前001年02月03日"},
        {u"-010203", u"民國前Y年", u"民國前1年"},
        {u"1150601", u"YYY-YYY", u"115-115"},
        // In words.
        {u"1150601", u"", u"115年06月01日"},
        {u"1141221", u"", u"114年12月21日"},
        {u"0990100", u"", u"99年01月"},
        {u"0000000", u"", u""},
        {u"-010203", u"", u"1年02月03日"},
        {u"115", u"", u"115年"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FormatRocDate(row.date, row.pattern), QString::fromUtf16(row.result))
            << QString::fromUtf16(row.date).toStdString() << " " << QString::fromUtf16(row.pattern).toStdString();
}
