#pragma once

#include <QByteArray>
#include <QString>

#include "crypto/aes.h"

class QIODevice;

namespace kalbrin {

// AES-256-CBC keyed by a password.
//
// The key is the upper-case hexadecimal text of one unsalted MD5 of the password and a built-in
// suffix, and the vector is fixed per password, so a password always encrypts a plaintext to the
// same ciphertext. That is weak, but it is how the stored files and the peers' files are made, so it
// stays as it is.
class TAESCrypto {
public:
    enum class TextEncoding { Utf8, Ansi };

    TAESCrypto() = default;
    ~TAESCrypto();
    TAESCrypto(const TAESCrypto&) = delete;
    TAESCrypto& operator=(const TAESCrypto&) = delete;

    TextEncoding Encoding = TextEncoding::Utf8;

    const QString& Password() const { return password_; }
    // Derives the key and the vector from the text (through the ANSI code page).
    void setPassword(const QString& password);
    // The same from a password already in the ANSI code page.
    void setPasswordBytes(const QByteArray& ansiPassword);

    QByteArray Encrypt(QByteArrayView plain) const;
    QByteArray Decrypt(QByteArrayView cipher) const;

    QByteArray EncryptStrToBytes(const QString& text) const;
    QString EncryptStrToB64(const QString& text) const;
    QString EncryptStrToHex(const QString& text) const;
    // Base64 text (ASCII bytes) of the encryption of the stream's whole content from its first byte.
    QByteArray EncryptStreamToB64(QIODevice& stream) const;
    // Encrypts the input's whole content from its first byte; writes at the output's position.
    void EncryptStream(QIODevice& input, QIODevice& output) const;
    // Encrypts a file into another (written whole or not at all); true when the output exists.
    bool EncryptFile(const QString& inputPath, const QString& outputPath) const;

    QByteArray DecryptB64ToBytes(QByteArrayView base64) const;
    QString DecryptB64ToStr(QByteArrayView base64) const;
    void DecryptB64ToStream(const QString& base64, QIODevice& output) const;
    // Decrypts from the input's current position to its end (nothing when nothing is left);
    // writes at the output's position.
    void DecryptStream(QIODevice& input, QIODevice& output) const;
    bool DecryptFile(const QString& inputPath, const QString& outputPath) const;
    // A decryptor under this password, for a ciphertext taken a run of blocks at a time.
    TAESCBCDecryptor BlockDecryptor() const { return TAESCBCDecryptor(key_, iv_); }

private:
    QByteArray toBytes(const QString& text) const;
    QString fromBytes(const QByteArray& bytes) const;
    bool runFile(const QString& inputPath, const QString& outputPath, bool encrypt) const;

    QString password_;
    TAESKey256 key_{};
    TAESBuffer iv_{};
};

} // namespace kalbrin
