#include "upload/file_upload.h"

#include "loopback_server.h"
#include "support/test_support.h"
#include "upload/http_proxy.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <atomic>

namespace kalbrin {
namespace {

using test::LoopbackServer;

const QString checkFailed = QStringLiteral("連線失敗，請確認網路連線是否正常!");
const QString checkError = QStringLiteral("網路連線失敗，請確認您的網路設定，是否設有防火牆且有開啟TCP Port "
                                          "443或被防毒軟體阻擋，或洽貴單位資訊人員！");

struct Events {
    QStringList errors;
    QList<QByteArray> done;

    void attach(TFileUpload& upload)
    {
        upload.OnError = [this](TFileUpload*, const QByteArray& r) { errors << QString::fromUtf8(r); };
        upload.OnDoneString = [this](TFileUpload*, const QByteArray& r) { done << r; };
    }
};

// Sets or clears environment variables while it lives.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) {
            saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
        for (const auto& [name, value] : values)
            qputenv(name, value);
    }
    ~Environment()
    {
        for (const Saved& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved_;
};

QByteArray fileBytes()
{
    QByteArray bytes("line 1\r\nline 2\n\0\x01\xff--boundary-like--\r\n", 37);
    return bytes.repeated(500);
}

TEST(FileUpload, TheMultipartFormArrivesWholeAsTheServerParsesIt)
{
    test::TrustLoopbackCa trust;
    LoopbackServer server(true);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("12345678.arc"));
    test::writeFile(file, fileBytes());
    TFileUpload upload;
    Events e;
    e.attach(upload);
    const QStringList fields{QStringLiteral("ban=12345678"), QStringLiteral("name=臺北公司"),
                             QStringLiteral("BAN=99999999")};
    upload.InitParamData(fields, {}, server.url(QStringLiteral("/upload")), file, false, {}, 0,
                         QStringLiteral("c2VhbA+/="));
    upload.DoUpload();
    ASSERT_TRUE(e.errors.isEmpty()) << e.errors.join(u'\n').toStdString();
    ASSERT_EQ(e.done.size(), 1);
    const QJsonObject reply = QJsonDocument::fromJson(e.done.first()).object();
    EXPECT_TRUE(reply.value(u"multipart").toBool());
    const QJsonArray parts = reply.value(u"parts").toArray();
    ASSERT_EQ(parts.size(), 5);
    // A name given twice sends its first value each time.
    const QStringList names{u"ban"_qs, u"name"_qs, u"BAN"_qs, u"seal"_qs, u"uploadFile"_qs};
    const QList<QByteArray> values{"12345678", QStringLiteral("臺北公司").toUtf8(), "12345678",
                                   "c2VhbA+/=", fileBytes()};
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        SCOPED_TRACE(i);
        EXPECT_EQ(part.value(u"name").toString(), names.at(i));
        EXPECT_EQ(QByteArray::fromBase64(part.value(u"body_b64").toString().toLatin1()), values.at(i));
        EXPECT_TRUE(part.value(u"transfer_encoding").isNull());
    }
    const QJsonObject filePart = parts.at(4).toObject();
    EXPECT_EQ(filePart.value(u"filename").toString(), u"12345678.arc");
    EXPECT_EQ(filePart.value(u"content_type").toString(), u"file");
    EXPECT_EQ(upload.ReplyText().toUtf8(), e.done.first());
}

TEST(FileUpload, WithoutFieldsNothingIsSentAndAMissingFileIsReported)
{
    LoopbackServer server(false);
    QTemporaryDir dir;
    TFileUpload upload;
    Events e;
    e.attach(upload);
    upload.InitParamData({}, {}, server.url(QStringLiteral("/upload")), dir.filePath(QStringLiteral("none.arc")), false,
                         {}, 0, {});
    upload.DoUpload();
    EXPECT_TRUE(e.errors.isEmpty());
    EXPECT_TRUE(e.done.isEmpty());

    upload.InitParamData({QStringLiteral("ban=1")}, {}, server.url(QStringLiteral("/upload")),
                         dir.filePath(QStringLiteral("none.arc")), false, {}, 0, {});
    upload.DoUpload();
    ASSERT_EQ(e.errors.size(), 1);
    EXPECT_TRUE(e.errors.first().startsWith(u"上傳失敗，讀取檔案發生錯誤，請確認檔案是否正確!"));
    EXPECT_GT(e.errors.first().size(), 25); // the reason follows
    EXPECT_TRUE(e.done.isEmpty());
}

