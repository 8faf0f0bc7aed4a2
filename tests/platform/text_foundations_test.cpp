/*
 * Checks the text helpers that other code builds on: trimming, ASCII digit and case rules, integer
 * reading, format patterns, code page 950 conversion and folder paths. Each check compares one
 * input with one fixed result. Unreadable numbers give an empty optional or the caller's default,
 * while a pattern that does not fit its arguments raises an exception.
 */
#include "platform/ansi_codec.h"
#include "platform/app_paths.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

using namespace kalbrin;

TEST(DelphiTrim, RemovesOnlyControlsAndBlanks)
{
    EXPECT_EQ(DelphiTrim(u" \t\r\nab c\x01 "), QStringLiteral("ab c"));
    // The ideographic space is text, not blank.
    EXPECT_EQ(DelphiTrim(u"\u3000甲\u3000"), QString::fromUtf16(u"\u3000甲\u3000"));
    EXPECT_EQ(DelphiTrimLeft(u"  x "), QStringLiteral("x "));
    EXPECT_EQ(DelphiTrimRight(u"  x "), QStringLiteral("  x"));
    EXPECT_EQ(DelphiTrim(u"   "), QString());
}

TEST(DelphiText, DigitsAndCaseAreAsciiOnly)
{
    EXPECT_TRUE(IsAllAsciiDigits(u"0123456789"));
    // An empty text has no character that fails the digit test, so it needs its own answer: false.
    EXPECT_FALSE(IsAllAsciiDigits(u""));
    EXPECT_FALSE(IsAllAsciiDigits(u"１２")); // full-width digits
    EXPECT_FALSE(IsAllAsciiDigits(u"12a"));
    EXPECT_EQ(AsciiUpper(u"abzäé甲"), QString::fromUtf16(u"ABZäé甲"));
    EXPECT_TRUE(SameTextAscii(u"Upload.Ini", u"UPLOAD.INI"));
    EXPECT_FALSE(SameTextAscii(u"ä", u"Ä"));
}

TEST(DelphiText, IntegerReading)
{
    // An empty value means the text is refused. Leading blanks and a plus sign are accepted;
    // trailing blanks, a hexadecimal prefix, full-width digits and numbers beyond 32 bits are not.
    // The lowest int is written as a subtraction because 2147483648 alone does not fit an int.
    struct Row {
        const char16_t* text;
        std::optional<int> value;
    } rows[] = {
        {u"0", 0},           {u"123", 123},
        {u"-45", -45},       {u"+7", 7},
        {u"  12", 12},       {u"12 ", {}},
        {u"", {}},           {u"-", {}},
        {u"1.5", {}},        {u"0x10", {}},
        {u"１２", {}},       {u"2147483647", 2147483647},
        {u"2147483648", {}}, {u"-2147483648", -2147483647 - 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DelphiStrToInt(r.text), r.value) << QString::fromUtf16(r.text).toStdString();
    EXPECT_EQ(DelphiStrToIntDef(u"x", -1), -1);
    EXPECT_EQ(DelphiStrToInt64(u"-9223372036854775808"), std::numeric_limits<qint64>::min());
    // One more than the largest 64-bit number: it is refused, not wrapped around.
    EXPECT_EQ(DelphiStrToInt64(u"9223372036854775808"), std::nullopt);
}

TEST(DelphiFormat, Patterns)
{
    EXPECT_EQ(DelphiFormat(u"%s-%d", {QStringLiteral("a"), qint64(5)}), QStringLiteral("a-5"));
    // The number after the point is the least count of digits, filled up with zeros, so 4 becomes
    // 04.
    EXPECT_EQ(DelphiFormat(u"%1d.%.2d", {qint64(1), qint64(4)}), QStringLiteral("1.04"));
    EXPECT_EQ(DelphiFormat(u"%.3d%.4d", {qint64(114), qint64(1221)}), QStringLiteral("1141221"));
    // The sign is not counted as a digit: -3 gives two digits after the minus.
    EXPECT_EQ(DelphiFormat(u"%.2d", {qint64(-3)}), QStringLiteral("-03"));
    EXPECT_EQ(DelphiFormat(u"%0:s=%1:s,%0:s", {QStringLiteral("x"), QStringLiteral("y")}), QStringLiteral("x=y,x"));
    // An index also moves the position for what follows: %1:s takes "b", so the plain %s takes
    // "c", not "a".
    EXPECT_EQ(DelphiFormat(u"%1:s %s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("b c"));
    // A width fills with blanks on the left, or on the right after a minus sign.
    EXPECT_EQ(DelphiFormat(u"[%5s][%-3d]", {QStringLiteral("ab"), qint64(7)}), QStringLiteral("[   ab][7  ]"));
    EXPECT_EQ(DelphiFormat(u"100%%", {}), QStringLiteral("100%"));
    EXPECT_EQ(DelphiFormat(u"%x", {qint64(255)}), QStringLiteral("FF"));
    EXPECT_THROW(DelphiFormat(u"%d", {QStringLiteral("a")}), Exception);
    EXPECT_THROW(DelphiFormat(u"%s %s", {QStringLiteral("a")}), Exception);
    EXPECT_THROW(DelphiFormat(u"%", {}), Exception);
}

TEST(AnsiCodec, CodePage950)
{
    const QString text = QString::fromUtf16(u"中文abc");
    // Independent reference: these are the code page 950 bytes of 中 and 文.
    EXPECT_EQ(AnsiCodec::encode(text), QByteArray::fromHex("a4a4a4e5616263"));
    EXPECT_EQ(AnsiCodec::decode(QByteArray::fromHex("a4a4a4e5616263")), text);
    // Two bytes for each of the two Chinese characters and one for each letter: 2 + 2 + 3 = 7.
    EXPECT_EQ(AnsiCodec::byteLength(text), 7);
    // Characters the code page cannot hold become "?".
    EXPECT_EQ(AnsiCodec::encode(QString::fromUtf16(u"é")), QByteArray("?"));
    // The emoji is two UTF-16 units but one character, so it gives one "?" and not two.
    EXPECT_EQ(AnsiCodec::encode(QString::fromUtf16(u"a\U0001F600b")), QByteArray("a?b"));
    EXPECT_EQ(AnsiCodec::encode(QString::fromUtf16(u"\u3000")), QByteArray::fromHex("a140"));
}

TEST(AppPaths, FoldersEndWithSlash)
{
    const AppPaths p = AppPaths::fromExecutable(QStringLiteral("/opt/k/Kalbrin/Qel/A01/Kalbrin"));
    EXPECT_EQ(p.programDir, QStringLiteral("/opt/k/Kalbrin/Qel/A01/"));
    EXPECT_EQ(p.parentDir, QStringLiteral("/opt/k/Kalbrin/Qel/"));
    EXPECT_EQ(p.grandparentDir, QStringLiteral("/opt/k/Kalbrin/"));
    EXPECT_EQ(p.executablePath, QStringLiteral("/opt/k/Kalbrin/Qel/A01/Kalbrin"));
    // Going up stops at the root: the parent of "/a/" is "/", and so is its grandparent.
    EXPECT_EQ(AppPaths::fromProgramDir(QStringLiteral("/a/")).grandparentDir, QStringLiteral("/"));
    // An empty path stays empty, since a slash added to it would name the root folder.
    EXPECT_EQ(IncludeTrailingSlash(QString()), QString());
    EXPECT_EQ(IncludeTrailingSlash(QStringLiteral("/x")), QStringLiteral("/x/"));
}
