#pragma once

#include "upload/card_token.h"

#include <memory>

namespace kalbrin {

// A card reached through a PKCS #11 module, loaded at run time. The token is the one whose label
// is given, or, with an empty label, the first initialised token in a slot.
class Pkcs11Token final : public CardToken {
public:
    Pkcs11Token(QString modulePath, QString tokenLabel);
    ~Pkcs11Token() override;
    CardStatus cardPresent() override;
    CardStatus readCertificate(QByteArray& der) override;
    CardStatus beginSigning(const QByteArray& pin, QByteArray& certificateDer) override;
    CardStatus signSha256Rsa(const QByteArray& data, QByteArray& signature) override;

private:
    struct Signing; // the logged-in session and the key that beginSigning chose
    QString modulePath_;
    QString tokenLabel_;
    std::unique_ptr<Signing> signing_;
};

} // namespace kalbrin
