/*
 * Checks the text helpers against literal inputs and expected texts, mostly through tables of rows
 * that a loop walks, with the row's input added to the message when a check fails. No test depends
 * on another, and the helpers are called directly with no setup. The one piece of shared state is
 * Qt's default locale, which the amount test changes and puts back. Input that a helper cannot
 * work with is expected to throw: ConversionError for digits, ListIndexError for versions,
 * Exception for lists that do not pair up.
 */
#include "services/text_helpers.h"

#include <QLocale>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>

using namespace kalbrin;

namespace {
std::string s(const QString& text)
{
    return text.toStdString();
}
} // namespace

TEST(TextHelpers, IsOneOfIsExact)
{
    const QStringList list{QStringLiteral("A"), QStringLiteral("b")};
    // A match needs the whole text in the same case, so neither "a" nor "b " with its trailing
    // blank is found. An empty text does not count as a member of an empty list.
    EXPECT_TRUE(IsOneOf(u"b", list));
    EXPECT_FALSE(IsOneOf(u"a", list));
    EXPECT_FALSE(IsOneOf(u"b ", list));
    EXPECT_FALSE(IsOneOf(u"", {}));
}

TEST(TextHelpers, PadLeftChar)
{
    // The length is a minimum, not a limit: "12345" stays whole at 3, and a negative length adds
    // nothing.
    EXPECT_EQ(PadLeftChar(QStringLiteral("5"), 3, u'0'), QStringLiteral("005"));
    EXPECT_EQ(PadLeftChar(QStringLiteral("12345"), 3, u'0'), QStringLiteral("12345"));
    EXPECT_EQ(PadLeftChar(QString(), 2, u' '), QStringLiteral("  "));
    EXPECT_EQ(PadLeftChar(QStringLiteral("x"), -1, u' '), QStringLiteral("x"));
}

TEST(TextHelpers, FullWidthDigits)
{
    EXPECT_EQ(ToFullWidthDigits(u"0123456789"), QStringLiteral("０１２３４５６７８９"));
    EXPECT_EQ(ToFullWidthDigits(u""), QString());
    // Anything but the ASCII digits is refused, including a digit that is already full-width, a
    // blank and a sign.
    for (const char16_t* bad : {u"12a", u"１", u" 1", u"-1"})
        EXPECT_THROW(ToFullWidthDigits(bad), ConversionError) << s(QString::fromUtf16(bad));
}

TEST(TextHelpers, FormatAmountText)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // Amounts are integers scaled by 10,000: 1234567000 stands for 123456.70. The result is
    // rounded to two places and padded on the left to 22 characters. In the row for -49, -0.0049
    // rounds to zero and the minus sign goes with it. The largest value, 922337203685477.5807,
    // fills the 22 characters exactly; the smallest needs one more for its sign.
    const struct {
        qint64 amount;
        const char* text;
    } rows[] = {
        {0, "                  0.00"},           {1234567000, "            123,456.70"},
        {-1234567000, "           -123,456.70"}, {9990000, "                999.00"},
        {10000000, "              1,000.00"},    {1000000000000, "        100,000,000.00"},
        {999, "                  0.10"}, // 0.0999
        {50, "                  0.01"},  // half a cent rounds away from zero
        {49, "                  0.00"},          {-50, "                 -0.01"},
        {-49, "                  0.00"},         {max, "922,337,203,685,477.58"},
        {min, "-922,337,203,685,477.58"}, // longer than 22: not padded
    };
    // The separators are fixed, whatever the locale says.
    const QLocale previous;
    // German swaps the roles of comma and point, so a result that followed the default locale
    // would fail in these rows.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto& row : rows)
        EXPECT_EQ(FormatAmountText(row.amount), QString::fromLatin1(row.text)) << row.amount;
    // The default locale belongs to the whole process. EXPECT_EQ does not leave the test, so this
    // line is reached even after a failed row.
    QLocale::setDefault(previous);
}

