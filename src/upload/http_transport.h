#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

class QNetworkReply;

namespace kalbrin {

// The TLS settings of every request of the HTTP components: TLS 1.2 or later, the server's
// certificate and host name checked against the default configuration's CAs.
QSslConfiguration SecureTlsConfiguration();

// Waits until the reply has finished, through a local event loop that handles no user input.
void WaitForReply(QNetworkReply* reply);

// A reply body as UTF-8: decoded by the charset that the Content-Type names when it is one the
// class library knows, else taken as UTF-8 already.
QByteArray BodyAsUtf8(const QByteArray& body, const QByteArray& contentType);

// The texts a request's failure carries: the status table of the get component, and a network
// failure's own text after the no-answer text.
QString HttpStatusErrorText(int status);
QString NoHostAnswerText(const QString& detail = QString());

} // namespace kalbrin