TEST(FileUpload, TheWatchdogCutsAStalledUploadWithinItsInterval)
{
    LoopbackServer server(false);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.arc"));
    test::writeFile(file, "small");
    TFileUpload upload;
    upload.Random = [] { return 0u; }; // no spread
    Events e;
    e.attach(upload);
    upload.SetTimeOut(0, true, 700);
    upload.InitParamData({QStringLiteral("ban=1")}, {}, server.url(QStringLiteral("/stall")), file, false, {}, 0, {});
    QElapsedTimer clock;
    clock.start();
    upload.DoUpload();
    const qint64 took = clock.elapsed();
    ASSERT_EQ(e.errors.size(), 1);
    EXPECT_TRUE(e.errors.first().startsWith(u"上傳失敗，連線已中斷，請確認網路連線狀況!"))
        << e.errors.first().toStdString();
    EXPECT_GE(took, 650);
    EXPECT_LT(took, 20000); // the server itself would wait 30 s
    EXPECT_EQ(upload.TimerInterval, 700);
}

TEST(FileUpload, AStoppedTimerDoesNotFireLate)
{
    std::atomic<int> fired{0};
    TThreadTimer timer;
    timer.OnTimer = [&] { ++fired; };
    timer.Start(20);
    ASSERT_TRUE(test::waitUntil([&] { return fired.load() >= 2; }));
    timer.Stop();
    const int seen = fired.load();
    QThread::msleep(150);
    EXPECT_EQ(fired.load(), seen);
}

