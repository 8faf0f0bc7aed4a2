#pragma once

#include "crypto/aes_crypto.h"
#include "crypto/cbc_encrypt.h"

#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

namespace kalbrin {

// The seven values of an AES container's header, and their encrypted text.
class TAESHeader {
public:
    enum Index { IdxVersion, IdxCreateDate, IdxPlainCRC, IdxTax, IdxId, IdxCertTp, IdxExtData, ValueCount };

    TAESHeader();

    QString Version() const { return values_[IdxVersion]; }
    QString CreateDate() const { return values_[IdxCreateDate]; }
    void setCreateDate(const QString& v) { values_[IdxCreateDate] = v; }
    QString PlainCRC() const { return values_[IdxPlainCRC]; }
    QString Tax() const { return values_[IdxTax]; }
    void setTax(const QString& v) { values_[IdxTax] = v; }
    QString Id() const { return values_[IdxId]; }
    void setId(const QString& v) { values_[IdxId] = v; }
    QString certTp() const { return values_[IdxCertTp]; }
    void setcertTp(const QString& v) { values_[IdxCertTp] = v; }
    QString extData() const { return values_[IdxExtData]; }
    void setextData(const QString& v) { values_[IdxExtData] = v; }

    // The value names, "Version" ... "ExtData", and the values in index order.
    static QString valueName(int index);
    QString value(int index) const { return values_[index]; }

    // Sets CreateDate to the current local date and time and gives the encrypted header text.
    QString GetHeader();
    // Decrypts a header text and replaces the seven values (EStreamError "Data is error!!" or
    // "Data Header is error!!").
    void ReadHeader(const QString& text);

private:
    friend class TAESEncrypt;
    QStringList values_;
    TAESCrypto aes_;
};

// File cipher of the AES container: "AES," CRC "," encrypted header "," Base64 ciphertext.
// Decrypting reads the container when the data begins with "AES" and otherwise falls back to the
// CBC-style format. This is the cipher of encrypted declaration files:
//
//     TAESEncrypt cipher;
//     cipher.PW = AnsiCodec::encode(taxRegistrationNumber);
//     cipher.DecryptByFile(encryptedPath);  // EStreamError with the text to show on failure
//     cipher.SaveToFile(workingCopyPath);
class TAESEncrypt : public TCBCEncrypt {
public:
    TAESEncrypt();
    ~TAESEncrypt() override;

    TAESHeader EncryptHeader;
    TAESHeader DecryptHeader;
    // Both directions use the CBC-style format only.
    bool FixedCBC = false;
    // Decryption may fall back to the CBC-style format.
    bool AllowCBC = true;
    // Stored only; the container's own limit is 6 bytes.
    int MinPWLen = 6;

    // True when the source begins with "AES" (the position is left after those bytes).
    static bool CheckAESHeader(QIODevice& source);

protected:
    void DoEncrypt(QIODevice& input) override;
    void DoDecrypt(QIODevice& input) override;
    void DoDecryptToSink(QIODevice& input, PlainSink& out, qsizetype blockSize) override;

private:
    TAESCrypto body_;
};

} // namespace kalbrin
