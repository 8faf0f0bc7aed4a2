#include "upload/inet_check.h"

#include "platform/delphi_text.h"
#include "platform/exception.h"

#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

#include <fstream>
#include <sstream>

namespace kalbrin {

namespace {

// A route to anywhere, and a running interface with an address beside loopback.
class SystemNetworkState final : public NetworkState {
public:
    bool anyConnection() const override { return localNetwork() && hasDefaultRoute(); }
    bool localNetwork() const override
    {
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
            const auto flags = i.flags();
            if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
                !flags.testFlag(QNetworkInterface::IsRunning))
                continue;
            if (!i.addressEntries().isEmpty())
                return true;
        }
        return false;
    }

private:
    static bool hasDefaultRoute()
    {
        std::ifstream routes("/proc/net/route");
        std::string line;
        std::getline(routes, line); // the heading
        while (std::getline(routes, line)) {
            std::istringstream fields(line);
            std::string name, destination;
            if (fields >> name >> destination && destination == "00000000")
                return true;
        }
        return false;
    }
};

const NetworkState*& installedState()
{
    static const NetworkState* state = nullptr;
    return state;
}

} // namespace

const NetworkState& networkState()
{
    static const SystemNetworkState system;
    const NetworkState* state = installedState();
    return state ? *state : system;
}

void setNetworkState(const NetworkState* state)
{
    installedState() = state;
}

bool TINetCheck::TestURL(const QString& TargetURL) const
{
    const QString text = DelphiTrim(TargetURL);
    QUrl url(text.contains(u"://") ? text : QStringLiteral("http://") + text);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const int port = url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(url.host(), quint16(port));
    const bool connected = socket.waitForConnected(ProbeTimeOut);
    socket.abort();
    return connected;
}

bool TINetCheck::Check(const QString& TargetURL)
{
    checkResult_ = {};
    const bool noTarget = TargetURL.isEmpty();
    if (noTarget && DelphiTrim(checkURLList_.join(u'\n')).isEmpty())
        throw Exception(EmptyListText());
    if (!noTarget && TestURL(TargetURL)) {
        checkResult_ = TINetResult(nrMediaReady | nrNetworkReady | nrInternetConnected | nrTargetURLConnected);
        return true;
    }
    const TINetResult internet(nrMediaReady | nrNetworkReady | nrInternetConnected);
    for (const QString& line : std::as_const(checkURLList_)) {
        if (DelphiTrim(line).isEmpty())
            continue;
        if (TestURL(line)) {
            checkResult_ = internet;
            return noTarget;
        }
    }
    const NetworkState& state = networkState();
    if (state.anyConnection()) {
        checkResult_ = internet;
        return noTarget;
    }
    if (state.localNetwork())
        checkResult_ = TINetResult(nrMediaReady | nrNetworkReady);
    return false;
}

} // namespace kalbrin
