/*
 * Exercises the TAESEncrypt container, four comma-separated fields: AES, a CRC, a Base64 header
 * and a Base64 body. The CRC covers the header and body text; the header is encrypted under a
 * fixed password from the settings, the body under PW, and the header carries the CRC of the
 * plaintext. Reading therefore fails in stages, and fields() and headerOf() build input with a
 * matching outer CRC to reach the later ones. Input in the format of TCBCEncrypt is read too while
 * AllowCBC is on.
 */
#include "crypto/aes_encrypt.h"

#include "crypto/crc32.h"
#include "crypto/crypto_errors.h"
#include "kalbrin/build_settings.h"
#include "oracle.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace kalbrin;

using test::errorOf;

namespace {

// Nine characters meet both minimum lengths tested below, 6 for the container and 8 for the
// CBC-style format.
const QByteArray kPassword = "512345678";

QByteArray container(const QByteArray& plain, const QByteArray& password = kPassword)
{
    TAESEncrypt aes;
    aes.PW = password;
    aes.EncryptByString(plain);
    return aes.result();
}

QByteArray fields(const QByteArray& header, const QByteArray& body)
{
    const QByteArray signedPart = header + ',' + body;
    return "AES," + Crc32ToHex(Crc32(signedPart)).toLatin1() + ',' + signedPart;
}

QByteArray headerOf(const QString& plainText)
{
    TAESCrypto h;
    h.setPasswordBytes(QByteArray(settings::AesHeaderPasswordSetting));
    return h.EncryptStrToB64(plainText).toLatin1();
}

} // namespace

TEST(AESEncrypt, RoundTripWithHeaderValues)
{
    const QByteArray plain = test::randomBytes(3000, 1);
    TAESEncrypt writer;
    writer.PW = kPassword;
    writer.EncryptHeader.setTax(QStringLiteral("512345678"));
    // The header text is itself separated by commas, so this value survives only if the writer
    // quotes or escapes it.
    writer.EncryptHeader.setId(QStringLiteral("A,\"B\""));
    writer.EncryptHeader.setcertTp(QStringLiteral("卡片"));
    writer.EncryptHeader.setextData(QString());
    // Fixed-width digits, largest unit first, sort as text in time order, so the string comparison
    // below compares times. The stamp has to be taken before EncryptByString, or a second passing
    // in between could make it the larger.
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    writer.EncryptByString(plain);
    const QByteArray file = writer.result();
    EXPECT_TRUE(file.startsWith("AES,"));
    EXPECT_GE(writer.EncryptHeader.CreateDate(), before);
    EXPECT_EQ(writer.EncryptHeader.PlainCRC(), Crc32ToHex(Crc32(plain)));

    TAESEncrypt reader;
    reader.PW = kPassword;
    reader.DecryptByString(file);
    EXPECT_EQ(reader.result(), plain);
    for (int i = 0; i < TAESHeader::ValueCount; ++i)
        EXPECT_EQ(reader.DecryptHeader.value(i), writer.EncryptHeader.value(i))
            << TAESHeader::valueName(i).toStdString();
    EXPECT_EQ(reader.DecryptHeader.Version(), QStringLiteral("1.0"));
}

TEST(AESEncrypt, WrongPasswordAndChangedFields)
{
    const QByteArray file = container(test::randomBytes(500, 2));
    TAESEncrypt reader;
    reader.PW = "512345670";
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(file); }), "密碼錯誤，解密失敗！");
    EXPECT_TRUE(reader.result().isEmpty());

    reader.PW = kPassword;
    const QList<QByteArray> parts = file.split(',');
    ASSERT_EQ(parts.size(), 4);
    // One character of the header or the ciphertext changed: the outer CRC no longer matches.
    for (qsizetype at : {parts[0].size() + parts[1].size() + 5, file.size() - 10}) {
        QByteArray changed = file;
        // With an 8-digit CRC the first position is 3 + 8 + 5 = 16, the fourth character of the
        // header, which starts at 13. The swap between A and B always changes the byte and stays
        // inside the Base64 alphabet, so the CRC has to catch it and not the decoder.
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        EXPECT_EQ(errorOf([&] { reader.DecryptByString(changed); }), "格式錯誤，解密失敗！") << at;
    }
    QByteArray badCrc = file;
    badCrc[5] = badCrc[5] == '0' ? '1' : '0';
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(badCrc); }), "格式錯誤，解密失敗！");
    QByteArray lowerCrc = file;
    lowerCrc.replace(4, 8, parts[1].toLower());
    // A CRC of digits alone is the same in lower case, and then there is nothing to test.
    if (lowerCrc != file) {
        EXPECT_EQ(errorOf([&] { reader.DecryptByString(lowerCrc); }), "格式錯誤，解密失敗！");
    }
    EXPECT_EQ(errorOf([&] { reader.DecryptByString("AES no commas at all"); }), "格式錯誤，解密失敗！");
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(file + ",extra"); }), "格式錯誤，解密失敗！");
}

