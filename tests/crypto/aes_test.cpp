#include "crypto/aes.h"

#include "crypto/crypto_errors.h"
#include "oracle.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstring>

using namespace kalbrin;

namespace {

template <std::size_t N> std::array<std::uint8_t, N> fromHex(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    std::array<std::uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), qsizetype(N));
    std::memcpy(out.data(), bytes.constData(), std::min<std::size_t>(N, std::size_t(bytes.size())));
    return out;
}

QByteArray keyBytes(const TAESKey256& k)
{
    return test::bytesOf(k);
}

// Runs each test once with the processor's AES instructions and once with the table-driven form.
class AesBothForms : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetAesInstructionsAllowed(GetParam()); }
    void TearDown() override { SetAesInstructionsAllowed(true); }
};

const auto kSp800Key = fromHex<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const auto kSp800Iv = fromHex<16>("000102030405060708090a0b0c0d0e0f");
const QByteArray kSp800Plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const QByteArray kSp800Cipher = QByteArray::fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                                    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

} // namespace

TEST(AES, Fips197BlockVectorBothWays)
{
    const auto key = fromHex<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto plain = fromHex<16>("00112233445566778899aabbccddeeff");
    const auto cipher = fromHex<16>("8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(EncryptAESBlock256(plain, ExpandAESKey256(key)), cipher);
    EXPECT_EQ(DecryptAESBlock256(cipher, ExpandAESKey256ForDecryption(key)), plain);
}

TEST_P(AesBothForms, Sp800_38aCbcVectors)
{
    // Our CBC always pads, so the vector is the output without its last (padding) block.
    const QByteArray cipher = EncryptAESCBC256(kSp800Plain, kSp800Key, kSp800Iv);
    ASSERT_EQ(cipher.size(), kSp800Plain.size() + 16);
    EXPECT_EQ(cipher.first(kSp800Plain.size()), kSp800Cipher);
    EXPECT_EQ(DecryptAESCBC256(cipher, kSp800Key, kSp800Iv), kSp800Plain);
    // The vector's ciphertext itself decrypts to the vector's plaintext (raw, without unpadding).
    EXPECT_EQ(test::opensslAes256Cbc(false, keyBytes(kSp800Key), test::bytesOf(kSp800Iv), kSp800Cipher, false),
              kSp800Plain);
}

TEST_P(AesBothForms, MatchesOpenSslOverRandomInputs)
{
    for (qsizetype n : test::oracleLengths()) {
        if (!GetParam() && n > 70000)
            continue; // the table-driven form is slow under the sanitizers; the short lengths cover it
        const QByteArray data = test::randomBytes(n, static_cast<std::uint32_t>(n) + 5);
        const QByteArray keyIv = test::randomBytes(48, static_cast<std::uint32_t>(n) * 3 + 1);
        TAESKey256 key;
        TAESBuffer iv;
        std::memcpy(key.data(), keyIv.constData(), 32);
        std::memcpy(iv.data(), keyIv.constData() + 32, 16);
        const QByteArray ours = EncryptAESCBC256(data, key, iv);
        if (n == 0) {
            // Empty in, empty out (stored files rely on it); OpenSSL would write a padding block.
            EXPECT_TRUE(ours.isEmpty());
            EXPECT_TRUE(DecryptAESCBC256(ours, key, iv).isEmpty());
            continue;
        }
        const QByteArray reference = test::opensslAes256Cbc(true, keyBytes(key), test::bytesOf(iv), data);
        ASSERT_EQ(ours, reference) << n;
        ASSERT_EQ(DecryptAESCBC256(reference, key, iv), data) << n;
    }
}

TEST_P(AesBothForms, SizesFollowPkcs7)
{
    const TAESKey256 key{};
    const TAESBuffer iv{};
    EXPECT_EQ(EncryptAESCBC256(QByteArray(15, 'x'), key, iv).size(), 16);
    EXPECT_EQ(EncryptAESCBC256(QByteArray(16, 'x'), key, iv).size(), 32);
    EXPECT_EQ(EncryptAESCBC256(QByteArray(), key, iv).size(), 0);
}

TEST_P(AesBothForms, BadCiphertextIsAClearError)
{
    const auto key = kSp800Key;
    const auto iv = kSp800Iv;
    const QByteArray good = EncryptAESCBC256(kSp800Plain, key, iv);

    const auto expectError = [&](const QByteArray& cipher, const char* text) {
        try {
            const QByteArray plain = DecryptAESCBC256(cipher, key, iv);
            ADD_FAILURE() << "no error for " << text;
        } catch (const EAESError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(text));
        }
    };
    expectError(QByteArray(17, 'x'), "Invalid buffer size for decryption");
    expectError(good.chopped(1), "Invalid buffer size for decryption");
    // A last byte of 0 or above 16 after decrypting is no padding OpenSSL or we would write.
    for (char last : {'\x00', '\x11', '\xff'}) {
        QByteArray plain = kSp800Plain;
        plain.back() = last;
        const QByteArray raw = test::opensslAes256Cbc(true, keyBytes(key), test::bytesOf(iv), plain, false);
        expectError(raw, "Invalid padding");
    }
    // Tampering with the block before the last flips the pad byte itself.
    QByteArray tampered = good;
    tampered[tampered.size() - 17] = static_cast<char>(tampered[tampered.size() - 17] ^ 0x80);
    expectError(tampered, "Invalid padding");
    EXPECT_EQ(DecryptAESCBC256(QByteArray(), key, iv), QByteArray());
}

