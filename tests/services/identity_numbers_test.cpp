/*
 * Runs two validators over tables of sample numbers and compares each answer with the expected
 * one. The two answer in opposite senses: IsBadIdNo returns true for a text that breaks the rule
 * chosen by its marker, IsValidBAN returns true for a number that passes. Blank texts have a test
 * of their own, because there the second argument of IsBadIdNo decides together with the marker.
 * Failures are reported with EXPECT_EQ, so the remaining rows still run.
 */
#include "services/identity_numbers.h"

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

struct IdRow {
    const char16_t* id;
    // Kept 64 bits wide for the row with 1 << 40: its low 32 bits are all zero, so a marker
    // narrowed to int would become 0 and accept A123456789.
    qint64 marker;
    bool bad;
};

} // namespace

TEST(IsBadIdNo, RuleOfEachKind)
{
    const IdRow rows[] = {
        // National identity number with check digit (A 10: 1 + 0 + 8 + 14 + ... + 9 = 130).
        {u"A123456789", 0, false},
        {u"A123456788", 0, true},
        {u"a123456789", 0, true},
        {u"  A123456789\t", 0, false},
        {u"A12345678", 0, true},
        {u"A1234567890", 0, true},
        {u"AA23456789", 0, true},
        {u"A１23456789", 0, true}, // full-width digit
        // Letters whose codes break the alphabetical run.
        {u"I123456781", 0, false},
        {u"I123456782", 0, true},
        {u"O123456782", 0, false},
        {u"W123456789", 0, false},
        {u"W123456788", 0, true},
        {u"Z123456780", 0, false},
        {u"Z123456781", 0, true},
        // Form only.
        {u"A123456788", 1, false},
        {u"a123456788", 1, true},
        {u"AB23456789", 1, true},
        // Resident numbers.
        {u"AB12345678", 2, false},
        {u"ab12345678", 2, false},
        {u"19800101AB", 2, false},
        {u"19800101aB", 2, false},
        {u"A123456788", 2, false},
        {u"A12345678B", 2, true},
        {u"AB1234567", 2, true},
        {u"1980010AB1", 2, true},
        // Business number.
        {u"10000004", 4, false},
        {u"10000003", 4, true},
        // Letters and digits.
        {u"Abc123", 7, false},
        {u"AB-12", 7, true},
        {u"甲123", 7, true},
        // No rule.
        {u"anything!", 5, false},
        {u"anything!", 6, false},
        {u"anything!", 8, false},
        {u"A123456789", 3, true},
        {u"A123456789", 9, true},
        {u"A123456789", -1, true},
        {u"A123456789", qint64(1) << 40, true},
    };
    for (const IdRow& row : rows)
        EXPECT_EQ(IsBadIdNo(row.id, false, row.marker), row.bad)
            << QString::fromUtf16(row.id).toStdString() << " marker " << row.marker;
}

TEST(IsBadIdNo, EmptyIdentifier)
{
    // The range runs past both ends of the known markers 0 to 8, so unknown ones are covered too.
    for (qint64 marker = -2; marker <= 10; ++marker) {
        const bool neverAccepted = marker == 3 || marker < 0 || marker > 8;
        // Markers 5, 6 and 8 are missing here because they have no rule: a blank passes even where
        // a value is required.
        const bool required = marker == 0 || marker == 1 || marker == 2 || marker == 4 || marker == 7;
        // Blanks and a lone tab must be answered just like the empty text.
        for (const char16_t* blank : {u"", u"   ", u"\t"}) {
            EXPECT_EQ(IsBadIdNo(blank, true, marker), neverAccepted) << "allowed, marker " << marker;
            EXPECT_EQ(IsBadIdNo(blank, false, marker), neverAccepted || required) << "required, marker " << marker;
        }
    }
}

TEST(IsValidBAN, CheckDigit)
{
    // The digits are weighted 1, 2, 1, 2, 1, 2, 4, 1, the digits of the products are added, and
    // the sum must divide by 5. For 04595257 that is 0 + 8 + 5 + 9 + 5 + 4 + 2 + 7 = 40.
    const struct {
        const char16_t* text;
        bool valid;
    } rows[] = {
        {u"10000004", true},                        // weighted sum 5
        {u"10000003", false},                       // weighted sum 4
        {u"04595257", true},                        // sum 40
        {u"05000004", true},                        // 2 x 5 = 10 counts 1 + 0
        {u"00000091", true},                        // 4 x 9 = 36 counts 3 + 6
        {u"00000090", false},  {u"00000070", true}, // seventh digit 7, the normal sum (10) already divides
        {u"00000074", true},                        // 14 fails, 14 - 10 + 1 = 5 passes
        {u"00000071", false},                       // neither 11 nor 2
        {u"00000009", false},                       // sum 9: the seventh-digit rule must not apply to other digits
        {u" 10000004 ", true}, {u"1000004", false},   {u"100000004", false},
        {u"1000000a", false},  {u"1000000４", false}, {u"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsValidBAN(row.text), row.valid) << QString::fromUtf16(row.text).toStdString();
}
