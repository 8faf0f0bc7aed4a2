#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QUrl>

namespace kalbrin {

// A proxy as the system describes it.
struct TProxyInfo {
    QString ProxyURL;    // host:port, or scheme=host:port entries separated by ";"
    QString ProxyBypass; // hosts that go direct, separated by ";" or ","
    bool ProxyAutoDetected = false;
};

// The proxy for a URL: the environment's https_proxy or http_proxy (as GetProxyServer reads them),
// reduced to host:port, with no_proxy as the bypass list; an empty ProxyURL means a direct
// connection. No auto-detection and no configuration script: the result is always 0.
int GetProxyForURL(const QString& URL, TProxyInfo& info);

// The proxy of a proxy list that serves https: the text after "https=" up to the next ";", or the
// whole text when it names no scheme; a list of scheme entries without one for https, or a blank
// text, gives none (isEmpty). A missing or bad port gives 80.
struct ProxyHostPort {
    QString host;
    quint16 port = 0;
    bool isEmpty() const { return host.isEmpty(); }
};
ProxyHostPort ProxyFromList(const QString& proxyList);

// Whether the URL's host goes direct: loopback hosts always do, and so do hosts the bypass list
// names ("*", "<local>" for names without a dot, a host name or a domain that covers it).
bool ProxyBypassed(const QUrl& url, const QString& bypass);

// The proxy that a looked-up proxy list gives for a URL: its https proxy unless the URL is
// bypassed, with the environment's credentials when it is the environment's proxy; NoProxy
// otherwise.
QNetworkProxy ProxyFromInfo(const QUrl& url, const TProxyInfo& info);
// ProxyFromInfo of GetProxyForURL's result: the proxy of a request without one of its own.
QNetworkProxy EnvironmentProxyFor(const QUrl& url);

// A proxy named by host and port.
QNetworkProxy NamedProxy(const QString& host, quint16 port);

} // namespace kalbrin