TEST_P(AesBothForms, StreamsUseAnExplicitRangeAndWriteOnlyOnSuccess)
{
    QByteArray source = QByteArray("HEAD") + kSp800Plain;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    in.seek(4);
    QByteArray sink = "prefix:";
    QBuffer out(&sink);
    out.open(QIODevice::ReadWrite);
    out.seek(sink.size());
    EncryptAESStreamCBC256(in, kSp800Plain.size(), kSp800Key, kSp800Iv, out);
    EXPECT_EQ(sink.first(7), QByteArray("prefix:"));
    EXPECT_EQ(sink.sliced(7, kSp800Cipher.size()), kSp800Cipher);

    QByteArray cipher = sink.sliced(7);
    QBuffer cin(&cipher);
    cin.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer pout(&plain);
    pout.open(QIODevice::WriteOnly);
    DecryptAESStreamCBC256(cin, cipher.size(), kSp800Key, kSp800Iv, pout);
    EXPECT_EQ(plain, kSp800Plain);

    // Fewer bytes than asked for: a read error, nothing written.
    cin.seek(16);
    QByteArray none;
    QBuffer nout(&none);
    nout.open(QIODevice::WriteOnly);
    try {
        DecryptAESStreamCBC256(cin, cipher.size(), kSp800Key, kSp800Iv, nout);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stream read error"));
    }
    // A wrong key: a padding error (this one's last byte is out of range), nothing written.
    cin.seek(0);
    TAESKey256 wrong = kSp800Key;
    wrong[0] ^= 1;
    try {
        DecryptAESStreamCBC256(cin, cipher.size(), wrong, kSp800Iv, nout);
        const QByteArray check = DecryptAESCBC256(cipher, wrong, kSp800Iv);
        ADD_FAILURE() << "this wrong key happened to give valid padding";
    } catch (const EAESError&) {
    }
    EXPECT_TRUE(none.isEmpty());
    // Count 0 is nothing at all, wherever the source stands.
    cin.seek(0);
    DecryptAESStreamCBC256(cin, 0, kSp800Key, kSp800Iv, nout);
    EXPECT_TRUE(none.isEmpty());
    // A destination that takes nothing.
    QByteArray ro;
    QBuffer readOnly(&ro);
    readOnly.open(QIODevice::ReadOnly);
    cin.seek(0);
    EXPECT_THROW(EncryptAESStreamCBC256(cin, 16, kSp800Key, kSp800Iv, readOnly), EStreamError);
}

INSTANTIATE_TEST_SUITE_P(Forms, AesBothForms, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Instructions" : "Tables"; });
