/*
 * Checks the MD5 functions against fixed digests, against OpenSSL over many lengths, and against
 * each other. The one-shot digest is compared with outside values first and then serves as the
 * reference for the context fed in pieces and for the stream version. Hex text is used where the
 * expected value is a literal, raw digests elsewhere.
 */
#include "crypto/md5.h"

#include "oracle.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kalbrin;

TEST(MD5, Rfc1321Suite)
{
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MD5ToHex(MD5OfBytes(c.message)), QByteArray(c.digest)) << c.message;
}

TEST(MD5, MatchesOpenSslOverRandomInputs)
{
    for (qsizetype n : test::oracleLengths()) {
        // The length doubles as the seed, so a failing length reported by the test is enough to
        // rebuild its input.
        const QByteArray data = test::randomBytes(n, static_cast<std::uint32_t>(n));
        ASSERT_EQ(test::bytesOf(MD5OfBytes(data)), test::opensslMd5(data)) << n;
    }
}

TEST(MD5, ContextFedInPiecesEqualsOneShot)
{
    const QByteArray data = test::randomBytes(5000, 7);
    // 63, 64 and 65 lie around MD5's 64-byte block, so pieces end before, on and after a block
    // boundary. With 64 the last piece has 8 bytes, since 78 * 64 is 4992.
    for (qsizetype piece : {1, 3, 63, 64, 65, 1000}) {
        MD5Context context;
        for (qsizetype i = 0; i < data.size(); i += piece)
            context.update(QByteArrayView(data).sliced(i, std::min(piece, data.size() - i)));
        EXPECT_EQ(context.finish(), MD5OfBytes(data)) << piece;
    }
}

TEST(MD5, StreamDigestsWholeContentAndKeepsPosition)
{
    QByteArray data = test::randomBytes(10000, 3);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Starting in the middle shows that the digest covers the content from its beginning and that
    // the position is put back afterwards.
    buffer.seek(1234);
    EXPECT_EQ(MD5OfStream(buffer), MD5OfBytes(data));
    EXPECT_EQ(buffer.pos(), 1234);

    QByteArray empty;
    QBuffer emptyBuffer(&empty);
    emptyBuffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(MD5ToHex(MD5OfStream(emptyBuffer)), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(MD5, HexIsLowerCase)
{
    const QByteArray hex = MD5ToHex(MD5OfBytes("message digest"));
    EXPECT_EQ(hex, hex.toLower());
    EXPECT_EQ(hex.size(), 32);
}
