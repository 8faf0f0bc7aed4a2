#pragma once

#include "upload/card_token.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kalbrin {

// Signs the DER of the signed attributes (SHA-256 with RSA); the key stays where it is.
using AttributeSigner = std::function<CardStatus(const QByteArray& signedAttributes, QByteArray& signature)>;

// CMS SignedData in DER with the content attached, SHA-256 with RSA, the signer's certificate
// included. CardCodeBadCertificate when the certificate cannot be read; CardCodeNoKey when the
// signature that came back is not one of the certificate's key.
CardStatus BuildSignedData(const QByteArray& certificateDer, const QByteArray& content, const AttributeSigner& sign,
                           QByteArray& signedData);

// True when the bytes are one X.509 certificate in DER.
bool CertificateReadable(const QByteArray& certificateDer);
// True when the certificate's key may sign: its key usage names digitalSignature or
// nonRepudiation, or it has no key-usage extension.
bool CertificateMaySign(const QByteArray& certificateDer);

// The value of the certificate subject's attribute (a name such as "serialNumber" or a dotted
// object identifier); empty when the certificate or the attribute is missing.
QString CertificateSubjectValue(const QByteArray& certificateDer, const QString& attribute);

} // namespace kalbrin
