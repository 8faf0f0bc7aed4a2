/*
 * Checks the CRC-32 functions against zlib for texts, buffers, streams and files. Crc32,
 * Crc32Update and Crc32Combine work on numbers, while TCRC32 returns eight upper-case hex digits.
 * One switch chooses between the processor's instructions and the tables, and both ways must give
 * zlib's value.
 */
#include "crypto/crc32.h"

#include "crypto/crypto_errors.h"
#include "oracle.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

TEST(CRC32, CheckValueAndEmptyInputs)
{
    // CBF43926 is the well-known check value of CRC-32 for these nine digits.
    EXPECT_EQ(TCRC32::GetCRC32ByStr(QStringLiteral("123456789")), QStringLiteral("CBF43926"));
    EXPECT_EQ(TCRC32::GetCRC32ByStr(QString()), QStringLiteral("00000000"));
    QByteArray empty;
    QBuffer buffer(&empty);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(TCRC32::GetCRC32ByStream(buffer), QStringLiteral("00000000"));
    EXPECT_EQ(TCRC32().Version(), QStringLiteral("2010008-001"));
}

TEST(CRC32, MatchesZlibOverRandomInputs)
{
    // With the processor's multiplication and with the tables alone; at every alignment.
    for (bool instructions : {true, false}) {
        // The switch holds for later calls too, so it is set for each round and turned on again at
        // the end.
        SetCrc32InstructionsAllowed(instructions);
        for (qsizetype n : test::oracleLengths()) {
            const QByteArray data = test::randomBytes(n + 3, static_cast<std::uint32_t>(n) + 11);
            // The view starts 0 to 3 bytes into the buffer, by the length: 1001 starts at 1. The
            // three spare bytes keep the furthest start within bounds.
            const QByteArrayView view = QByteArrayView(data).sliced(n % 4, n);
            ASSERT_EQ(Crc32(view), test::zlibCrc32(view)) << n << instructions;
        }
        // A running value continues across pieces.
        const QByteArray data = test::randomBytes(1000, 5);
        // Crc32Update takes the finished checksum of the first part as it stands, with no
        // conversion by the caller.
        EXPECT_EQ(Crc32Update(Crc32(data.first(333)), data.sliced(333)), Crc32(data));
    }
    SetCrc32InstructionsAllowed(true);
}

TEST(CRC32, CombineMatchesZlib)
{
    const QByteArray data = test::randomBytes(70000, 6);
    // 0 and 70000 leave one side empty, and combining must then give the other side's checksum.
    for (qsizetype split : {0, 1, 16, 333, 65536, 70000}) {
        const QByteArrayView a = QByteArrayView(data).first(split), b = QByteArrayView(data).sliced(split);
        EXPECT_EQ(Crc32Combine(Crc32(a), Crc32(b), std::uint64_t(b.size())), test::zlibCrc32(data)) << split;
    }
    // A length beyond any buffer: the shift agrees with zlib's.
    const std::uint64_t huge = (std::uint64_t(1) << 40) + 12345;
    EXPECT_EQ(Crc32Combine(0x12345678, 0x9ABCDEF0, huge),
              std::uint32_t(crc32_combine64(0x12345678, 0x9ABCDEF0, static_cast<z_off64_t>(huge))));
}

TEST(CRC32, TextKeepsLeadingZerosAndUpperCase)
{
    // Find a short text whose checksum has a zero high digit and a letter in it.
    for (int i = 0;; ++i) {
        const QByteArray text = QByteArray::number(i);
        const std::uint32_t crc = test::zlibCrc32(text);
        // 0x10000000 is the smallest value with eight hex digits, so anything below it needs a
        // leading zero. About one text in sixteen qualifies, and the loop ends soon.
        if (crc >= 0x10000000)
            continue;
        const QString hex = TCRC32::GetCRC32ByStr(QString::fromLatin1(text));
        EXPECT_EQ(hex.size(), 8);
        EXPECT_TRUE(hex.startsWith(QLatin1Char('0')));
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_EQ(hex.toUInt(nullptr, 16), crc);
        break;
    }
}

TEST(CRC32, TextCodeUnitsUpToFFAreTheirLatin1Bytes)
{
    QByteArray latin1;
    // Each code unit counts as one byte, U+00E9 as E9 and not as its UTF-8 pair. The zero at the
    // front must not end the text.
    for (int b = 0; b < 256; ++b)
        latin1.append(static_cast<char>(b));
    EXPECT_EQ(TCRC32::GetCRC32ByStr(QString::fromLatin1(latin1)), Crc32ToHex(test::zlibCrc32(latin1)));
}

TEST(CRC32, StreamCoversWholeContentAndEndsAtItsEnd)
{
    QByteArray data = test::randomBytes(200000, 9);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Reading starts at 0 whatever the position, so the 777 bytes skipped here still count.
    buffer.seek(777);
    EXPECT_EQ(TCRC32::GetCRC32ByStream(buffer), Crc32ToHex(test::zlibCrc32(data)));
    EXPECT_EQ(buffer.pos(), data.size());
}

TEST(CRC32, Files)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    const QByteArray data = test::randomBytes(150000, 4);
    test::writeFile(path, data);
    EXPECT_EQ(TCRC32::CalcFileByName(path), Crc32ToHex(test::zlibCrc32(data)));
    EXPECT_EQ(TCRC32::TryCalcFileByName(path), Crc32ToHex(test::zlibCrc32(data)));

    const QString emptyPath = dir.filePath(QStringLiteral("empty.bin"));
    test::writeFile(emptyPath, {});
    EXPECT_EQ(TCRC32::CalcFileByName(emptyPath), QStringLiteral("00000000"));
    // An empty file gives a value, "00000000", whereas a missing one gives no value at all.
    EXPECT_EQ(TCRC32::TryCalcFileByName(emptyPath), QStringLiteral("00000000"));

    // An unopenable file reads as "00000000", but the caller that must not confuse it with an
    // empty file can tell.
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    EXPECT_EQ(TCRC32::CalcFileByName(missing), QStringLiteral("00000000"));
    EXPECT_FALSE(TCRC32::TryCalcFileByName(missing).has_value());
    // A folder opens but cannot be read.
    EXPECT_FALSE(TCRC32::TryCalcFileByName(dir.path()).has_value());
}
