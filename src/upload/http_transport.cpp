#include "upload/http_transport.h"

#include "platform/ansi_codec.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kalbrin {

QSslConfiguration SecureTlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

void WaitForReply(QNetworkReply* reply)
{
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QByteArray BodyAsUtf8(const QByteArray& body, const QByteArray& contentType)
{
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([A-Za-z0-9._:-]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetPattern.match(QString::fromLatin1(contentType));
    if (!m.hasMatch())
        return body;
    const QString charset = m.captured(1);
    if (charset.compare(u"utf-8", Qt::CaseInsensitive) == 0 || charset.compare(u"utf8", Qt::CaseInsensitive) == 0)
        return body;
    // The program's users' own code page, which the class library's decoders do not hold.
    for (const char16_t* name : {u"big5", u"cp950", u"windows-950", u"x-windows-950"}) {
        if (charset.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return AnsiCodec::decode(body).toUtf8();
    }
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return body;
    const QString text = decoder(body);
    return text.toUtf8();
}

QString HttpStatusErrorText(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("401( 未授權的請求訊息！)");
    case 404:
        return QStringLiteral("404( 找不到網頁！)");
    case 500:
        return QStringLiteral("500( 伺服器內部發生錯誤！)");
    case 0:
        return NoHostAnswerText();
    default:
        return QString::number(status) + QStringLiteral("( 無法取得主機回應！)");
    }
}

QString NoHostAnswerText(const QString& detail)
{
    return QStringLiteral("( 無法取得主機回應！)") + detail;
}

} // namespace kalbrin
