#include "records/utf8_text.h"

#include <QByteArray>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kalbrin;

namespace {

// Qt's strict decoder is the reference: the byte-level check must accept exactly what it decodes without error.
bool qtDecodes(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

TEST(Utf8Text, ValidityAgreesWithQtsDecoder)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"ASCII, longer than a word", "12345675|0000001|abcdefgh"},
        {"two, three and four bytes", "\xC2\xA9 \xE6\xB8\xAC \xF0\x9F\x98\x80"},
        {"byte-order mark", "\xEF\xBB\xBF"
                            "a"},
        {"lone continuation", "a\x80"
                              "b"},
        {"overlong two bytes", "\xC0\xAF"},
        {"overlong C1", "\xC1\xBF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"overlong three bytes, highest", "\xE0\x9F\xBF"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
        {"surrogate, first", "\xED\xA0\x80"},
        {"surrogate, last", "\xED\xBF\xBF"},
        {"below the surrogates", "\xED\x9F\xBF"},
        {"noncharacter U+FFFE", "\xEF\xBF\xBE"},
        {"noncharacter U+FDD0", "\xEF\xB7\x90"},
        {"highest code point", "\xF4\x8F\xBF\xBF"},
        {"above the highest", "\xF4\x90\x80\x80"},
        {"F5 lead", "\xF5\x80\x80\x80"},
        {"FE and FF", "\xFE\xFF"},
        {"cut two-byte sequence at the end", "abc\xC3"},
        {"cut three-byte sequence at the end", "abc\xE6\xB8"},
        {"cut four-byte sequence at the end", "abc\xF0\x9F\x98"},
        {"cut sequence before ASCII", "\xE6\xB8"
                                      "abcdefghij"},
        {"NUL byte", QByteArray("a\0b", 3)},
        {"code page 950", "\xB4\xFA\xB8\xD5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::isValid(c.bytes), qtDecodes(c.bytes)) << c.name;

    // Every lead byte with boundary values of the bytes that follow, inside ASCII and at the end.
    const unsigned char follow[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned char b1 : follow) {
            for (unsigned char b2 : follow) {
                for (unsigned char b3 : {0x41, 0x80, 0xBF, 0xC0}) {
                    const char seq[] = {char(lead), char(b1), char(b2), char(b3)};
                    for (qsizetype n = 1; n <= 4; ++n) {
                        const QByteArray alone(seq, n);
                        const QByteArray inside = "abcdefgh" + alone + "ijklmnop";
                        ASSERT_EQ(utf8::isValid(alone), qtDecodes(alone)) << alone.toHex().constData();
                        ASSERT_EQ(utf8::isValid(inside), qtDecodes(inside)) << inside.toHex().constData();
                    }
                }
            }
        }
    }
}

// Given in pieces, cut at every place (inside characters too), the check answers as for the whole.
TEST(Utf8Text, PiecewiseCheckAgreesWithTheWholeCheck)
{
    const QByteArray texts[] = {
        "12345675|\xE6\xB8\xAC\xE8\xA9\xA6|\xF0\x9F\x98\x80|\xC2\xA9",
        "abc\xE6\xB8", // cut off at the end
        "\xE6\xB8"
        "abc",                  // broken inside
        "\xED\xA0\x80xyz",      // surrogate
        "\xF0\x9F\x98\x80\x80", // continuation too many
        "\xEF\xBB\xBF\xC3\xA9",
    };
    for (const QByteArray& text : texts) {
        for (qsizetype a = 0; a <= text.size(); ++a) {
            for (qsizetype b = a; b <= text.size(); ++b) {
                utf8::StreamCheck check;
                check.add(QByteArrayView(text).first(a));
                check.add(QByteArrayView(text).sliced(a, b - a));
                check.add(QByteArrayView(text).sliced(b));
                EXPECT_EQ(check.finish(), utf8::isValid(text)) << text.toHex().constData() << " " << a << " " << b;
            }
        }
    }
}

// One byte above 127 at every place of texts of up to three words, each in a buffer of exactly its
// size (the sanitizer build catches a read past either end).
TEST(Utf8Text, AsciiTestFindsAHighByteAnywhere)
{
    for (int size = 0; size <= 24; ++size) {
        const auto text = std::make_unique<char[]>(size_t(std::max(size, 1)));
        std::fill_n(text.get(), size, 'a');
        EXPECT_TRUE(utf8::isAscii(QByteArrayView(text.get(), size))) << size;
        for (int at = 0; at < size; ++at) {
            for (const char high : {'\x80', '\xFF'}) {
                text[size_t(at)] = high;
                EXPECT_FALSE(utf8::isAscii(QByteArrayView(text.get(), size))) << size << " " << at;
            }
            text[size_t(at)] = '\x7F';
            EXPECT_TRUE(utf8::isAscii(QByteArrayView(text.get(), size))) << size << " " << at;
            text[size_t(at)] = 'a';
        }
    }
}