TEST(FileUpload, TheSpreadStartsFromTheBaseIntervalEachTime)
{
    struct Case {
        int base;
        quint32 first, second;
        int interval;
    } cases[] = {
        {180000, 2, 14, 166000}, {180000, 3, 14, 194000}, {180000, 4, 15, 180000},
        {180000, 7, 29, 194000}, {1000, 0, 14, 1},        {2147483000, 1, 14, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFileUpload::SpreadInterval(c.base, c.first, c.second), c.interval) << c.base << " " << c.second;

    TFileUpload upload;
    upload.TimerInterval = 5000;
    upload.InitParamData({}, {}, {}, {}, false, {}, 0, {});
    EXPECT_EQ(upload.TimerInterval, 180000); // no upload time-out: three minutes
    upload.SetTimeOut(0, true, 5000);
    upload.InitParamData({}, {}, {}, {}, false, {}, 0, {});
    EXPECT_EQ(upload.TimerInterval, 5000);
}

TEST(FileUpload, TheCheckNeedsAVersionAndAVersionDate)
{
    LoopbackServer server(false);
    const QString closed = QStringLiteral("http://127.0.0.1:%1/check").arg(test::closedLoopbackPort());
    struct Case {
        QString url;
        bool connected;
        QString error; // empty: none; else the start of the only error
    } cases[] = {
        {server.url(QStringLiteral("/check")), true, {}},
        {server.url(QStringLiteral("/check-bare")), false, checkFailed},
        {server.url(QStringLiteral("/empty")), false, {}},
        {server.url(QStringLiteral("/missing")), false, checkError},
        {closed, false, checkError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        TFileUpload upload;
        Events e;
        e.attach(upload);
        upload.InitParamData({}, c.url, {}, {}, false, {}, 0, {});
        upload.CheckConnectURL();
        EXPECT_EQ(upload.IsConnect(), c.connected);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(e.errors.isEmpty());
        } else {
            ASSERT_EQ(e.errors.size(), 1);
            EXPECT_TRUE(e.errors.first().startsWith(c.error));
        }
        // The check may run again without preparing anew.
        upload.CheckConnectURL();
        EXPECT_EQ(upload.IsConnect(), c.connected);
    }
}

TEST(FileUpload, TheProxyComesFromTheSettingThenTheEnvironmentThenNone)
{
    const QString filing = QStringLiteral("https://filing.example.gov.tw/upload");
    struct Case {
        const char* name;
        bool useProxy;
        std::initializer_list<std::pair<const char*, const char*>> environment;
        QString url;
        QNetworkProxy::ProxyType type;
        QString host;
        quint16 port;
        QString user, password;
    } cases[] = {
        {"setting",
         true,
         {{"https_proxy", "http://env.test:8080"}},
         filing,
         QNetworkProxy::HttpProxy,
         u"set.test"_qs,
         3128,
         {},
         {}},
        {"environment with credentials",
         false,
         {{"https_proxy", "http://clerk:p%40ss@env.test:8080/"}},
         filing,
         QNetworkProxy::HttpProxy,
         u"env.test"_qs,
         8080,
         u"clerk"_qs,
         u"p@ss"_qs},
        {"http_proxy without a port",
         false,
         {{"http_proxy", "env.test"}},
         filing,
         QNetworkProxy::HttpProxy,
         u"env.test"_qs,
         80,
         {},
         {}},
        {"none", false, {}, filing, QNetworkProxy::NoProxy, {}, 0, {}, {}},
        {"loopback goes direct",
         false,
         {{"https_proxy", "env.test:8080"}},
         u"https://127.0.0.1:9/x"_qs,
         QNetworkProxy::NoProxy,
         {},
         0,
         {},
         {}},
        {"no_proxy",
         false,
         {{"https_proxy", "env.test:8080"}, {"no_proxy", "localhost, example.gov.tw"}},
         filing,
         QNetworkProxy::NoProxy,
         {},
         0,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env(c.environment);
        TFileUpload upload;
        Events e;
        e.attach(upload);
        upload.InitParamData({}, {}, c.url, {}, c.useProxy, QStringLiteral("set.test"), 3128, {});
        QNetworkAccessManager client;
        upload.SetProxyInfo(client, c.url);
        EXPECT_TRUE(e.errors.isEmpty());
        const QNetworkProxy proxy = client.proxy();
        EXPECT_EQ(proxy.type(), c.type);
        if (c.type == QNetworkProxy::HttpProxy) {
            EXPECT_EQ(proxy.hostName(), c.host);
            EXPECT_EQ(proxy.port(), c.port);
            EXPECT_EQ(proxy.user(), c.user);
            EXPECT_EQ(proxy.password(), c.password);
        }
    }
}

TEST(FileUpload, TheHttpsEntryOfAProxyListServes)
{
    struct Case {
        QString list;
        QString host;
        quint16 port;
    } cases[] = {
        {u"http=p1:80;https=p2:443"_qs, u"p2"_qs, 443},
        {u"https=p2:443;ftp=p9:21"_qs, u"p2"_qs, 443},
        {u"p3:81"_qs, u"p3"_qs, 81},
        {u"p4"_qs, u"p4"_qs, 80},
        {u"p5:x"_qs, u"p5"_qs, 80},
        {u"http=p1:80"_qs, {}, 0}, // no entry for https: direct
        {u"  "_qs, {}, 0},
    };
    for (const Case& c : cases) {
        const ProxyHostPort p = ProxyFromList(c.list);
        EXPECT_EQ(p.host, c.host) << c.list.toStdString();
        EXPECT_EQ(p.port, c.port) << c.list.toStdString();
    }
    EXPECT_EQ(TFileUpload::ProxyLookupErrorText(12180), u"取得proxy資訊失敗! (12180)WPAD detection failed");
    EXPECT_EQ(TFileUpload::ProxyLookupErrorText(5), u"取得proxy資訊失敗! 5");
}

} // namespace
} // namespace kalbrin
