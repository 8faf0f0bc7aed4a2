#include "upload/http_transport.h"

#include <QEventLoop>
#include <QNetworkReply>

namespace kalbrin {

void WaitForReply(QNetworkReply* reply)
{
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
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