TEST(AESEncrypt, HeaderAndBodyErrors)
{
    TAESEncrypt reader;
    reader.PW = kPassword;
    TAESCrypto body;
    body.setPasswordBytes(kPassword);
    const QByteArray cipher = body.EncryptStrToB64(QStringLiteral("x")).toLatin1();
    const QString crcOfX = Crc32ToHex(Crc32("x"));

    EXPECT_EQ(errorOf([&] { reader.DecryptByString(fields("not*base64", cipher)); }), "Data is error!!");
    // Six values where the good header below has seven, and a date that is not a date. The outer
    // CRC matches, so the error comes from the header.
    EXPECT_EQ(errorOf([&] {
                  reader.DecryptByString(fields(headerOf(QStringLiteral("1.0,a,") + crcOfX + u",t,i,c"_s), cipher));
              }),
              "Data Header is error!!");
    const QByteArray goodHeader = headerOf(QStringLiteral("1.0,20250101000000,") + crcOfX + QStringLiteral(",t,i,c,e"));
    reader.DecryptByString(fields(goodHeader, cipher));
    EXPECT_EQ(reader.result(), QByteArray("x"));
    EXPECT_EQ(reader.DecryptHeader.extData(), QStringLiteral("e"));
    // A Base64 or length error in the body reads as a wrong password, which callers show.
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(fields(goodHeader, "QUJD*")); }), "密碼錯誤，解密失敗！");
    // Four Base64 characters decode to 3 bytes, not a whole AES block.
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(fields(goodHeader, "QUJD")); }), "密碼錯誤，解密失敗！");
    // A plaintext that does not match the header's CRC.
    const QByteArray otherHeader = headerOf(QStringLiteral("1.0,20250101000000,00000001,t,i,c,e"));
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(fields(otherHeader, cipher)); }), "密碼錯誤，解密失敗！");
    // The reader held x from the successful call above, so a failing call has to clear the result.
    EXPECT_TRUE(reader.result().isEmpty());
    // The header read last stays, also when the body then fails.
    EXPECT_EQ(reader.DecryptHeader.PlainCRC(), QStringLiteral("00000001"));
}

TEST(AESEncrypt, EmptyPlaintext)
{
    const QByteArray file = container(QByteArray());
    EXPECT_TRUE(file.endsWith(','));
    TAESEncrypt reader;
    reader.PW = kPassword;
    reader.DecryptByString(file);
    EXPECT_TRUE(reader.result().isEmpty());
    // The CRC32 of no bytes is 0, still written as eight digits.
    EXPECT_EQ(reader.DecryptHeader.PlainCRC(), QStringLiteral("00000000"));
}

TEST(AESEncrypt, FallbackToTheCbcStyleFormatAndPasswordLimits)
{
    TCBCEncrypt cbcWriter;
    cbcWriter.PW = kPassword;
    const QByteArray plain = test::randomBytes(100, 4);
    cbcWriter.EncryptByString(plain);
    const QByteArray cbcFile = cbcWriter.result();

    TAESEncrypt reader;
    reader.PW = kPassword;
    reader.DecryptByString(cbcFile);
    EXPECT_EQ(reader.result(), plain);

    reader.AllowCBC = false;
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(cbcFile); }), "格式錯誤，解密失敗！");
    reader.PW = "12345";
    // The same input gave the format error with a longer password, so the length check comes
    // before the look at the format.
    EXPECT_EQ(errorOf([&] { reader.DecryptByString(cbcFile); }), "Password of length must At least 6 !!");

    // Five characters fail both ways on the container; the CBC-style fallback wants eight.
    TAESEncrypt shortPw;
    shortPw.PW = "12345";
    EXPECT_EQ(errorOf([&] { shortPw.EncryptByString(plain); }), "Password of length must At least 6 !!");
    EXPECT_EQ(errorOf([&] { shortPw.DecryptByString(container(plain)); }), "Password of length must At least 6 !!");
    shortPw.PW = "123456";
    EXPECT_NO_THROW(shortPw.EncryptByString(plain));
    // Six characters are enough to write a container, but reading cbcFile goes to the fallback and
    // its minimum of 8.
    EXPECT_EQ(errorOf([&] { shortPw.DecryptByString(cbcFile); }), "Password of length must At least 8 !!");

    // FixedCBC: both directions are the CBC-style format.
    TAESEncrypt fixed;
    fixed.PW = kPassword;
    fixed.FixedCBC = true;
    fixed.EncryptByString(plain);
    // The bytes can be compared because the same password and plaintext give the same file in this
    // format; a container holds its creation time and can differ between runs.
    EXPECT_EQ(fixed.result(), cbcFile);
    fixed.DecryptByString(cbcFile);
    EXPECT_EQ(fixed.result(), plain);
}

