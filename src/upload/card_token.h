#pragma once

#include <QByteArray>
#include <QString>

namespace kalbrin {

// Every outcome of a card operation falls into one of these.
enum class CardResult { Ok, Cancelled, WrongPin, Locked, NoToken, NoKey, DeviceError };

// Result codes: the token interface's own (CK_RV), ours for what it has no code for, and the
// smart-card services' code for a PIN dialog the user cancelled.
inline constexpr quint32 CardCodeOk = 0x0;
inline constexpr quint32 CardCodeNoCertificate = 0x80004B01u;
inline constexpr quint32 CardCodeNoKey = 0x80004B02u;
inline constexpr quint32 CardCodeModuleNotLoaded = 0x80004B03u;
inline constexpr quint32 CardCodeBadCertificate = 0x80004B04u;
inline constexpr quint32 CardCodeUserCancelled = 0x8010006Eu;

// The one place a result code becomes a result.
CardResult CardResultOf(quint32 code);

struct CardStatus {
    quint32 code = CardCodeOk;
    CardResult result() const { return CardResultOf(code); }
    bool ok() const { return code == CardCodeOk; }
};

// The card's message for a result code, language 0 Chinese, 1 English; "Unknown Error Message"
// for a code it does not know. Stands in for the card client's own messages.
QString CardMessage(quint32 code, int language);

// A token that holds the company's certificates and their private keys; a card commonly carries a
// signing pair and an encryption pair. The keys never leave it: the token signs what it is given.
// One token object serves one operation.
class CardToken {
public:
    virtual ~CardToken() = default;
    // Ok when a token with a certificate that may sign is present and readable.
    virtual CardStatus cardPresent() = 0;
    // The DER of the signing certificate, as far as the token shows it without the PIN: the first
    // whose key usage allows signing (CardCodeNoCertificate without any certificate, CardCodeNoKey
    // when none may sign).
    virtual CardStatus readCertificate(QByteArray& der) = 0;
    // Proves the PIN (UTF-8) and chooses the signing pair: a certificate whose key usage allows
    // signing and the private key of the same id that may sign; gives that certificate's DER, or
    // CardCodeNoKey when the card holds no such pair. After a wrong PIN the token's state tells a
    // wrong PIN from a locked one.
    virtual CardStatus beginSigning(const QByteArray& pin, QByteArray& certificateDer) = 0;
    // An RSA PKCS #1 v1.5 signature over the SHA-256 of data, by the key that beginSigning chose.
    virtual CardStatus signSha256Rsa(const QByteArray& data, QByteArray& signature) = 0;
};

} // namespace kalbrin
