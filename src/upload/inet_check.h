#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>

namespace kalbrin {

enum TINetLevel {
    nrMediaReady = 0x1,
    nrNetworkReady = 0x2,
    nrInternetConnected = 0x4,
    nrTargetURLConnected = 0x8,
};
using TINetResult = QFlags<TINetLevel>;

// What the system tells about its connections beyond a probe of one address; tests install their
// own.
class NetworkState {
public:
    virtual ~NetworkState() = default;
    // A connection that reaches beyond this machine's network.
    virtual bool anyConnection() const = 0;
    // A local network is attached, though it may not reach further.
    virtual bool localNetwork() const = 0;
};
// The state in force: the system's until another is installed (not owned; nullptr resets).
const NetworkState& networkState();
void setNetworkState(const NetworkState* state);

// Tells whether the computer reaches the Internet, and how far: the target address, else the
// probe list, else any connection at all.
class TINetCheck {
public:
    // Raised by Check when it has neither a target nor a list.
    static QString EmptyListText() { return QStringLiteral("您必須設定CheckURLList."); }

    void setCheckURLList(const QStringList& lines) { checkURLList_ = lines; }
    const QStringList& CheckURLList() const { return checkURLList_; }
    TINetResult CheckResult() const { return checkResult_; }

    // How long one probe may take to connect, in milliseconds.
    int ProbeTimeOut = 5000;

    bool Check(const QString& TargetURL);
    // True when a connection to the address's host and port opens.
    bool TestURL(const QString& TargetURL) const;

private:
    QStringList checkURLList_;
    TINetResult checkResult_;
};

} // namespace kalbrin
