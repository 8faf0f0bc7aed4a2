/*
 * Compares TAESCrypto with OpenSSL, so a change in key derivation, padding or text encoding shows
 * up as different bytes, not as a round trip that still agrees with itself. derive() rebuilds the
 * key and vector from a password, and the first tests feed both to the reference cipher. The
 * stream and file tests then use the byte form checked that way as their own reference. Failure
 * cases also look at the destination, because a failing decryption has to leave no output behind.
 */
#include "crypto/aes_crypto.h"

#include "crypto/base64.h"
#include "crypto/crypto_errors.h"
#include "kalbrin/build_settings.h"
#include "oracle.h"
#include "platform/ansi_codec.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kalbrin;

namespace {

// Key and vector derived independently: the key is the upper-case hexadecimal text of
// MD5(password + suffix) used as 32 ASCII bytes, the vector MD5(reversed password + suffix).
struct Derived {
    QByteArray key;
    QByteArray iv;
};

// Takes the password already in the ANSI code page, because both digests run over those bytes. The
// reversal goes byte by byte, so a character of two bytes has them swapped. The 16-byte digest
// gives 32 hex digits, the key length of AES-256. For an empty password both digests cover the
// suffix alone.
Derived derive(const QByteArray& ansiPassword)
{
    const QByteArray suffix(settings::AesKeySuffixSetting);
    QByteArray reversed = ansiPassword;
    std::reverse(reversed.begin(), reversed.end());
    return {test::opensslMd5(ansiPassword + suffix).toHex().toUpper(), test::opensslMd5(reversed + suffix)};
}

} // namespace

TEST(AESCrypto, MatchesOpenSslUnderTheDerivedKeyAndVector)
{
    const QStringList passwords = {QStringLiteral("512345678"), QString(), QStringLiteral("Ab1!xyz"),
                                   QStringLiteral("稅籍編號")};
    for (const QString& password : passwords) {
        TAESCrypto aes;
        aes.setPassword(password);
        const Derived d = derive(AnsiCodec::encode(password));
        // PKCS#7 padding adds 1 to 16 bytes, so the short lengths sit around the block edge: 15
        // gives 16 bytes, 16 gives 32 because a full block still gets a padding block, and 17
        // gives 32. The length is also the seed, so a failure repeats.
        for (qsizetype n : {1, 15, 16, 17, 100, 1000}) {
            const QByteArray plain = test::randomBytes(n, static_cast<std::uint32_t>(n));
            const QByteArray reference = test::opensslAes256Cbc(true, d.key, d.iv, plain);
            ASSERT_EQ(aes.Encrypt(plain), reference) << password.toStdString() << " " << n;
            ASSERT_EQ(aes.Decrypt(reference), plain);
        }
    }
}

TEST(AESCrypto, TextFormsAndEmptyText)
{
    TAESCrypto aes;
    aes.setPassword(QStringLiteral("secret-1"));
    const QString text = QStringLiteral("申報資料 with ASCII");
    const QByteArray cipher = aes.EncryptStrToBytes(text);
    const Derived d = derive("secret-1");
    EXPECT_EQ(cipher, test::opensslAes256Cbc(true, d.key, d.iv, text.toUtf8()));
    EXPECT_EQ(aes.EncryptStrToB64(text), TBase64::Encode(cipher, true));
    const QString hex = aes.EncryptStrToHex(text);
    // The text is 23 bytes in UTF-8 (4 characters of 3 bytes and 11 of one), padded to 32, so 64
    // digits are expected.
    EXPECT_EQ(hex.size(), cipher.size() * 2);
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(QByteArray::fromHex(hex.toLatin1()), cipher);
    EXPECT_EQ(aes.DecryptB64ToStr(aes.EncryptStrToB64(text).toLatin1()), text);

    // Empty text gives empty output in each form, not the 16-byte padding block that plain PKCS#7
    // would write.
    EXPECT_TRUE(aes.EncryptStrToBytes(QString()).isEmpty());
    EXPECT_TRUE(aes.EncryptStrToB64(QString()).isEmpty());
    EXPECT_TRUE(aes.EncryptStrToHex(QString()).isEmpty());

    // The same password gives the same ciphertext in another instance.
    TAESCrypto other;
    other.setPassword(QStringLiteral("secret-1"));
    EXPECT_EQ(other.EncryptStrToBytes(text), cipher);
    EXPECT_EQ(other.Password(), QStringLiteral("secret-1"));

    // Through the ANSI code page instead of UTF-8.
    other.Encoding = TAESCrypto::TextEncoding::Ansi;
    // Encoding is changed after setPassword and the key stays that of d; only the text bytes
    // differ.
    EXPECT_EQ(other.EncryptStrToBytes(text), test::opensslAes256Cbc(true, d.key, d.iv, AnsiCodec::encode(text)));
    EXPECT_EQ(other.DecryptB64ToStr(other.EncryptStrToB64(text).toLatin1()), text);
}

