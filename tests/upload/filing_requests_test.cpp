// The filing-server request texts, with a fixed clock, address and system text.

#include "upload/filing_requests.h"
#include "upload/upload_ctrls.h"

#include "loopback_server.h"
#include "services/startup_settings.h"
#include "support/fake_card_token.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// Pins what differs by machine or moment in a request text, so the tests can compare whole
// strings. The seam values, SysVersion and SysVerDate set here come back word for word in
// common(); when one side changes, the other has to follow.
class RequestTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        FilingClientSeams& seams = filingClientSeams();
        // The password logins' seals end with this moment written without separators, here
        // 20260102030405.
        seams.now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
        seams.localIP = [] { return str("192.0.2.10"); };
        seams.osText = [] { return str("Linux_6.1-x86_64"); };
        SysVersion = str("115.00");
        SysVerDate = str("1150415");
    }
    void TearDown() override { ResetFilingClientSeams(); }

    // The eight parameters that query and upload texts both start with, in their fixed order;
    // agentBan and passwd keep their names even when empty. The password is pasted in as given, so
    // a caller passes it already escaped.
    static QString common(const char* certtp, const QString& agentBan, const QString& passwd)
    {
        return str("ban=12345675&agentBan=") + agentBan + str("&certtp=") + str(certtp) + str("&passwd=") + passwd +
               str("&version=115.00&versionDate=1150415&clientIp=192.0.2.10&osTp=Linux_6.1-x86_64");
    }
    // The padding stays bare: the 28 characters sealed for login "1" give 40 characters ending in
    // "==", and the query text carries them like that.
    static QString b64(const char* text) { return QString::fromLatin1(QByteArray(text).toBase64()); }

    test::ProgramTree tree_;
    TdmUploadCtrls module_;
};

// Login "1" drops the agent number it is given, both from agentBan and from the seal, whose third
// field stays empty (two commas in a row). Login "9" keeps it in both places.
TEST_F(RequestTexts, QueryTextsOfThePasswordLoginsInTheirOrder)
{
    EXPECT_EQ(module_.insertVar(1, str("A"), str("114"), str("12345675"), str("1"), str("Ab12cd34"), str("87654321"),
                                QString()),
              common("1", QString(), str("Ab12cd34")) + str("&isNew=Y&dataYr=114&seal=") +
                  b64("114,12345675,,20260102030405"));
    // The agent firm's password may hold the specials; they go in escaped and come back whole.
    EXPECT_EQ(module_.insertVar(1, str("A"), str("114"), str("12345675"), str("9"), str("Ab1!@#$^*()"), str("87654321"),
                                QString()),
              common("9", str("87654321"), str("Ab1%21%40%23%24%5E%2A%28%29")) + str("&isNew=Y&dataYr=114&seal=") +
                  b64("114,12345675,87654321,20260102030405"));
}

// An upload text ends at fileCd, without a seal. Login "2" leaves password and agent number empty
// although both are passed. In the serial "%" is escaped too, so "%41" goes out as %2541 and is
// not decoded into "A".
TEST_F(RequestTexts, UploadTextCarriesTheSerialEscaped)
{
    EXPECT_EQ(module_.insertVar(2, str("A"), str("114"), str("12345675"), str("2"), str("unused"), str("unused"),
                                str("%41&x=1")),
              common("2", QString(), QString()) +
                  str("&dataYr=114&updSerial=%2541%26x%3D1&fileNo=1&fileTotal=1&fileCd=A01"));
}

// Kind 1 builds a query text and kind 2 an upload text; the numbers around them give an empty
// text, not a partial one.
TEST_F(RequestTexts, OtherKindsGiveNothing)
{
    for (const int tp : {0, 3, -1})
        EXPECT_EQ(module_.insertVar(tp, str("A"), str("114"), str("12345675"), str("1"), str("pw"), {}, {}), QString());
}

