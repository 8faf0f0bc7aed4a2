/*
 * Checks THTTPGet against a loopback server, over plain HTTP and TLS. Its clWinInet transport
 * works on a separate thread and reports through events on the main thread, while clIndy returns
 * the text directly and fires none. Most tests go through fetch, which attaches a Recorder and
 * sets WaitThread so that the record is complete on return. Tests of overlapping calls, aborting
 * and deletion drive the component themselves and keep events flowing with waitUntil. For TLS
 * requests that should succeed, TrustLoopbackCa must be in place first.
 */
#include "upload/http_get.h"

#include "loopback_server.h"
#include "support/debug_capture.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

namespace kalbrin {
namespace {

using test::LoopbackServer;
using test::waitUntil;

// Has to equal what the server sends for /text and /nolength. One repeat is 16 characters but 24
// bytes, so the whole is 6400 characters and 9600 bytes, and a mix-up of the two lengths shows.
QByteArray expectedText()
{
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("回覆正文 reply body ").toUtf8();
    return text;
}

// What the events of one request told, in order.
struct Recorder {
    QStringList events;
    QList<qint64> readed;
    // -1 means that no progress event has come, which keeps it distinct from a reported length of
    // 0.
    qint64 total = -1;
    QByteArray text;
    QByteArray error;
    QString file;
    qint64 fileSize = -1;
    bool allOnMainThread = true;
    bool ended = false;