TEST(AESCrypto, StreamsDecryptFromTheCurrentPositionAndLeaveNothingOnFailure)
{
    TAESCrypto aes;
    aes.setPassword(QStringLiteral("stream-pass"));
    QByteArray plain = test::randomBytes(5000, 8);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    in.seek(100); // encrypting always starts from the first byte
    QByteArray cipher;
    QBuffer out(&cipher);
    out.open(QIODevice::WriteOnly);
    aes.EncryptStream(in, out);
    EXPECT_EQ(cipher, aes.Encrypt(plain));
    in.seek(3000);
    EXPECT_EQ(aes.EncryptStreamToB64(in), TBase64::EncodeToAscii(aes.Encrypt(plain), true));

    // Unlike encryption, decryption must not rewind: 3 + 5008 bytes from the start is no multiple
    // of 16 and would fail.
    QByteArray framed = QByteArray("XYZ") + cipher;
    QBuffer fin(&framed);
    fin.open(QIODevice::ReadOnly);
    fin.seek(3);
    QByteArray back;
    QBuffer bout(&back);
    bout.open(QIODevice::WriteOnly);
    aes.DecryptStream(fin, bout);
    EXPECT_EQ(back, plain);

    // Nothing left after the position: nothing decrypted (not the whole input again).
    QByteArray none;
    // nout serves the failing calls below as well. Its position stays 0 only while nothing is
    // written, so the final comparison with plain would also catch stray bytes.
    QBuffer nout(&none);
    nout.open(QIODevice::WriteOnly);
    aes.DecryptStream(fin, nout);
    EXPECT_TRUE(none.isEmpty());

    // Truncated, or a wrong password: an error and nothing written.
    QByteArray truncated = cipher.chopped(5);
    QBuffer tin(&truncated);
    tin.open(QIODevice::ReadOnly);
    EXPECT_THROW(aes.DecryptStream(tin, nout), EAESError);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_THROW(aes.DecryptB64ToStream(QStringLiteral("not*base64"), nout), EBase64Error);
    EXPECT_TRUE(none.isEmpty());

    aes.DecryptB64ToStream(QString::fromLatin1(TBase64::EncodeToAscii(cipher, true)), nout);
    EXPECT_EQ(none, plain);
}

TEST(AESCrypto, WrongPasswordIsDetectedByPaddingMostOfTheTime)
{
    TAESCrypto right;
    right.setPassword(QStringLiteral("the-right-one"));
    int errors = 0;
    int garbage = 0;
    for (int i = 0; i < 64; ++i) {
        TAESCrypto wrong;
        wrong.setPassword(QStringLiteral("wrong-%1").arg(i));
        const QByteArray cipher = right.EncryptStrToBytes(QStringLiteral("declaration line %1").arg(i));
        try {
            const QByteArray plain = wrong.Decrypt(cipher);
            // A last byte of 1 to 16 passes as padding, 16 values out of 256, so around 4 of the
            // 64 passwords are expected to get here.
            EXPECT_NE(plain, QStringLiteral("declaration line %1").arg(i).toUtf8());
            ++garbage;
        } catch (const EAESError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid padding"));
            ++errors;
        }
    }
    // Only the last byte is checked, so about one in sixteen wrong passwords gets through to the
    // formats' own checksums.
    EXPECT_GT(errors, garbage);
}

TEST(AESCrypto, Files)
{
    QTemporaryDir dir;
    TAESCrypto aes;
    aes.setPassword(QStringLiteral("file-pass"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.txt"));
    const QString cipherPath = dir.filePath(QStringLiteral("plain.enc"));
    const QString backPath = dir.filePath(QStringLiteral("back.txt"));
    const QByteArray plain = test::randomBytes(777, 2);
    test::writeFile(plainPath, plain);
    EXPECT_TRUE(aes.EncryptFile(plainPath, cipherPath));
    EXPECT_EQ(test::readFile(cipherPath), aes.Encrypt(plain));
    EXPECT_TRUE(aes.DecryptFile(cipherPath, backPath));
    EXPECT_EQ(test::readFile(backPath), plain);
    // Decrypted output must not be readable by group or others, so both bits have to be clear.
    EXPECT_EQ(QFileInfo(backPath).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    const QString missing = dir.filePath(QStringLiteral("missing.enc"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    try {
        aes.DecryptFile(missing, out);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File not found:") + missing);
    }
    EXPECT_FALSE(QFileInfo::exists(out));

    // A failing decryption leaves neither a new nor a partly written output file.
    test::writeFile(cipherPath, aes.Encrypt(plain).chopped(3));
    // The 777 bytes were padded to 784; without 3 of them the length is no multiple of 16.
    EXPECT_THROW(aes.DecryptFile(cipherPath, out), EAESError);
    EXPECT_FALSE(QFileInfo::exists(out));
}