TEST_F(RequestTexts, CardSealIsTheEscapedSignatureAndNoSignatureMeansNoRequest)
{
    test::CardClientScope scope;
    test::FakeCardToken::Card card(str("12345675"));
    // The factory holds a reference, so each token it makes works on this one card, which has to
    // outlive the calls that sign.
    SetCardTokenFactory([&card] { return std::make_unique<test::FakeCardToken>(card); });
    // One answer is scripted. The first signature uses it up, and the last part of the test counts
    // on a further prompt ending as a cancelled one.
    QStringList pins{QString::fromLatin1(card.pin)};
    int asked = 0;
    SetCardPinPrompt(test::AnsweringPinPrompt(pins, asked));

    const QString text =
        module_.insertVar(1, str("A"), str("114"), str("12345675"), str("2"), str("x"), str("y"), QString());
    EXPECT_EQ(asked, 1);
    const QString head = common("2", QString(), QString()) + str("&isNew=Y&dataYr=114&seal=");
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    // The signature is not compared with a fixed text; what follows the known head is checked for
    // its form alone.
    const QString seal = text.mid(head.size());
    // The line ends inside the Base64 have to survive as %0D%0A. A bare "&" would end the
    // parameter, and a form decoder would read a bare "+" as a blank.
    EXPECT_TRUE(seal.contains(str("%0D%0A")));
    for (const char* raw : {"\r", "\n", "+", "/", "=", "&"})
        EXPECT_FALSE(seal.contains(str(raw))) << raw;

    // The remembered PIN signs without asking; a cancelled prompt gives no parameters at all.
    EXPECT_FALSE(module_.insertVar(1, str("A"), str("114"), str("12345675"), str("2"), {}, {}, QString()).isEmpty());
    EXPECT_EQ(asked, 1);
    // With the remembered PIN wiped, the next signature has to ask again, which takes the count
    // from 1 to 2.
    WipeText(RememberedPIN);
    EXPECT_EQ(module_.insertVar(1, str("A"), str("114"), str("12345675"), str("2"), {}, {}, QString()), QString());
    EXPECT_EQ(asked, 2);
}

// A media type without an address gives an empty path, not a default one. The production address
// is read first, before DebugMode and the seam are touched, and DebugMode is switched off again
// before the seam is tried, so each check sees one change at a time.
TEST(FilingAddresses, PathsByMediaTypeAndTheBaseBySwitchAndSeam)
{
    EXPECT_EQ(FilingQueryPath(str("A")), str("/qel/a01Query?"));
    EXPECT_EQ(FilingUploadPath(str("A")), str("/qel/a01Upload?"));
    EXPECT_EQ(FilingQueryPath(str("K")), str("/qel/k01Query?"));
    EXPECT_EQ(FilingUploadPath(str("K")), str("/qel/k01Upload?"));
    EXPECT_EQ(FilingQueryPath(str("B")), QString());
    const QString production = FilingServerBaseAddress();
    EXPECT_TRUE(production.startsWith(str("https://")));
    DebugMode = true;
    EXPECT_NE(FilingServerBaseAddress(), production);
    DebugMode = false;
    filingClientSeams().baseAddress = str("https://127.0.0.1:1");
    EXPECT_EQ(FilingServerBaseAddress(), str("https://127.0.0.1:1"));
    ResetFilingClientSeams();
    EXPECT_EQ(FilingServerBaseAddress(), production);
}

// The address is one of the machine's own IPv4 addresses of an interface that is up, loopback
// ones aside, as the system lists them; empty, never a stale text, when it has none.
TEST(LocalIP, IsOneOfTheMachinesIPv4Addresses)
{
    QStringList own;
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // The null test has to come first: getifaddrs may list an interface without an address,
        // and there is no family to read then.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) ||
            (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        own << QString::fromLatin1(text);
    }
    freeifaddrs(list);
    // Starting from a text that is no address makes a GetLocalIP that leaves its argument alone
    // fail in both branches below.
    QString ip = str("stale");
    GetLocalIP(ip);
    if (own.isEmpty()) {
        EXPECT_EQ(ip, QString());
    } else {
        EXPECT_TRUE(own.contains(ip)) << ip.toStdString() << " not in " << own.join(u' ').toStdString();
    }
}

TEST(FilingPost, AFileGoesAsThePartUploadFileAfterTheFormValues)
{
    test::LoopbackServer server(true);
    filingClientSeams().caCertificates = QSslCertificate::fromPath(test::loopbackCa().filePath(str("ca.pem")));
    QTemporaryDir dir;
    const QString file = dir.filePath(str("12345675.qel"));
    // The length is given because the first byte is zero and would end a plain C string at once.
    // 16 also counts the literal's own closing zero, so the content has a zero byte at both ends.
    test::writeFile(file, QByteArray("\x00\x01 file bytes \xff", 16));
    QString reply;
    // The values reach the server decoded: YQ%3D%3D has to arrive as "YQ==", and the unescaped
    // Chinese text as its UTF-8 bytes.
    PostRequest(server.url(str("/upload")) + str("?ban=12345675&osTp=作業系統&seal=YQ%3D%3D"), file, reply);
    ResetFilingClientSeams();
    const QJsonObject answer = QJsonDocument::fromJson(reply.toUtf8()).object();
    ASSERT_TRUE(answer.value(str("multipart")).toBool()) << reply.toStdString();
    const QJsonArray parts = answer.value(str("parts")).toArray();
    // Three form values and the file. The loop below indexes both lists up to 4, so a wrong count
    // has to stop the test here.
    ASSERT_EQ(parts.size(), 4);
    const struct {
        const char* name;
        QByteArray body;
        const char* filename;
    } expected[] = {{"ban", "12345675", nullptr},
                    {"osTp", "作業系統", nullptr},
                    {"seal", "YQ==", nullptr},
                    {"uploadFile", QByteArray("\x00\x01 file bytes \xff", 16), "12345675.qel"}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject part = parts.at(i).toObject();
        EXPECT_EQ(part.value(str("name")).toString(), str(expected[i].name));
        EXPECT_EQ(QByteArray::fromBase64(part.value(str("body_b64")).toString().toLatin1()), expected[i].body);
        // A part without a filename reads as an empty text, which is what the three form values
        // expect.
        EXPECT_EQ(part.value(str("filename")).toString(), expected[i].filename ? str(expected[i].filename) : QString());
    }
}

