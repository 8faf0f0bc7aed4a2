#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

#include <functional>

namespace kalbrin {

// What the filing-server requests take from the host and the clock, and how they connect. The
// program runs with the defaults; tests install their own (a fixed clock, IP and system text; the
// fake server's origin and CA; a short time-out).
struct FilingClientSeams {
    std::function<QDateTime()> now;        // the seal's clock (empty: the local time)
    std::function<QString()> localIP;      // empty: GetLocalIP
    std::function<QString()> osText;       // empty: the long system text
    QString baseAddress;                   // empty: the production server (the test one under the debug switch)
    QList<QSslCertificate> caCertificates; // non-empty: the only CAs a server certificate may come from
    int timeoutMs = 0;                     // 0: the build's time-out; else every limit shortened to match
};
// The seams in force; ResetFilingClientSeams returns to the defaults.
FilingClientSeams& filingClientSeams();
void ResetFilingClientSeams();

// The filing server's origin: the seam's, else the test server's under the debug switch, else the
// production server's (build settings).
QString FilingServerBaseAddress();

// The query and upload paths for a media type ("A" and "K"; any other letter gives none).
QString FilingQueryPath(const QString& mediaType);
QString FilingUploadPath(const QString& mediaType);

// A value as it goes into a request's query text: "%", "&", "=" and every other character that is
// not plain are percent-escaped (UTF-8), so the value can neither end nor add a parameter;
// PostRequest's decoding gives it back unchanged.
QString QueryValue(const QString& value);

// The host's first IPv4 address that is not a loopback one; empty when there is none.
void GetLocalIP(QString& ip);

// Posts the query text behind the url's first "?" as a form to the address before it, once, over a
// connection of its own (SendFilingPost), and waits for the answer (user input is not handled
// meanwhile). The proxy is the one the environment names for the address (EnvironmentProxyFor).
// The reply is the response body, decoded by its character set; it is empty when anything failed:
// no connection, a certificate that does not check out, a status other than 2xx, the time-out, a
// body larger than the bound, a connection closed without an answer. Never raises.
// fileName: a file to send as the part "uploadFile" (no caller has one).
void PostRequest(const QString& url, const QString& fileName, QString& reply);

// The TLS settings of every request: TLS 1.2 or later, the server's certificate and host name
// checked (against the seam's CAs when it names some, with the test server's CA file under the
// debug switch).
QSslConfiguration SecureTlsConfiguration();
// A reply body as text, by the charset that its Content-Type names, else as UTF-8.
QString DecodeReplyBody(const QByteArray& body, const QByteArray& contentType);
// The form body that PostRequest sends for a query text: its pairs up to each "&", each value
// decoded and form-encoded again.
QByteArray FormBodyOfQuery(const QString& query);

// The upper bound of a reply's size in bytes.
inline constexpr qint64 MaxReplyBytes = 4 * 1024 * 1024;

} // namespace kalbrin
