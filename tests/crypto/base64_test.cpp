/*
 * Checks TBase64 against published vectors, against OpenSSL and against its other ways of
 * decoding. Known answers come first, then bad texts are matched to their exact messages. The last
 * two tests take one decoder as the measure for another: the table decoder for the vector path,
 * and whole-text decoding for TBase64StreamDecoder fed in pieces. Both use decodedOrBad, which
 * turns a thrown error into a value that can be compared.
 */
#include "crypto/base64.h"

#include "crypto/crypto_errors.h"
#include "oracle.h"

#include <gtest/gtest.h>

using namespace kalbrin;

TEST(Base64, Rfc4648Vectors)
{
    const struct {
        const char* plain;
        const char* padded;
        const char* unpadded;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    // Unpadded text must decode to the same bytes as padded text: "Zg" and "Zg==" both give "f".
    for (const auto& c : cases) {
        EXPECT_EQ(TBase64::Encode(QByteArray(c.plain), true), QString::fromLatin1(c.padded));
        EXPECT_EQ(TBase64::Encode(QByteArray(c.plain), false), QString::fromLatin1(c.unpadded));
        EXPECT_EQ(TBase64::Decode(QString::fromLatin1(c.padded)), QByteArray(c.plain));
        EXPECT_EQ(TBase64::Decode(QString::fromLatin1(c.unpadded)), QByteArray(c.plain));
    }
}

TEST(Base64, MatchesOpenSslOverRandomInputs)
{
    for (qsizetype n : test::oracleLengths()) {
        const QByteArray data = test::randomBytes(n, static_cast<std::uint32_t>(n) + 101);
        const QByteArray reference = test::opensslBase64(data);
        ASSERT_EQ(TBase64::EncodeToAscii(data, true), reference) << n;
        ASSERT_EQ(TBase64::DecodeAscii(reference), data) << n;
    }
}

TEST(Base64, LineBreaksAndSurroundingBlanksAreIgnored)
{
    const QByteArray data = test::randomBytes(100, 1);
    const QString text = TBase64::Encode(data, true);
    for (const QString& sep : {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")}) {
        // 100 bytes encode to 136 characters, so a width of 10 gives 13 full lines and one of 6.
        // Ten is no multiple of four, so breaks also fall inside groups, and the decoder has to
        // drop them before it groups characters.
        QString wrapped = TBase64::NewLineAfterColumn(text, 10);
        // NewLineAfterColumn writes CR LF, so the first separator changes nothing here and the
        // other two replace each break.
        wrapped.replace(QStringLiteral("\r\n"), sep);
        EXPECT_EQ(TBase64::Decode(QStringLiteral(" \t") + wrapped + sep + QStringLiteral("  ")), data);
    }
}

TEST(Base64, BadTextIsAClearError)
{
    const char* const length = "Wrong decoded message length";
    const char* const character = "Wrong character in decoded message";
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"Zm9vY", length},                                 // five characters without padding
        {"Zm9=", nullptr},                                 // fine: two bytes
        {"Zm9vY=", length},                                // padded, not a multiple of four
        {"Zm9vYg=", length},      {"Zm 9", character},     // a blank inside
        {"Zm\t9", character},     {"Zm9v*A==", character}, // outside the alphabet
        {"Zg==Zm9v", character},                           // "=" in a group other than the last
        {"Zm=v", character},                               // "=" in the third place before a letter
        {"Z===", character},      {"====", character},     {"Zm9vY\xC3\xA9==", character}, // a character beyond ASCII
        {"Zm9v\xC3\xA9", length}, // ... but the length is checked first
    };
    for (const auto& c : cases) {
        // Lengths count characters after the UTF-8 is read: C3 A9 becomes one character.
        // "Zm9vY\xC3\xA9==" therefore has eight and fails on the character, while "Zm9v\xC3\xA9"
        // has five and fails on the length.
        const QString text = QString::fromUtf8(c.text);
        // A null error marks a text that must decode. In "Zm9=" the 9 stands for 61, binary
        // 111101, and its last two bits belong to no byte; they are ignored although they are not
        // zero.
        if (!c.error) {
            EXPECT_NO_THROW(TBase64::Decode(text)) << c.text;
            continue;
        }
        try {
            TBase64::Decode(text);
            // ADD_FAILURE records the failure without throwing, so the loop goes on to the
            // remaining texts.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EBase64Error& e) {
            EXPECT_EQ(e.message().toStdString(), c.error) << c.text;
        }
    }
    // U+3000 is a blank in Unicode, but it isn't dropped at the end of a text as a space or tab
    // is.
    EXPECT_THROW(TBase64::Decode(QStringLiteral("Zm9v\u3000")), EBase64Error);
    // The last group gives one byte less than it has characters: 4 + 3 characters make 3 + 2
    // bytes, and 4 + 2 make 3 + 1.
    EXPECT_EQ(TBase64::Decode(QStringLiteral("Zm9vYmE")).size(), 5); // six or seven characters: no padding needed
    EXPECT_EQ(TBase64::Decode(QStringLiteral("Zm9vYm")).size(), 4);
}