TEST(TextHelpers, IsStrongPassword)
{
    // A strong password has 8 to 12 characters and draws on at least three of four classes: lower
    // case, upper case, digits and a fixed set of specials. "abcdef1(" passes with lower case, a
    // digit and a special; "Aabcde%&" has the length but only two classes.
    const struct {
        const char* password;
        bool strong;
    } rows[] = {
        {"abcdefA1", true},                               // 8 characters, three classes
        {"Abcde1!", false},                               // 7 characters
        {"abcdefghi1", false},                            // two classes
        {"Aabcde%&", false},                              // % and & count in no class
        {"Abcdefghij1!", true},                           // 12 characters
        {"Abcdefghijk1!", false},                         // 13 characters
        {"ABCDEFG!1", true},      {"abc!@#$^*()", false}, // lower-case and specials only
        {"abcdef1(", true},       {"ABCDEFGH", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsStrongPassword(QString::fromLatin1(row.password)), row.strong) << row.password;
    EXPECT_TRUE(IsStrongPassword(u"甲乙丙Ab1xyz")); // other characters are allowed
}

TEST(TextHelpers, CompareVersion)
{
    // The size of the result tells which field decided (1, 2 or 3 from the left) and its sign
    // tells which side is greater. For "1.10" against "1.9" the first fields are equal and 10 is
    // greater than 9, which gives 2; compared as texts the order would be reversed.
    const struct {
        const char* a;
        const char* b;
        int result;
    } rows[] = {
        {"1.00 1141221", "1.00 1141221", 0},
        {"2.00 1141221", "1.00 1141221", 1},
        {"1.00 1141221", "2.00 1141221", -1},
        {"1.01 1141221", "1.00 1141221", 2},
        {"1.00 1141221", "1.01 1141221", -2},
        {"1.00 1141222", "1.00 1141221", 3},
        {"1.00 1141221", "1.00 1150101", -3},
        {"2.00 1000101", "1.99 1141231", 1},  // the first differing field decides
        {"1.10 1141221", "1.9 1141221", 2},   // numbers, not texts
        {"1.00  1141221", "1.00 1141221", 0}, // a run of blanks is one separator
        {"1.00 abc", "1.00 0", 0},            // a field that is not a number counts 0
    };
    for (const auto& row : rows)
        EXPECT_EQ(CompareVersion(QString::fromLatin1(row.a), QString::fromLatin1(row.b)), row.result)
            << row.a << " / " << row.b;
    // Fewer than three fields on a side: a version recorded without its date.
    EXPECT_THROW(CompareVersion(u"1.00 1141221", u"1.00 "), ListIndexError);
    EXPECT_THROW(CompareVersion(u"1.00", u"1.00 1141221"), ListIndexError);
    // Two empty texts are refused too, not reported as equal.
    EXPECT_THROW(CompareVersion(u"", u""), ListIndexError);
    // The text ends at a NUL.
    EXPECT_THROW(CompareVersion(QStringLiteral("1.00 1141221"), QString::fromUtf16(u"1\0.00 1141221", 13)),
                 ListIndexError);
}

TEST(TextHelpers, StripChar)
{
    // Mode 2 strips the left end only and mode 3 the right end only; 0, 1 and 6 strip both, and 5
    // leaves the text as it is. A text made up of nothing but the character becomes empty.
    const struct {
        const char* text;
        int mode;
        const char* result;
    } rows[] = {
        {"00120", 6, "12"}, {"00120", 1, "12"},    {"00120", 2, "120"}, {"00120", 3, "0012"},
        {"00120", 0, "12"}, {"00120", 5, "00120"}, {"0000", 2, ""},     {"", 6, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StripChar(QString::fromLatin1(row.text), u'0', row.mode), QString::fromLatin1(row.result))
            << row.text << " mode " << row.mode;
}

TEST(TextHelpers, ReplaceEach)
{
    auto list = [](std::initializer_list<const char*> items) {
        QStringList out;
        for (const char* item : items)
            out << QString::fromLatin1(item);
        return out;
    };
    EXPECT_EQ(ReplaceEach(QStringLiteral("YYYY"), list({"YY"}), list({"Y"})), QStringLiteral("YY"));
    // Pairs are applied in order, each to the result of the one before: "abc" becomes "bbc" by the
    // first pair and "ccc" by the second. Within one pair the text is passed over once, which is
    // why "YYYY" above ends as "YY" and not "Y".
    EXPECT_EQ(ReplaceEach(QStringLiteral("abc"), list({"a", "b"}), list({"b", "c"})), QStringLiteral("ccc"));
    EXPECT_EQ(ReplaceEach(QStringLiteral("aA"), list({"a"}), list({"x"})), QStringLiteral("xA"));
    // An empty search text is skipped, and the pairs after it still apply.
    EXPECT_EQ(ReplaceEach(QStringLiteral("abc"), list({"", "c"}), list({"x", "C"})), QStringLiteral("abC"));
    EXPECT_EQ(ReplaceEach(QStringLiteral("abc"), {}, {}), QStringLiteral("abc"));
    EXPECT_THROW(ReplaceEach(QStringLiteral("abc"), list({"a", "b"}), list({"x"})), Exception);
}

TEST(TextHelpers, PadText)
{
    // The fill is added whole until the length is reached, so it can overshoot: "5" with "ab" to 4
    // gives "5abab". Cutting then trims on the side of the fill: "5aba" when filling on the right,
    // "bab5" when filling on the left. Cutting also shortens a text that was too long from the
    // start, and a negative length leaves nothing.
    const struct {
        const char* text;
        const char* fill;
        int length;
        bool right;
        bool cut;
        const char* result;
    } rows[] = {
        {"5", "0", 3, false, false, "005"},     {"5", "0", 3, true, false, "500"},
        {"5", "ab", 4, true, false, "5abab"},   {"5", "ab", 4, true, true, "5aba"},
        {"5", "ab", 4, false, true, "bab5"},    {"123456", "0", 3, false, false, "123456"},
        {"123456", "0", 3, false, true, "456"}, {"123456", "0", 3, true, true, "123"},
        {"5", "", 3, false, false, "5"}, // an empty fill must not loop
        {"5", "", 3, true, true, "5"},          {"123", "0", -1, true, true, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PadText(QString::fromLatin1(row.text), QString::fromLatin1(row.fill), row.length, row.right, row.cut),
                  QString::fromLatin1(row.result))
            << row.text << " / " << row.fill << " / " << row.length;
}

TEST(TextHelpers, JoinLines)
{
    const QStringList lines{QStringLiteral("a"), QString(), QStringLiteral("b")};
    const QStringList none;
    // The last line gets its CR LF as well, and an empty line still counts as a line.
    EXPECT_EQ(JoinLines(&lines), QStringLiteral("a\r\n\r\nb\r\n"));
    EXPECT_EQ(JoinLines(&none), QString());
    EXPECT_EQ(JoinLines(nullptr), QString());
}

TEST(TextHelpers, TextAfterLastDot)
{
    EXPECT_EQ(TextAfterLastDot(QStringLiteral("12345678_1140101.rpt")), QStringLiteral("rpt"));
    EXPECT_EQ(TextAfterLastDot(QStringLiteral("a.b.json")), QStringLiteral("json"));
    EXPECT_EQ(TextAfterLastDot(QStringLiteral("a.abcdef")), QStringLiteral("abcdef"));
    EXPECT_EQ(TextAfterLastDot(QStringLiteral("x.")), QString());
    EXPECT_EQ(TextAfterLastDot(QStringLiteral("abc")), QStringLiteral("ab"));
    EXPECT_EQ(TextAfterLastDot(QString()), QString());
}

TEST(TextHelpers, UrlEscapeBase64)
{
    EXPECT_EQ(UrlEscapeBase64(u"a+b/c=\r\n"), QStringLiteral("a%2Bb%2Fc%3D%0D%0A"));
    EXPECT_EQ(UrlEscapeBase64(u""), QString());
    // Against Qt's percent-encoding, which leaves exactly letters and digits of the Base64
    // alphabet alone: Base64 of random bytes with CR LF line breaks.
    QRandomGenerator random(42);
    for (int round = 0; round < 20; ++round) {
        // The upper bound is exclusive, so the length runs from 1 to 299 bytes.
        QByteArray bytes(int(random.bounded(1, 300)), Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        QByteArray base64 = bytes.toBase64();
        // The step is 76 characters plus the two just inserted, and the size is read again each
        // time because the text grows. 57 bytes encode to exactly 76 characters and get no break;
        // 58 bytes encode to 80 and get one.
        for (qsizetype at = 76; at < base64.size(); at += 78)
            base64.insert(at, "\r\n");
        EXPECT_EQ(UrlEscapeBase64(QString::fromLatin1(base64)), QString::fromLatin1(base64.toPercentEncoding()));
    }
}
