#include "upload/filing_requests.h"

#include "kalbrin/build_settings.h"
#include "platform/exception.h"
#include "platform/secure_wipe.h"
#include "services/startup_settings.h"
#include "services/trace.h"
#include "upload/filing_transfer.h"
#include "upload/http_proxy.h"

#include <QNetworkInterface>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace kalbrin {

namespace {

FilingClientSeams& seamsInstance()
{
    static FilingClientSeams seams;
    return seams;
}

// Gives 0 to 15, or -1 for any other character, so callers test the sign before they use the
// value: "c" gives 2 + 10 = 12.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// "%hh" is a byte and "%uhhhh" a UTF-16 code unit; the bytes are read as UTF-8; "+" stays "+"; a "%"
// whose digits are not hexadecimal goes together with them.
QString urlDecode(const QString& text)
{
    QByteArray bytes;
    // Plain characters and "%u" units gather here as UTF-16 before they become UTF-8, so a
    // surrogate pair written as two "%u" escapes joins into one character.
    QString units;
    const auto flush = [&] {
        bytes += units.toUtf8();
        units.clear();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'%') {
            units += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == u'u') {
            int unit = 0;
            // The whole escape is six characters, so the last digit at i + 5 must exist. A cut-off
            // or malformed one adds nothing, and the step of six may pass the end, which just ends
            // the loop.
            bool ok = i + 5 < text.size();
            for (int k = 2; ok && k < 6; ++k) {
                const int d = hexDigit(text.at(i + k));
                ok = d >= 0;
                unit = unit * 16 + d;
            }
            if (ok)
                units += QChar(static_cast<char16_t>(unit));
            i += 6;
            continue;
        }
        const int hi = i + 1 < text.size() ? hexDigit(text.at(i + 1)) : -1;
        const int lo = i + 2 < text.size() ? hexDigit(text.at(i + 2)) : -1;
        if (hi >= 0 && lo >= 0) {
            // The text before this escape must reach the buffer first, or the characters would
            // change their order.
            flush();
            bytes += static_cast<char>(hi * 16 + lo);
        }
        i += 3;
    }
    flush();
    // Decoding waits for the whole buffer because one character may span several escapes:
    // "%E4%B8%AD" is three bytes but a single character.
    return QString::fromUtf8(bytes);
}

// The query text's pairs as the form posts them: one pair after another up to each "&", then one
// last from what remains (so a text of one pair gives a second, empty one). Each value is decoded.
QList<std::pair<QString, QString>> splitQuery(QString query)
{
    QList<std::pair<QString, QString>> pairs;
    const auto add = [&](const QString& piece) {
        // The first "=" separates, so "a=b=c" gives the name "a" and the value "b=c". Names are
        // kept as written, without decoding.
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            pairs.append({piece, QString()});
        else
            pairs.append({piece.left(eq), urlDecode(piece.mid(eq + 1))});
    };
    // For "a=1&b=2&c=3" the loop takes "a=1" and "b=2", stops because "c=3" holds no "&", and the
    // call after it adds "c=3".
    do {
        const qsizetype amp = query.indexOf(u'&');
        if (amp < 0) {
            add(query);
            query.clear();
        } else {
            add(query.left(amp));
            query.remove(0, amp + 1);
        }
    } while (query.contains(u'&'));
    add(query);
    return pairs;
}