TEST(Base64, NewLineAfterColumn)
{
    EXPECT_EQ(TBase64::NewLineAfterColumn(QStringLiteral("ABCDEFGHIJ"), 4), QStringLiteral("ABCD\r\nEFGH\r\nIJ"));
    // Breaks go between lines only, so a text that ends exactly at the column gets none after it.
    EXPECT_EQ(TBase64::NewLineAfterColumn(QStringLiteral("ABCDEFGH"), 4), QStringLiteral("ABCD\r\nEFGH"));
    // A column of 0 means no wrapping, and the text comes back unchanged.
    EXPECT_EQ(TBase64::NewLineAfterColumn(QStringLiteral("ABC"), 0), QStringLiteral("ABC"));
    EXPECT_EQ(TBase64::NewLineAfterColumn(QString(), 4), QString());
}

// The outcome of decoding a text whole: its bytes, or "bad".
static QByteArray decodedOrBad(QByteArrayView text)
{
    // Only EBase64Error becomes "bad"; another exception passes through and fails the calling
    // test.
    try {
        return TBase64::DecodeAscii(text);
    } catch (const EBase64Error&) {
        return QByteArrayLiteral("bad");
    }
}

TEST(Base64, VectorDecodingAgreesWithTheTablesOnEveryByte)
{
    // Every byte value at several places of a text long enough for the vector path.
    const QByteArray text = TBase64::EncodeToAscii(test::randomBytes(96, 3), true);
    // 96 bytes encode to 128 characters without padding, so place 127 is the last one. There "="
    // is valid and shortens the result to 95 bytes, while at place 5 it is an error; both decoders
    // have to agree on either outcome.
    for (int b = 0; b < 256; ++b) {
        for (qsizetype at : {0, 5, 31, 32, 63, 100, 127}) {
            QByteArray changed = text;
            changed[at] = static_cast<char>(b);
            SetBase64VectorsAllowed(false);
            const QByteArray tables = decodedOrBad(changed);
            // The switch outlives the call. It is back on before the comparison, so even a failed
            // ASSERT leaves the vector path allowed for later tests.
            SetBase64VectorsAllowed(true);
            ASSERT_EQ(decodedOrBad(changed), tables) << b << " at " << at;
        }
    }
}

TEST(Base64, TextInPiecesDecodesAsTheWholeText)
{
    // 200, 199 and 198 bytes leave 2, 1 and 0 bytes for the last group, which covers one "=", two
    // and none.
    const QByteArray data = test::randomBytes(200, 7);
    std::vector<QByteArray> texts = {"",
                                     "   ",
                                     "Zg==",
                                     "Zm8=",
                                     "Zm9v",
                                     "Zm9vYg",
                                     "Zm9vYmE",
                                     " \tZm9vYmFy  ",
                                     TBase64::EncodeToAscii(data, true),
                                     TBase64::EncodeToAscii(data.first(199), true),
                                     TBase64::EncodeToAscii(data.first(198), false)};
    // Bad texts, and texts that only the whole text tells apart from bad ones.
    for (const char* bad : {"Zm9vY", "Zm9vY=", "Zm9vYg=", "Zm 9", "Zm\t9", "Zm9v*A==", "Zg==Zm9v", "Zm=v",
                            "Z===", "====", "Zm9vY\xC3\xA9==", "Zm9v Zm9v", "Zm9vZm9v Zg", "Zm9v Zg==", "Zm9v= ", "="})
        texts.push_back(bad);
    QByteArray long1 = TBase64::EncodeToAscii(data, true);
    long1.insert(150, ' ');
    texts.push_back(long1);
    QByteArray long2 = TBase64::EncodeToAscii(data, true);
    // Place 100 opens the 26th group of four, far from the end, so this "=" is an error that the
    // stream decoder meets in mid-text.
    long2[100] = '=';
    texts.push_back(long2);

    for (const QByteArray& text : texts) {
        const QByteArray whole = decodedOrBad(text);
        for (qsizetype piece = 1; piece <= 9; ++piece) {
            // A shorter first piece shifts the later cuts. With piece 5 and first 2, eight
            // characters arrive as 2, 5 and 1. A first of 0 means no short piece, and the size
            // limit leaves just that one run for an empty text.
            for (qsizetype first = 0; first < std::min<qsizetype>(piece, text.size() + 1); ++first) {
                TBase64StreamDecoder decoder;
                QByteArray out;
                bool bad = false;
                for (qsizetype at = 0; at < text.size() && !bad;) {
                    const qsizetype n = std::min(at == 0 && first ? first : piece, text.size() - at);
                    // feed gets a bare pointer without a size, so the buffer must have the room
                    // that roomFor names for this piece. Its bytes start uninitialized, and only
                    // the count feed returns is kept.
                    QByteArray room(TBase64StreamDecoder::roomFor(n), Qt::Uninitialized);
                    const qsizetype got = decoder.feed(QByteArrayView(text).sliced(at, n), room.data());
                    // A negative count is how the stream decoder reports bad text. Feeding stops
                    // there and finish is not called.
                    bad = got < 0;
                    out += room.first(std::max<qsizetype>(got, 0));
                    at += n;
                }
                char last[4];
                // Some faults show only at the end: "Zm9vY" is a good beginning of "Zm9vYg", so
                // feed can't reject it and finish has to.
                const qsizetype got = bad ? -1 : decoder.finish(last);
                if (got >= 0)
                    out.append(last, got);
                // Bytes given out before an error are discarded here, because whole-text decoding
                // returns nothing for a bad text.
                ASSERT_EQ(got < 0 ? QByteArrayLiteral("bad") : out, whole)
                    << text.left(40).toStdString() << " in pieces of " << piece << " after " << first;
            }
        }
    }
}
