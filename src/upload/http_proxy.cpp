#include "upload/http_proxy.h"

#include "platform/delphi_text.h"
#include "services/system_info.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace kalbrin {

namespace {

QString bypassFromEnvironment()
{
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const QString value = qEnvironmentVariable(name);
        if (!DelphiTrim(value).isEmpty())
            return DelphiTrim(value);
    }
    return {};
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 || host.endsWith(u".localhost", Qt::CaseInsensitive))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

int GetProxyForURL(const QString& URL, TProxyInfo& info)
{
    Q_UNUSED(URL);
    info = TProxyInfo{};
    info.ProxyURL = ReduceProxyAddress(EnvironmentProxyValue());
    info.ProxyBypass = bypassFromEnvironment();
    return 0;
}

ProxyHostPort ProxyFromList(const QString& proxyList)
{
    QString entry = DelphiTrim(proxyList);
    if (entry.isEmpty())
        return {};
    const qsizetype https = entry.indexOf(u"https=", 0, Qt::CaseInsensitive);
    if (https >= 0) {
        entry = entry.mid(https + 6);
        const qsizetype end = entry.indexOf(u';');
        if (end >= 0)
            entry = entry.left(end);
    } else if (entry.contains(u'=')) {
        // Entries for other schemes only: https goes direct.
        return {};
    }
    entry = DelphiTrim(entry);
    ProxyHostPort result;
    const qsizetype colon = entry.lastIndexOf(u':');
    const bool bracketed = entry.startsWith(u'[');
    if (colon >= 0 && (!bracketed || colon > entry.indexOf(u']'))) {
        result.host = entry.left(colon);
        bool ok = false;
        const uint port = entry.mid(colon + 1).toUInt(&ok);
        result.port = ok && port >= 1 && port <= 65535 ? quint16(port) : 80;
    } else {
        result.host = entry;
        result.port = 80;
    }
    if (bracketed && result.host.endsWith(u']'))
        result.host = result.host.mid(1, result.host.size() - 2);
    return result;
}

bool ProxyBypassed(const QUrl& url, const QString& bypass)
{
    const QString host = url.host();
    if (isLoopbackHost(host))
        return true;
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    for (QString entry : bypass.split(separators, Qt::SkipEmptyParts)) {
        if (entry == u"*")
            return true;
        if (entry.compare(u"<local>", Qt::CaseInsensitive) == 0) {
            if (!host.contains(u'.'))
                return true;
            continue;
        }
        if (entry.startsWith(u"*."))
            entry = entry.mid(1);
        const QString domain = entry.startsWith(u'.') ? entry : u'.' + entry;
        if (host.compare(domain.mid(1), Qt::CaseInsensitive) == 0 || host.endsWith(domain, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QNetworkProxy NamedProxy(const QString& host, quint16 port)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
}

QNetworkProxy ProxyFromInfo(const QUrl& url, const TProxyInfo& info)
{
    if (ProxyBypassed(url, info.ProxyBypass))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const ProxyHostPort named = ProxyFromList(info.ProxyURL);
    if (named.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QNetworkProxy proxy = NamedProxy(named.host, named.port);
    // The environment may carry the proxy's login ("http://user:secret@host:port"); it is used
    // only to answer that proxy, and never written anywhere.
    const QString raw = DelphiTrim(EnvironmentProxyValue());
    const QUrl proxyUrl(raw.contains(u"://") ? raw : QStringLiteral("http://") + raw);
    const ProxyHostPort environment = ProxyFromList(ReduceProxyAddress(raw));
    if (!proxyUrl.userName().isEmpty() && environment.host == named.host && environment.port == named.port) {
        proxy.setUser(proxyUrl.userName(QUrl::FullyDecoded));
        proxy.setPassword(proxyUrl.password(QUrl::FullyDecoded));
    }
    return proxy;
}

QNetworkProxy EnvironmentProxyFor(const QUrl& url)
{
    TProxyInfo info;
    GetProxyForURL(url.toString(), info);
    return ProxyFromInfo(url, info);
}

} // namespace kalbrin
