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

// A token that holds the company's certificate and its private key. The key never leaves it:
// the token signs what it is given.
class CardToken {
public:
    virtual ~CardToken() = default;
    // Ok when a token with a certificate is present and readable.
    virtual CardStatus cardPresent() = 0;
    // The certificate's DER.
    virtual CardStatus readCertificate(QByteArray& der) = 0;
    // An RSA PKCS #1 v1.5 signature over the SHA-256 of data, under the PIN (UTF-8). After a
    // wrong PIN the token's state tells a wrong PIN from a locked one.
    virtual CardStatus signSha256Rsa(const QByteArray& data, const QByteArray& pin, QByteArray& signature) = 0;
};

} // namespace kalbrin