QByteArray formEncode(const QList<std::pair<QString, QString>>& pairs)
{
    QByteArray body;
    for (const auto& [name, value] : pairs) {
        // Each pair adds at least its "=", so the body is empty before the first pair alone and
        // the separator is right even for empty names. The query "a=1" becomes "a=1&=" through its
        // second, empty pair.
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// The CAs a filing server's certificate may come from: the seam's alone when it names some, else
// the system's, those of the filing server's CA file and, under the debug switch, those of the test
// server's CA file.
struct TrustedCas {
    bool withSystem = true;
    QList<QSslCertificate> extra;
};

TrustedCas trustedCas()
{
    const FilingClientSeams& seams = seamsInstance();
    if (!seams.caCertificates.isEmpty())
        return {false, seams.caCertificates};
    TrustedCas cas;
    if (settings::FilingServerCaFile[0] != '\0')
        cas.extra += QSslCertificate::fromPath(QString::fromUtf8(settings::FilingServerCaFile));
    if (DebugMode && settings::FilingServerTestCaFile[0] != '\0')
        cas.extra += QSslCertificate::fromPath(QString::fromUtf8(settings::FilingServerTestCaFile));
    return cas;
}

QSslConfiguration sslConfiguration()
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const TrustedCas cas = trustedCas();
    if (!cas.withSystem)
        ssl.setCaCertificates(cas.extra);
    else
        ssl.addCaCertificates(cas.extra);
    return ssl;
}

QByteArray trustedCaPem()
{
    const TrustedCas cas = trustedCas();
    QByteArray pem;
    for (const QList<QSslCertificate>& list :
         {cas.withSystem ? QSslConfiguration::systemCaCertificates() : QList<QSslCertificate>(), cas.extra})
        for (const QSslCertificate& certificate : list)
            pem += certificate.toPem();
    return pem;
}

qint64 settingNumber(const char* value)
{
    return QByteArray(value).toLongLong();
}

// The build's limits; a seam's time-out shortens every span in the same measure (the line speed
// rises by it), so that tests of the limits run in seconds.
FilingTimeouts filingTimeouts()
{
    const qint64 silenceMs = settingNumber(settings::FilingRequestTimeoutSeconds) * 1000;
    const int seamMs = seamsInstance().timeoutMs;
    const qint64 spanMs = seamMs > 0 ? seamMs : silenceMs;
    const auto scaled = [&](qint64 ms) {
        return std::chrono::milliseconds(ms * spanMs / std::max<qint64>(1, silenceMs));
    };
    FilingTimeouts timeouts;
    timeouts.silence = std::chrono::milliseconds(spanMs);
    timeouts.minBytes = settingNumber(settings::FilingMinimumBytesPerTimeout);
    timeouts.base = scaled(settingNumber(settings::FilingRequestBaseSeconds) * 1000);
    timeouts.lineBytesPerSecond = settingNumber(settings::FilingMinimumLineBytesPerSecond) *
                                  std::max<qint64>(1, silenceMs) / std::max<qint64>(1, spanMs);
    return timeouts;
}

QString decodeBody(const QByteArray& body, const QByteArray& contentType)
{
    QByteArray charset;
    // If several charset parameters are given, the last one counts. Quotes are removed, and a name
    // that the decoder does not know falls through to UTF-8.
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', QByteArray());
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

// Under the debug switch only; the text holds no secret.
void trace(const QString& text, const TraceCaller& caller = TraceCaller::current())
{
    if (DebugMode)
        TraceText(text, 0, caller);
}

} // namespace

QSslConfiguration SecureTlsConfiguration()
{
    return sslConfiguration();
}

QString DecodeReplyBody(const QByteArray& body, const QByteArray& contentType)
{
    return decodeBody(body, contentType);
}

QByteArray FormBodyOfQuery(const QString& query)
{
    QList<std::pair<QString, QString>> pairs = splitQuery(query);
    const QByteArray body = formEncode(pairs);
    for (auto& [name, value] : pairs)
        WipeText(value);
    return body;
}

FilingClientSeams& filingClientSeams()
{
    return seamsInstance();
}

void ResetFilingClientSeams()
{
    // Assigns into the same object, so references handed out earlier stay valid and see the
    // defaults.
    seamsInstance() = FilingClientSeams();
}

QString FilingServerBaseAddress()
{
    const FilingClientSeams& seams = seamsInstance();
    if (!seams.baseAddress.isEmpty())
        return seams.baseAddress;
    return QString::fromUtf8(DebugMode ? settings::FilingServerTestAddress : settings::FilingServerProductionAddress);
}

namespace {

// "/qel/" + the media type in lower case + "01" + the kind + "?", for the media types "A" and "K".
QString filingPath(const QString& mediaType, const QString& kind)
{
    if (mediaType != QStringLiteral("A") && mediaType != QStringLiteral("K"))
        return {};
    // The kind "Query" with the media type "A" gives "/qel/a01Query?". The closing "?" is where
    // PostRequest later splits address and parameters.
    return QStringLiteral("/qel/") + mediaType.toLower() + QStringLiteral("01") + kind + u'?';
}

} // namespace

QString FilingQueryPath(const QString& mediaType)
{
    return filingPath(mediaType, QStringLiteral("Query"));
}

QString FilingUploadPath(const QString& mediaType)
{
    return filingPath(mediaType, QStringLiteral("Upload"));
}

QString QueryValue(const QString& value)
{
    // Percent-encoded text is pure ASCII, so the Latin-1 conversion loses nothing: "a&b" becomes
    // "a%26b".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

void GetLocalIP(QString& ip)
{
    ip.clear();
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            ip = address.toString();
            return;
        }
    }
}

void PostRequest(const QString& url, const QString& fileName, QString& reply)
{
    reply.clear();
    const qsizetype mark = url.indexOf(u'?');
    const QString base = mark < 0 ? url : url.left(mark);
    try {
        QList<std::pair<QString, QString>> pairs = splitQuery(mark < 0 ? QString() : url.mid(mark + 1));
        struct WipePairs {
            QList<std::pair<QString, QString>>& pairs;
            ~WipePairs()
            {
                for (auto& [name, value] : pairs)
                    WipeText(value);
            }
        } wipePairs{pairs};

        const QUrl address(base, QUrl::StrictMode);
        if (!address.isValid())
            throw Exception(QStringLiteral("位址無效"));
        FilingPost post;
        post.url = address.toEncoded();
        if (fileName.isEmpty()) {
            post.contentType = QByteArrayLiteral("application/x-www-form-urlencoded");
            post.body = formEncode(pairs);
        } else {
            for (const auto& [name, value] : pairs)
                post.formParts.append({name.toUtf8(), value.toUtf8()});
            post.fileName = fileName;
        }
        post.caPem = trustedCaPem();
        post.proxy = EnvironmentProxyFor(address);
        post.timeouts = filingTimeouts();
        post.maxReplyBytes = MaxReplyBytes;
        const FilingAnswer answer = SendFilingPost(post);
        if (!answer.ok) {
            trace(QStringLiteral("Exception happened when trying to get info from ") + base);
            return;
        }
        reply = decodeBody(answer.body, answer.contentType);
        trace(QStringLiteral("Got Upload attachment query result :") + reply);
    } catch (...) {
        reply.clear();
        trace(QStringLiteral("Exception happened when trying to get info from ") + base);
    }
}

} // namespace kalbrin