    // The handlers hold a pointer to this recorder, so it must stay at its address for as long as
    // the component can still fire.
    void attach(THTTPGet& get)
    {
        // Clears the flag and never sets it again, so one event on a wrong thread is remembered
        // however many correct ones follow.
        auto onMain = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                allOnMainThread = false;
        };
        get.OnProgress = [this, onMain](THTTPGet*, qint64 t, qint64 n) {
            onMain();
            events << QStringLiteral("progress");
            total = t;
            readed << n;
        };
        get.OnDoneString = [this, onMain](THTTPGet*, const QByteArray& r) {
            onMain();
            events << QStringLiteral("done");
            text = r;
            ended = true;
        };
        get.OnDoneFile = [this, onMain](THTTPGet*, const QString& f, qint64 size) {
            onMain();
            events << QStringLiteral("file");
            file = f;
            fileSize = size;
            ended = true;
        };
        get.OnError = [this, onMain](THTTPGet*, const QByteArray& r) {
            onMain();
            events << QStringLiteral("error");
            error = r;
            ended = true;
        };
    }
};

// One request through the worker, waited for; setup adjusts the component before it starts.
Recorder fetch(const QString& url, const std::function<void(THTTPGet&)>& setup = {}, bool toFile = false)
{
    THTTPGet get;
    Recorder r;
    r.attach(get);
    // Makes the call below return only after the end event. That also keeps the handlers valid:
    // none fires once r has been returned and the original is gone.
    get.WaitThread = true;
    get.URL = url;
    // An empty std::function throws when called. Setup runs after URL is assigned, so it may
    // replace that as well.
    if (setup)
        setup(get);
    if (toFile)
        get.GetFile(THTTPGet::clWinInet);
    else
        get.GetString(THTTPGet::clWinInet);
    return r;
}

// The parameter selects the server: false for plain HTTP, true for TLS.
class HttpGetTls : public ::testing::TestWithParam<bool> {};

TEST_P(HttpGetTls, ProgressThenDoneOnTheMainThreadWhileWaiting)
{
    test::TrustLoopbackCa trust;
    LoopbackServer server(GetParam());
    THTTPGet get;
    Recorder r;
    r.attach(get);
    get.WaitThread = true;
    get.URL = server.url(QStringLiteral("/text"));
    // This transport hands the text to OnDoneString, so the return value stays empty even on
    // success.
    EXPECT_TRUE(get.GetString(THTTPGet::clWinInet).isEmpty());
    // WaitThread returns only after the end event.
    ASSERT_TRUE(r.ended);
    EXPECT_FALSE(get.Running());
    EXPECT_TRUE(r.allOnMainThread);
    // At least two progress events and the end event. The next two checks then establish that done
    // comes last and that whatever came before it was progress.
    ASSERT_GE(r.events.size(), 3);
    EXPECT_EQ(r.events.last(), u"done");
    EXPECT_EQ(r.events.count(u"progress"_qs), r.events.size() - 1);
    const QByteArray text = expectedText();
    // Sizes are in bytes, 9600 here. The progress counts are running totals, so they must not fall
    // and have to finish at the full size.
    EXPECT_EQ(r.total, text.size());
    EXPECT_TRUE(std::is_sorted(r.readed.begin(), r.readed.end()));
    EXPECT_EQ(r.readed.last(), text.size());
    EXPECT_EQ(r.text, text); // the UTF-8 text arrives whole, not byte by byte as characters
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpGetTls, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST(HttpGet, WithoutWaitingItReturnsAtOnceAndASecondCallStartsNothing)
{
    LoopbackServer server(false);
    THTTPGet get;
    Recorder r;
    r.attach(get);
    get.URL = server.url(QStringLiteral("/text"));
    get.GetString(THTTPGet::clWinInet);
    EXPECT_TRUE(get.Running());
    // The second address would end in a 404, so a request that did start would betray itself
    // through an error event.
    get.URL = server.url(QStringLiteral("/missing"));
    get.GetString(THTTPGet::clWinInet);
    ASSERT_TRUE(waitUntil([&] { return r.ended; }));
    // Leaves time for an unwanted second request to finish, then delivers its queued events before
    // the counts are checked.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.events.count(u"done"_qs), 1);
    EXPECT_EQ(r.events.count(u"error"_qs), 0);
}

TEST(HttpGet, FailuresAlwaysCarryAMessage)
{
    LoopbackServer server(false);
    const QString closed = QStringLiteral("http://127.0.0.1:%1/text").arg(test::closedLoopbackPort());
    // A status with a text of its own shows that text, while 418 falls back to the general one
    // behind its number. Rows without an exact message only need the general text somewhere.
    // /nolength fails here because binary data is asked for.
    struct Case {
        QString url;
        bool binary;
        QString message; // empty: any text that starts with the no-answer text or holds it
    } cases[] = {
        {server.url(QStringLiteral("/missing")), false, QStringLiteral("404( 找不到網頁！)")},
        {server.url(QStringLiteral("/fail")), false, QStringLiteral("500( 伺服器內部發生錯誤！)")},
        {server.url(QStringLiteral("/auth")), false, QStringLiteral("401( 未授權的請求訊息！)")},
        {server.url(QStringLiteral("/teapot")), false, QStringLiteral("418( 無法取得主機回應！)")},
        {server.url(QStringLiteral("/empty")), false, {}},
        {server.url(QStringLiteral("/nolength")), true, {}},
        {closed, false, {}},
        {QStringLiteral("http://"), false, {}},
        {QStringLiteral("ftp://127.0.0.1/x"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const Recorder r = fetch(c.url, [&](THTTPGet& get) { get.BinaryData = c.binary; });
        // value() yields an empty string when there are no events, so the row fails cleanly where
        // last() on an empty list would break a precondition.
        ASSERT_EQ(r.events.value(r.events.size() - 1), u"error");
        const QString message = QString::fromUtf8(r.error);
        if (c.message.isEmpty())
            EXPECT_TRUE(message.contains(u"( 無法取得主機回應！)")) << message.toStdString();
        else
            EXPECT_EQ(message, c.message);
    }
}

TEST(HttpGet, AReplyWithoutLengthIsTextUnlessBinaryDataIsAsked)
{
    LoopbackServer server(false);
    // The counterpart of the /nolength row above: the same reply is accepted in full when
    // BinaryData is left alone.
    EXPECT_EQ(fetch(server.url(QStringLiteral("/nolength"))).text, expectedText());
}

TEST(HttpGet, AFileIsWrittenWholeOrNotAtAll)
{
    LoopbackServer server(false);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("reply.bin"));
    const auto toTarget = [&](THTTPGet& get) { get.FileName = target; };
    const Recorder done = fetch(server.url(QStringLiteral("/text")), toTarget, true);
    ASSERT_EQ(done.events.last(), u"file");
    EXPECT_EQ(done.file, target);
    // Counted in bytes, like the progress totals.
    EXPECT_EQ(done.fileSize, expectedText().size());
    EXPECT_EQ(test::readFile(target), expectedText());

    // A body shorter than its Content-Length fails and leaves the earlier file as it was.
    const Recorder failed = fetch(server.url(QStringLiteral("/short")), toTarget, true);
    ASSERT_EQ(failed.events.last(), u"error");
    EXPECT_FALSE(failed.error.isEmpty());
    // The target already holds the earlier reply, so this shows that a failed transfer does not
    // replace or shorten it.
    EXPECT_EQ(test::readFile(target), expectedText());
    // Hidden files are listed too, so a leftover partial file with a leading dot would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"reply.bin"_qs});
}

TEST(HttpGet, TlsChecksTheCertificateAndRefusesAWayBackToPlainText)
{
    // Has to exist before the TLS server, which is given its port as the target for the /to-plain
    // redirect.
    LoopbackServer plain(false);
    LoopbackServer tls(true, plain.port());
    // Without the test CA the server's certificate does not check out.
    EXPECT_EQ(fetch(tls.url(QStringLiteral("/text"))).events.last(), u"error");
    // Comes after the first request on purpose: that one must fail for want of the CA, while the
    // next must get past the certificate and fail because of the redirect.
    test::TrustLoopbackCa trust;
    const Recorder r = fetch(tls.url(QStringLiteral("/to-plain")));
    EXPECT_EQ(r.events.last(), u"error");
    EXPECT_TRUE(r.text.isEmpty());
}

TEST(HttpGet, SendsItsHeadersAndTakesThePortFromHTTPPort)
{
    LoopbackServer server(false);
    // The address names a port where nothing listens, so the request can succeed only if HTTPPort
    // takes precedence over it.
    const Recorder r =
        fetch(QStringLiteral("http://127.0.0.1:%1/headers").arg(test::closedLoopbackPort()), [&](THTTPGet& get) {
            get.HTTPPort = QString::number(server.port());
            get.Referer = QStringLiteral("http://127.0.0.1/from");
        });
    ASSERT_EQ(r.events.last(), u"done");
    const QJsonObject headers = QJsonDocument::fromJson(r.text).object();
    EXPECT_EQ(headers.value(u"Accept").toString(), u"*/*");
    EXPECT_EQ(headers.value(u"User-Agent").toString(), u"HTTPGet");
    EXPECT_EQ(headers.value(u"Referer").toString(), u"http://127.0.0.1/from");
    EXPECT_EQ(headers.value(u"Cache-Control").toString(), u"no-cache");
    EXPECT_EQ(headers.value(u"Pragma").toString(), u"no-cache");
}

TEST(HttpGet, PostsTheQueryAsUtf8Form)
{
    LoopbackServer server(false);
    const QString query = QStringLiteral("ban=12345678&name=臺北公司&x=%41");
    const Recorder r = fetch(server.url(QStringLiteral("/echo")), [&](THTTPGet& get) { get.PostQuery = query; });
    ASSERT_EQ(r.events.last(), u"done");
    const QJsonObject echo = QJsonDocument::fromJson(r.text).object();
    EXPECT_EQ(echo.value(u"method").toString(), u"POST");
    EXPECT_EQ(echo.value(u"content_type").toString(), u"application/x-www-form-urlencoded");
    // The query goes out unchanged as UTF-8: %41 is not decoded and the Chinese name is not
    // escaped. The direct transport treats the same kind of query differently, as the last test
    // shows.
    EXPECT_EQ(echo.value(u"body").toString(), query);
}

TEST(HttpGet, TheLoginIsAnsweredOverTls)
{
    test::TrustLoopbackCa trust;
    LoopbackServer server(true);
    // FailuresAlwaysCarryAMessage requests the same path without a login and gets 401, so
    // "welcome" proves that the credentials were sent.
    const Recorder r = fetch(server.url(QStringLiteral("/auth")), [](THTTPGet& get) {
        get.UserName = QStringLiteral("clerk");
        get.Password = QStringLiteral("s3cret-pw");
    });
    EXPECT_EQ(r.text, "welcome");
}

TEST(HttpGet, TheReplyIsDecodedByItsCharset)
{
    LoopbackServer server(false);
    // The event delivers UTF-8 even when the reply used another charset, so callers decode it in
    // one way.
    EXPECT_EQ(QString::fromUtf8(fetch(server.url(QStringLiteral("/big5"))).text), u"臺北");
}

TEST(HttpGet, AbortEndsWithAMessageAndFreeingARunningComponentIsSafe)
{
    LoopbackServer server(false);
    {
        THTTPGet get;
        Recorder r;
        r.attach(get);
        get.URL = server.url(QStringLiteral("/text"));
        get.GetString(THTTPGet::clWinInet);
        // Called right after the start, while the request is still under way. The end is reported
        // as an error event, which arrives only while the main thread handles events.
        get.Abort();
        ASSERT_TRUE(waitUntil([&] { return r.ended; }));
        EXPECT_EQ(r.events.last(), u"error");
        EXPECT_FALSE(r.error.isEmpty());
    }
    // Declared outside the inner block because the handlers refer to it, and one that fired late
    // would do so after the component is gone.
    bool fired = false;
    {
        THTTPGet get;
        get.OnProgress = [&](THTTPGet*, qint64, qint64) { fired = true; };
        get.OnDoneString = [&](THTTPGet*, const QByteArray&) { fired = true; };
        get.OnError = [&](THTTPGet*, const QByteArray&) { fired = true; };
        get.URL = server.url(QStringLiteral("/text"));
        get.GetString(THTTPGet::clWinInet);
    }
    // The condition is never met, so this simply handles events until the limit and gives a late
    // event the chance to arrive.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(fired);
}

TEST(HttpGet, AHandlerMayFreeTheComponent)
{
    LoopbackServer server(false);
    // One path ends in OnDoneString and the other in OnError, so deletion is tried from both end
    // handlers.
    for (const QString& path : {u"/text"_qs, u"/missing"_qs}) {
        auto* get = new THTTPGet;
        bool freed = false;
        const auto free = [&](THTTPGet* sender) {
            EXPECT_EQ(sender, get);
            // Must be set before the delete, which destroys the handler being executed and the
            // captures it holds.
            freed = true;
            delete sender; // last: this handler goes with the component
        };
        get->OnDoneString = [free](THTTPGet* sender, const QByteArray&) { free(sender); };
        get->OnError = [free](THTTPGet* sender, const QByteArray&) { free(sender); };
        get->URL = server.url(path);
        get->GetString(THTTPGet::clWinInet);
        ASSERT_TRUE(waitUntil([&] { return freed; }));
        // Goes on handling events after the deletion, so that anything still queued for the freed
        // component would surface in this test.
        waitUntil([] { return false; }, 100);
    }
}

TEST(HttpGet, NoPasswordReachesTheDebugOutput)
{
    test::TrustLoopbackCa trust;
    LoopbackServer server(true);
    // In place before the request starts, so that output from the connection and the login is
    // covered as well.
    test::DebugCapture capture;
    const Recorder r = fetch(server.url(QStringLiteral("/auth")), [](THTTPGet& get) {
        get.UserName = QStringLiteral("clerk");
        get.Password = QStringLiteral("s3cret-pw");
    });
    // Confirms that the password was really used; otherwise its absence from the output would
    // prove nothing.
    EXPECT_EQ(r.text, "welcome");
    for (const QString& line : capture.lines())
        EXPECT_FALSE(line.contains(u"s3cret-pw")) << line.toStdString();
}

TEST(HttpGet, TheDirectTransportReturnsTheTextAndFiresNoEvent)
{
    test::TrustLoopbackCa trust;
    LoopbackServer server(true);
    // Receives the message box with which this transport reports a failure, as it fires no error
    // event. The count of one below also shows that the successful request opened none.
    ScriptedUi ui;
    THTTPGet get;
    Recorder r;
    r.attach(get);
    get.URL = server.url(QStringLiteral("/text"));
    EXPECT_EQ(get.GetString(THTTPGet::clIndy).toUtf8(), expectedText());
    get.URL = server.url(QStringLiteral("/missing"));
    get.GetString(THTTPGet::clIndy);
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_EQ(ui.boxes.size(), 1); // the failure is shown

    // A post sends the query's pairs as form fields, as the filing requests do.
    get.URL = server.url(QStringLiteral("/echo"));
    get.PostQuery = QStringLiteral("ban=12345678&name=臺北&x=%41");
    const QJsonObject echo = QJsonDocument::fromJson(get.GetString(THTTPGet::clIndy).toUtf8()).object();
    EXPECT_EQ(echo.value(u"content_type").toString(), u"application/x-www-form-urlencoded");
    // The pairs are decoded and encoded again on this transport: %41 arrives as A, and 臺北 as its
    // UTF-8 bytes in percent form.
    EXPECT_EQ(echo.value(u"body").toString(), u"ban=12345678&name=%E8%87%BA%E5%8C%97&x=A");
    EXPECT_TRUE(r.events.isEmpty());
}

} // namespace
} // namespace kalbrin