TEST(AESEncrypt, CheckAESHeader)
{
    for (const auto& [bytes, expected] : {std::pair{QByteArray("AES,rest"), true},
                                          {QByteArray("AE"), false},
                                          {QByteArray("aes,"), false},
                                          {QByteArray(), false}}) {
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        // The position is put at the end, so "AES,rest" is recognised only if CheckAESHeader goes
        // back to the start itself.
        buffer.seek(data.size());
        EXPECT_EQ(TAESEncrypt::CheckAESHeader(buffer), expected) << bytes.constData();
    }
}

// Line breaks of any kind inside fields 2 to 4 are dropped, a field in double quotes loses them
// (text after the closing quote stays part of it), and field 1 is not looked at.
TEST(AESEncrypt, WrappedAndQuotedContainersRead)
{
    const QByteArray plain = test::randomBytes(5000, 3);
    const QByteArray file = container(plain);
    const QList<QByteArray> p = file.split(',');
    ASSERT_EQ(p.size(), 4);
    auto wrapped = [&](const char* brk) {
        QByteArray out;
        // The first break falls at offset 64, past field 1, so wrapping touches only fields 2 to
        // 4. The last piece gets a break too.
        for (qsizetype i = 0; i < file.size(); i += 64)
            out += file.mid(i, 64) + brk;
        return out;
    };
    const QByteArray body = p[3];
    struct Row {
        const char* what;
        QByteArray text;
        const char* error; // nullptr: reads as the plaintext
    };
    // The CRC in p[1] was computed over the bare text, so the reader has to drop quotes and line
    // breaks before checking it. A comma or doubled quote inside the quotes makes the container
    // fail instead. Field 1 is outside the CRC, so its odd bytes change nothing. The closing comma
    // in the five-field row opens an empty fifth field, and the three-field row lacks the comma
    // between header and body.
    const Row rows[] = {
        {"CR LF every 64", wrapped("\r\n"), nullptr},
        {"LF every 64", wrapped("\n"), nullptr},
        {"CR every 64", wrapped("\r"), nullptr},
        {"quoted fields", "AES,\"" + p[1] + "\",\"" + p[2] + "\",\"" + body + '"', nullptr},
        {"quoted part of the body", "AES," + p[1] + ',' + p[2] + ",\"" + body.left(10) + '"' + body.mid(10), nullptr},
        {"quoted body with a comma", "AES," + p[1] + ',' + p[2] + ",\"" + body.left(10) + ',' + body.mid(10) + '"',
         "格式錯誤，解密失敗！"},
        {"doubled quote in the body", "AES," + p[1] + ',' + p[2] + ",\"" + body.left(10) + "\"\"" + body.mid(10) + '"',
         "格式錯誤，解密失敗！"},
        {"field 1 other bytes", "AES\xff\x01," + p[1] + ',' + p[2] + ',' + body, nullptr},
        {"five fields", file + ",", "格式錯誤，解密失敗！"},
        {"empty quoted body", "AES,00000000,x,\"\"", "格式錯誤，解密失敗！"},
        {"three fields", "AES," + p[1] + ',' + p[2] + body, "格式錯誤，解密失敗！"},
    };
    for (const Row& row : rows) {
        TAESEncrypt reader;
        reader.PW = kPassword;
        if (row.error) {
            EXPECT_EQ(errorOf([&] { reader.DecryptByString(row.text); }), row.error) << row.what;
        } else {
            EXPECT_EQ(errorOf([&] { reader.DecryptByString(row.text); }), "(no error)") << row.what;
            EXPECT_EQ(reader.result(), plain) << row.what;
        }
    }
}
