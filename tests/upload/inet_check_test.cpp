/*
 * Checks how TINetCheck turns a target address, a fallback list and the machine's network state
 * into a yes or no and a set of levels. A listening loopback socket serves as the address that
 * answers and a port just closed as the one that does not, while a fake network state is installed
 * globally in place of the real one. The state and the list must be set before Check runs, and
 * CheckResult is read after it. The two results are separate: with a target given, Check is true
 * if the target itself answered, even when the levels report the internet as reached.
 */
#include "upload/inet_check.h"

#include "loopback_server.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <QTcpServer>

namespace kalbrin {
namespace {

struct FakeState final : NetworkState {
    bool any = false;
    bool local = false;
    bool anyConnection() const override { return any; }
    bool localNetwork() const override { return local; }
};

// Only the address of the state is handed over, so the state must outlive this object. Declaring
// it after the state does that, and the destructor withdraws the pointer before the state is gone.
class InstalledState {
public:
    explicit InstalledState(const NetworkState& s) { setNetworkState(&s); }
    ~InstalledState() { setNetworkState(nullptr); }
};

// The levels build on each other: each of these sets holds the whole of the next one and adds one
// flag.
constexpr TINetResult all(nrMediaReady | nrNetworkReady | nrInternetConnected | nrTargetURLConnected);
constexpr TINetResult internet(nrMediaReady | nrNetworkReady | nrInternetConnected);
constexpr TINetResult local(nrMediaReady | nrNetworkReady);

TEST(INetCheck, TheTargetThenTheListThenAnyConnection)
{
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
    const QString up = QStringLiteral("http://127.0.0.1:%1/").arg(open.serverPort());
    const QString down = QStringLiteral("http://127.0.0.1:%1/").arg(test::closedLoopbackPort());
    struct Case {
        const char* name;
        QString target;
        QStringList list;
        bool any, local;
        bool result;
        TINetResult levels;
    } cases[] = {
        {"target reached", up, {down}, false, false, true, all},
        {"list reached after a target that was not", down, {down, up}, false, false, false, internet},
        {"list reached without a target", {}, {u"  "_qs, up}, false, false, true, internet},
        {"any connection without a target", {}, {down}, true, false, true, internet},
        {"any connection after a target that was not", down, {down}, true, false, false, internet},
        {"a local network only", down, {down}, false, true, false, local},
        {"nothing reached", down, {down}, false, false, false, {}},
        {"blank list with a target", down, {u" "_qs, {}}, false, false, false, {}},
    };
    // For example, with target down and list {down, up}, the target and the first entry fail and
    // the second connects. The levels are then internet, but Check is false because the target was
    // not reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeState state;
        state.any = c.any;
        state.local = c.local;
        InstalledState installed(state);
        TINetCheck check;
        check.ProbeTimeOut = 2000;
        check.setCheckURLList(c.list);
        EXPECT_EQ(check.Check(c.target), c.result);
        EXPECT_EQ(check.CheckResult(), c.levels);
    }
}

TEST(INetCheck, NoTargetAndNoListIsAnError)
{
    FakeState state;
    // A connection is reported on purpose: the missing addresses must raise the error before this
    // fallback can count.
    state.any = true;
    InstalledState installed(state);
    // A list of blank entries counts as no list at all.
    for (const QStringList& list : {QStringList{}, QStringList{u""_qs, u"  \t"_qs}}) {
        TINetCheck check;
        check.setCheckURLList(list);
        try {
            check.Check({});
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), u"您必須設定CheckURLList.");
        }
        EXPECT_EQ(check.CheckResult(), TINetResult());
    }
}

TEST(INetCheck, TestURLOpensAConnectionToTheAddress)
{
    QTcpServer open;
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
    TINetCheck check;
    EXPECT_TRUE(check.TestURL(QStringLiteral("http://127.0.0.1:%1/probe").arg(open.serverPort())));
    // An address without a scheme is accepted too.
    EXPECT_TRUE(check.TestURL(QStringLiteral("127.0.0.1:%1").arg(open.serverPort())));
    EXPECT_FALSE(check.TestURL(QStringLiteral("http://127.0.0.1:%1/").arg(test::closedLoopbackPort())));
    // An address without a host gives false, not an exception.
    EXPECT_FALSE(check.TestURL(QStringLiteral("http://")));
}

} // namespace
} // namespace kalbrin
