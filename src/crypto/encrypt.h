#pragma once

#include "crypto/md5.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace kalbrin {

class TAESCrypto;

enum class TCryptoType { ctCBC = 0, ctAES = 1 };
enum class TTaxType { Qel = 0, Zub = 1, Kiv = 2, Dol = 3, Fam = 4, Ruj = 5, Teb = 6, DEF = 7 };

// The program's own container format (a01.dat, TaxAdd.dat):
//   [8 bytes CRC-32 text of the rest, with CheckCRC] [16-byte check block] [body]
// The check block is the head digest XOR the key digest, which proves the password; the body is
// AES-256-CBC under the key text (ctAES) or the plaintext XORed with the key digest (ctCBC). The
// reader tells the two apart by the check block. The tax type chooses the key and head texts.
//
// The digests are unsalted MD5 and the ctCBC body is a repeating XOR with a fixed digest: weak, but
// that is the format the stored data files are in, so it stays readable and writable as it is.
//
// Failures raise EStreamError with the user-facing texts; a failed file operation writes no
// destination. One instance runs one operation at a time.
class TEncrypt {
public:
    TEncrypt();
    ~TEncrypt();
    TEncrypt(const TEncrypt&) = delete;
    TEncrypt& operator=(const TEncrypt&) = delete;

    QString FileSource;
    QString FileDestination;
    // The caller's password; a run may replace it (Qel, Teb) and, with ClearPw, empties it.
    QString PW;
    TTaxType Tax = TTaxType::Qel;
    // Wipe the password, the head text and both digests after every run.
    bool ClearPw = true;
    // Head text for tax type DEF.
    QString HeadPw;
    // Write and check the eight-character CRC prefix.
    bool CheckCRC = true;
    // Body cipher used when writing (reading recognises it from the check block).
    TCryptoType CryptoType = TCryptoType::ctAES;

    // The CRC text computed by the last run.
    const QString& CRC() const { return crc_; }
    static QString Version() { return QStringLiteral("20210714-001"); }

    void Encrypt();
    void Decrypt();
    // Reads a ctCBC container through its check block and the known head text, without the key;
    // nothing is verified, so a wrong container gives garbage.
    void DecryptByNoPw();
    // Writes the container of the source's whole content into the destination (no parameter checks).
    void EncryptByStream(QIODevice& Source, QIODevice& Dest);
    // Leaves the destination holding exactly the plaintext of the container in the source. A file
    // or buffer that held more is cut; any other device that holds more is refused unchanged.
    void DecryptByStream(QIODevice& Source, QIODevice& Dest);

    // 32 lower-case hexadecimal digits of the MD5 of the text in the ANSI code page.
    static QString getMD5(const QString& text);
    QString getHeadofMd5() const;
    QString getPwOfMd5() const;
    QString getDataHead() const { return head_; }

    // Each byte of FileSource as two upper-case hexadecimal digits and a separator character.
    void AsciiToHex();
    // The reverse: a pair of digits every three bytes, then CR LF.
    void HexToAscii();

private:
    void checkParameters(bool encrypting);
    void chooseTexts();
    void cbcDigests();
    void aesDigests();
    QByteArray encryptBytes(const QByteArray& source);
    QByteArray decryptBytes(const QByteArray& source, bool withoutPassword);
    QByteArray containerBody(const QByteArray& part, bool withoutPassword);
    QByteArray checkSourceAndCrc(const QByteArray& source, bool decrypting);
    void clearSecrets();

    QString crc_;
    QString head_;
    QString key_;
    MD5Digest keyDigest_{};
    MD5Digest headDigest_{};
    std::unique_ptr<TAESCrypto> aes_;
};

} // namespace kalbrin
