#pragma once

#include "upload/card_token.h"

namespace kalbrin {

// A card reached through a PKCS #11 module, loaded at run time. The token is the one whose label
// is given, or, with an empty label, the first initialised token in a slot.
class Pkcs11Token final : public CardToken {
public:
    Pkcs11Token(QString modulePath, QString tokenLabel);
    CardStatus cardPresent() override;
    CardStatus readCertificate(QByteArray& der) override;
    CardStatus signSha256Rsa(const QByteArray& data, const QByteArray& pin, QByteArray& signature) override;

private:
    QString modulePath_;
    QString tokenLabel_;
};

} // namespace kalbrin