// A proxy that records the head of every request it is asked: one without credentials gets "407"
// (Basic), one with them "403".
class RecordingProxy {
public:
    RecordingProxy()
    {
        // Port 0 lets the system pick a free port; address() reads the chosen one back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // A head may arrive in several reads, so each connection gathers its bytes in a
                // buffer of its own, kept alive by the lambda that holds it.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // One read can also complete more than one head. Each is cut off together with
                    // the four bytes of its blank line, and what is left over waits for the next
                    // read.
                    for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
                        const QByteArray head = buffer->left(end);
                        buffer->remove(0, end + 4);
                        heads << QString::fromLatin1(head);
                        if (head.contains("\r\nProxy-Authorization:")) {
                            socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                            socket->disconnectFromHost();
                        } else {
                            // The connection stays open after this answer, and the zero length
                            // tells the client that the reply is complete, so it can repeat the
                            // request with credentials on the same socket.
                            socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                          "Proxy-Authenticate: Basic realm=\"filing\"\r\nContent-Length: 0\r\n\r\n");
                        }
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address(const char* credentials = "") const
    {
        return str("http://") + str(credentials) + str("127.0.0.1:") + QString::number(server_.serverPort());
    }
    QStringList heads;

private:
    QTcpServer server_;
};

TEST(FilingPost, TheEnvironmentsProxyCarriesThePostUnlessItsHostGoesDirect)
{
    test::ProxyEnvironment clean;
    // A no_proxy already set could send the first post past the proxy, so it is taken away for the
    // test. The guard puts it back even when an ASSERT returns early.
    const QByteArray noProxy = qgetenv("no_proxy");
    qunsetenv("no_proxy");
    auto restore = qScopeGuard([&] {
        if (noProxy.isEmpty())
            qunsetenv("no_proxy");
        else
            qputenv("no_proxy", noProxy);
    });
    RecordingProxy proxy;
    // Names that never resolve: only the proxy can take the post anywhere.
    const QString url = str("https://filing.invalid:8443/qel/a01Query?ban=12345675");
    const QString connect = str("CONNECT filing.invalid:8443 HTTP/1.1\r\n");
    QString reply = str("stale");

    // The password is percent-encoded in the address because a bare "@" would look like the end of
    // the credentials; p%40ss has to reach the proxy as p@ss.
    qputenv("https_proxy", proxy.address("clerk:p%40ss@").toUtf8());
    PostRequest(url, QString(), reply);
    EXPECT_TRUE(reply.isEmpty());
    ASSERT_FALSE(proxy.heads.isEmpty());
    for (const QString& head : proxy.heads)
        EXPECT_TRUE(head.startsWith(connect)) << head.toStdString();
    // The credentials of the environment's address answer the proxy's question.
    EXPECT_TRUE(proxy.heads.last().contains(str("\r\nProxy-Authorization: Basic ") +
                                            QString::fromLatin1(QByteArray("clerk:p@ss").toBase64())))
        << proxy.heads.last().toStdString();

    // The heads of the first post have to go, since the last check takes an empty list as proof
    // that the proxy was not asked.
    proxy.heads.clear();
    // The matching entry comes second, after a comma and a blank, and names a domain ending, so
    // the list has to be split, trimmed and matched by suffix.
    qputenv("no_proxy", "example.org, .invalid");
    filingClientSeams().timeoutMs = 3000;
    PostRequest(url, QString(), reply);
    ResetFilingClientSeams();
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_EQ(proxy.heads, QStringList());
}

} // namespace
