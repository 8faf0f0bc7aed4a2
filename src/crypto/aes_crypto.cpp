/*
 * Derives an AES-256 key and CBC vector from a password, then encrypts and decrypts bytes, text,
 * streams and files with them. A password has to be set first, because the cipher methods read
 * key_ and iv_ and never change them. Most forms pass through Encrypt or Decrypt; EncryptStream
 * and DecryptStream hand the key and vector straight to the stream functions. Each call starts
 * again from iv_, so none depends on an earlier one.
 */
#include "crypto/aes_crypto.h"

#include "crypto/base64.h"
#include "crypto/crypto_errors.h"
#include "crypto/file_io.h"
#include "crypto/md5.h"
#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "platform/secure_wipe.h"

#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace kalbrin {

TAESCrypto::~TAESCrypto()
{
    SecureWipe(key_.data(), key_.size());
    SecureWipe(iv_.data(), iv_.size());
    // The non-const data() detaches a shared QString, so with another holder the wipe would clear
    // only a fresh copy; hence the isDetached() test.
    if (!password_.isEmpty() && password_.isDetached())
        SecureWipe(password_.data(), static_cast<std::size_t>(password_.size()) * sizeof(QChar));
}

void TAESCrypto::setPassword(const QString& password)
{
    QByteArray ansi = AnsiCodec::encode(password);
    setPasswordBytes(ansi);
    WipeBytes(ansi);
    // Must follow setPasswordBytes, which stores the text decoded back from ANSI; characters the
    // code page lacks would otherwise be lost from Password().
    password_ = password;
}

void TAESCrypto::setPasswordBytes(const QByteArray& ansiPassword)
{
    password_ = AnsiCodec::decode(ansiPassword);
    const QByteArray suffix(settings::AesKeySuffixSetting);

    // Key: the upper-case hexadecimal text of MD5(password + suffix), as 32 ASCII bytes.
    QByteArray material = ansiPassword + suffix;
    QByteArray hex = MD5ToHex(MD5OfBytes(material)).toUpper();
    key_.fill(0);
    // An MD5 digest is 16 bytes, so its hexadecimal text is 32 characters and fills the key
    // exactly.
    std::memcpy(key_.data(), hex.constData(), std::min<std::size_t>(key_.size(), std::size_t(hex.size())));
    WipeBytes(hex);
    WipeBytes(material);

    // Vector: MD5 of the password's bytes in reverse order followed by the suffix.
    QByteArray reversed(ansiPassword.size(), Qt::Uninitialized);
    // Bytes are reversed, not characters: "abc" gives "cba", and a two-byte ANSI character has its
    // bytes swapped. The suffix keeps its order.
    std::reverse_copy(ansiPassword.cbegin(), ansiPassword.cend(), reversed.begin());
    reversed += suffix;
    const MD5Digest iv = MD5OfBytes(reversed);
    std::copy(iv.begin(), iv.end(), iv_.begin());
    WipeBytes(reversed);
}

QByteArray TAESCrypto::toBytes(const QString& text) const
{
    // Encoding governs the text only, never the password, and must be the same when decrypting as
    // it was when encrypting.
    return Encoding == TextEncoding::Utf8 ? text.toUtf8() : AnsiCodec::encode(text);
}

QString TAESCrypto::fromBytes(const QByteArray& bytes) const
{
    return Encoding == TextEncoding::Utf8 ? QString::fromUtf8(bytes) : AnsiCodec::decode(bytes);
}

QByteArray TAESCrypto::Encrypt(QByteArrayView plain) const
{
    // PKCS#7 always adds 1 to 16 bytes to non-empty input: 20 bytes become 32, and 16 also become
    // 32.
    return EncryptAESCBC256(plain, key_, iv_);
}

QByteArray TAESCrypto::Decrypt(QByteArrayView cipher) const
{
    return DecryptAESCBC256(cipher, key_, iv_);
}

QByteArray TAESCrypto::EncryptStrToBytes(const QString& text) const
{
    QByteArray plain = toBytes(text);
    QByteArray cipher = Encrypt(plain);
    WipeBytes(plain);
    return cipher;
}

QString TAESCrypto::EncryptStrToB64(const QString& text) const
{
    return TBase64::Encode(EncryptStrToBytes(text), true);
}

QString TAESCrypto::EncryptStrToHex(const QString& text) const
{
    return QString::fromLatin1(EncryptStrToBytes(text).toHex().toUpper());
}

QByteArray TAESCrypto::EncryptStreamToB64(QIODevice& stream) const
{
    QByteArray plain = ReadWholeStream(stream);
    const QByteArray cipher = Encrypt(plain);
    WipeBytes(plain);
    return TBase64::EncodeToAscii(cipher, true);
}

void TAESCrypto::EncryptStream(QIODevice& input, QIODevice& output) const
{
    if (!input.seek(0))
        throw EStreamError(QStringLiteral("Stream read error"));
    // size() is the right count only because the seek put the position at 0.
    EncryptAESStreamCBC256(input, input.size(), key_, iv_, output);
}

QByteArray TAESCrypto::DecryptB64ToBytes(QByteArrayView base64) const
{
    return Decrypt(TBase64::DecodeAscii(base64));
}

QString TAESCrypto::DecryptB64ToStr(QByteArrayView base64) const
{
    QByteArray plain = DecryptB64ToBytes(base64);
    // The guard clears plain after the returned text has been built, and also if the conversion
    // throws.
    WipeOnExit wipe(plain);
    return fromBytes(plain);
}

void TAESCrypto::DecryptB64ToStream(const QString& base64, QIODevice& output) const
{
    QByteArray plain = DecryptB64ToBytes(AnsiCodec::encode(base64));
    WipeOnExit wipe(plain);
    WriteAllToStream(output, plain);
}

void TAESCrypto::DecryptStream(QIODevice& input, QIODevice& output) const
{
    // From the current position to the end; nothing left means nothing to decrypt.
    const qint64 count = std::max<qint64>(0, input.size() - input.pos());
    DecryptAESStreamCBC256(input, count, key_, iv_, output);
}

bool TAESCrypto::runFile(const QString& inputPath, const QString& outputPath, bool encrypt) const
{
    if (!QFileInfo(inputPath).isFile())
        throw Exception(QStringLiteral("File not found:") + inputPath);
    QByteArray input = ReadWholeFile(inputPath);
    WipeOnExit wipeInput(input);
    // The result is complete before the output file is touched, so a padding error leaves an
    // existing output as it was.
    QByteArray output = encrypt ? Encrypt(input) : Decrypt(input);
    WipeOnExit wipeOutput(output);
    WriteWholeFile(outputPath, output);
    return QFileInfo::exists(outputPath);
}

bool TAESCrypto::EncryptFile(const QString& inputPath, const QString& outputPath) const
{
    return runFile(inputPath, outputPath, true);
}

bool TAESCrypto::DecryptFile(const QString& inputPath, const QString& outputPath) const
{
    return runFile(inputPath, outputPath, false);
}

} // namespace kalbrin
