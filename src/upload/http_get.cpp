#include "upload/http_get.h"

#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "platform/replacing_file.h"
#include "platform/secure_wipe.h"
#include "services/message_boxes.h"
#include "upload/filing_requests.h"
#include "upload/http_proxy.h"
#include "upload/http_transport.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <atomic>

namespace kalbrin {

namespace {

// Blocks of the body as the worker reads them.
constexpr qint64 BlockBytes = 2562;

// Every setting of one request, copied when the request starts.
struct HttpGetRequest {
    bool useProxy = false;
    QString proxyURL, proxyPort, httpPort, acceptTypes, agent;
    bool binaryData = false;
    QString url;
    bool useCache = false;
    QString fileName, userName, password, postQuery, referer;
    bool toFile = false;

    HttpGetRequest() = default;
    // Move-only, so that a request is handed on rather than duplicated, and its password is wiped
    // with the record that holds it last.
    HttpGetRequest(const HttpGetRequest&) = delete;
    HttpGetRequest& operator=(const HttpGetRequest&) = delete;
    HttpGetRequest(HttpGetRequest&& other) noexcept = default;
    ~HttpGetRequest() { WipeText(password); }
};

QString canceledText()
{
    return NoHostAnswerText(QStringLiteral("Operation canceled"));
}

// The request's address: http or https with a host; an empty path asks for "/", and HTTPPort
// replaces the port. Credentials written into the address are never sent.
bool requestUrl(const HttpGetRequest& r, QUrl& url, QString& error)
{
    url = QUrl(DelphiTrim(r.url));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        error = NoHostAnswerText();
        return false;
    }
    url.setUserInfo(QString());
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    const QString port = DelphiTrim(r.httpPort);
    if (!port.isEmpty()) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number < 1 || number > 65535) {
            error = NoHostAnswerText();
            return false;
        }
        url.setPort(int(number));
    }
    return true;
}

bool isLoopback(const QUrl& url)
{
    const QHostAddress address(url.host());
    return url.host().compare(u"localhost", Qt::CaseInsensitive) == 0 || (!address.isNull() && address.isLoopback());
}

// Proxy and login of the client. The login is answered once, and only where it cannot be read
// on the way: over TLS, or to this machine.
void configureClient(QNetworkAccessManager& client, const HttpGetRequest& r, const QUrl& url)
{
    if (r.useProxy)
        client.setProxy(NamedProxy(DelphiTrim(r.proxyURL), quint16(DelphiTrim(r.proxyPort).toUInt())));
    else
        client.setProxy(EnvironmentProxyFor(url));
    client.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const bool mayAnswer = !r.userName.isEmpty() && (url.scheme().toLower() == u"https" || isLoopback(url));
    if (!mayAnswer)
        return;
    // Shared because the handler outlives this function. The handler also refers to r, so the
    // request must stay in place while the client can ask: the worker keeps it as a member, and
    // getDirect declares it before the client.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(&client, &QNetworkAccessManager::authenticationRequired, &client,
                     [&r, answered](QNetworkReply*, QAuthenticator* login) {
                         // The signal comes again when the server rejects the login. Leaving the
                         // second one unanswered ends the request with an error instead of
                         // offering the same password forever.
                         if (*answered)
                             return;
                         *answered = true;
                         login->setUser(r.userName);
                         login->setPassword(r.password);
                     });
}

// formFields: the query's pairs go as form fields, as the filing requests post them; else the
// query text is the body as it is.
QNetworkReply* send(QNetworkAccessManager& client, const HttpGetRequest& r, const QUrl& url, bool formFields)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(SecureTlsConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!r.agent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, r.agent);
    request.setRawHeader("Accept", r.acceptTypes.toUtf8());
    if (!r.referer.isEmpty())
        request.setRawHeader("Referer", r.referer.toUtf8());
    // The body as the server sends it, so its size can be held against Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    if (!r.useCache) {
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setRawHeader("Cache-Control", "no-cache");
        request.setRawHeader("Pragma", "no-cache");
    }
    if (r.postQuery.isEmpty())
        return client.get(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // For the query "a=1" the form-field way sends "a=1&=", with the empty last pair, and the
    // other way sends "a=1".
    return client.post(request, formFields ? FormBodyOfQuery(r.postQuery) : r.postQuery.toUtf8());
}

} // namespace

// Runs one request on its own thread; its signals reach the component through queued connections.
class HttpGetWorker : public QObject {
    Q_OBJECT
public:
    explicit HttpGetWorker(HttpGetRequest request) : r_(std::move(request)) {}

    // Atomic because the component's thread sets it while the worker reads it. It reaches a worker
    // that is busy in its read loop, where a queued abort() call would have to wait.
    std::atomic<bool> stopRequested{false};

public Q_SLOTS:
    // Runs on the worker's thread, so the client and the reply belong to that thread. It returns
    // once the request is sent, and the thread's event loop then drives readBlocks and finish.
    void run()
    {
        QUrl url;
        QString error;
        if (!requestUrl(r_, url, error))
            return fail(error);
        if (stopRequested)
            return fail(canceledText());
        client_ = new QNetworkAccessManager(this);
        configureClient(*client_, r_, url);
        reply_ = send(*client_, r_, url, false);
        connect(reply_, &QNetworkReply::readyRead, this, &HttpGetWorker::readBlocks);
        connect(reply_, &QNetworkReply::finished, this, &HttpGetWorker::finish);
    }

    void abort()
    {
        // Aborting the reply emits finished, so the failure is reported through finish(). After
        // the end has been reported this does nothing.
        if (reply_ && !done_)
            reply_->abort();
        else if (!done_)
            fail(canceledText());
    }

Q_SIGNALS:
    void progress(qint64 total, qint64 readed);
    void ended(bool ok, const QByteArray& text, const QString& error, qint64 size, const QString& file);

private:
    // The status and Content-Length, once, before the body. False when the request failed.
    bool checkHeader()
    {
        headerDone_ = true;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            fail(NoHostAnswerText(reply_->errorString()));
            return false;
        }
        if (status.toInt() != 200) {
            fail(HttpStatusErrorText(status.toInt()));
            return false;
        }
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        lengthKnown_ = length.isValid();
        if (!lengthKnown_ && r_.binaryData) {
            fail(NoHostAnswerText());
            return false;
        }
        expected_ = lengthKnown_ ? length.toLongLong() : 0;
        if (r_.toFile) {
            // Written beside the target and put in place only when the whole body came.
            try {
                file_ = std::make_unique<ReplacingFile>(r_.fileName);
            } catch (const FileWriteError& e) {
                fail(NoHostAnswerText(e.reason()));
                return false;
            }
        }
        return true;
    }

    void readBlocks()
    {
        // A reply that failed (an error status among them) is told when it has finished.
        if (done_ || reply_->error() != QNetworkReply::NoError || (!headerDone_ && !checkHeader()))
            return;
        while (reply_->bytesAvailable() > 0) {
            const QByteArray block = reply_->read(BlockBytes);
            if (block.isEmpty())
                break;
            if (file_) {
                try {
                    file_->write(block);
                } catch (const FileWriteError& e) {
                    return fail(NoHostAnswerText(e.reason()));
                }
            } else {
                text_.append(block);
            }
            readed_ += block.size();
            Q_EMIT progress(expected_, readed_);
            if (stopRequested) {
                reply_->abort();
                return;
            }
        }
    }

    void finish()
    {
        if (done_)
            return;
        if (!headerDone_ && !checkHeader())
            return;
        readBlocks();
        if (done_)
            return;
        if (reply_->error() != QNetworkReply::NoError)
            return fail(NoHostAnswerText(reply_->errorString()));
        if (file_) {
            if (!lengthKnown_ || readed_ != expected_)
                return fail(NoHostAnswerText());
            try {
                file_->commit();
            } catch (const FileWriteError& e) {
                return fail(NoHostAnswerText(e.reason()));
            }
            file_.reset();
            done_ = true;
            Q_EMIT ended(true, {}, {}, expected_, r_.fileName);
            return;
        }
        if (readed_ == 0)
            return fail(NoHostAnswerText());
        done_ = true;
        Q_EMIT ended(true,
                     DecodeReplyBody(text_, reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray()).toUtf8(),
                     {}, readed_, {});
    }

    void fail(const QString& message)
    {
        if (done_)
            return;
        done_ = true;
        file_.reset(); // the new file goes, the target stays as it was
        // A reply still running is left alone: the worker ends now, and its client with it.
        if (reply_)
            reply_->disconnect(this);
        Q_EMIT ended(false, {}, message, 0, {});
    }

    HttpGetRequest r_;
    QNetworkAccessManager* client_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<ReplacingFile> file_;
    QByteArray text_;
    qint64 expected_ = 0;
    qint64 readed_ = 0;
    bool lengthKnown_ = false;
    bool headerDone_ = false;
    bool done_ = false;
};

THTTPGet::THTTPGet() : relay_(new QObject), alive_(std::make_shared<bool>(true)) {}

THTTPGet::~THTTPGet()
{
    // Nothing the worker still sends reaches this component.
    *alive_ = false;
    // Deleted later rather than now, because this destructor may run inside a handler that the
    // relay is still calling.
    relay_->deleteLater();
    // Lets a waiting get() return. It touches no member after its loop, so it can do so although
    // the component is gone.
    if (waitLoop_)
        waitLoop_->quit();
    if (worker_) {
        worker_->stopRequested = true;
        QMetaObject::invokeMethod(worker_, &HttpGetWorker::abort, Qt::QueuedConnection);
    }
    release();
}

QString THTTPGet::GetString(TConnectionLayer aConnectionLayer)
{
    return get(aConnectionLayer, false);
}

QString THTTPGet::GetFile(TConnectionLayer aConnectionLayer)
{
    return get(aConnectionLayer, true);
}

bool THTTPGet::Running() const
{
    // True from start() until release(), so it is already false inside the final events.
    return thread_ != nullptr;
}

void THTTPGet::Abort()
{
    if (!worker_)
        return;
    // The flag stops a worker that is reading blocks, and the queued call stops one that is
    // waiting for the network. The call is queued because the reply may be used on its own thread
    // alone.
    worker_->stopRequested = true;
    QMetaObject::invokeMethod(worker_, &HttpGetWorker::abort, Qt::QueuedConnection);
    result_ = false;
}

QString THTTPGet::get(TConnectionLayer layer, bool toFile)
{
    if (layer == clIndy)
        return getDirect();
    if (thread_)
        return {};
    start(toFile);
    if (WaitThread) {
        QEventLoop loop;
        // The worker's end is queued to the relay's thread, so with the component used on that
        // thread it is delivered inside exec() and cannot be missed, however fast the worker is.
        waitLoop_ = &loop;
        // workerEnded quits the loop and forgets it; this object may be gone after exec.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return {};
}

namespace {

HttpGetRequest captureRequest(const THTTPGet& g, bool toFile)
{
    HttpGetRequest r;
    r.useProxy = g.UseProxy;
    r.proxyURL = g.ProxyURL;
    r.proxyPort = g.ProxyPort;
    r.httpPort = g.HTTPPort;
    r.acceptTypes = g.AcceptTypes;
    r.agent = g.Agent;
    r.binaryData = g.BinaryData;
    r.url = g.URL;
    r.useCache = g.UseCache;
    r.fileName = g.FileName;
    r.userName = g.UserName;
    r.password = g.Password;
    r.postQuery = g.PostQuery;
    r.referer = g.Referer;
    r.toFile = toFile;
    return r;
}

} // namespace

void THTTPGet::start(bool toFile)
{
    thread_ = new QThread;
    // Created without a parent, since an object that has one cannot be moved to another thread.
    worker_ = new HttpGetWorker(captureRequest(*this, toFile));
    worker_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::started, worker_, &HttpGetWorker::run);
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The relay as context makes the handler run on the relay's thread. The flag is captured by
    // value, so it can still be read after the component is gone, and it must be tested before any
    // member is used.
    QObject::connect(worker_, &HttpGetWorker::progress, relay_, [this, alive = alive_](qint64 total, qint64 readed) {
        if (*alive && OnProgress)
            OnProgress(this, total, readed);
    });
    QObject::connect(worker_, &HttpGetWorker::ended, relay_,
                     [this, alive = alive_](bool ok, const QByteArray& text, const QString& error, qint64 size,
                                            const QString& file) {
                         if (*alive)
                             workerEnded(ok, text, error, size, file);
                     });
    // Started last, when the connections are in place; otherwise the started signal could pass
    // before run() is connected.
    thread_->start();
}

void THTTPGet::workerEnded(bool ok, const QByteArray& text, const QString& error, qint64 size, const QString& file)
{
    // Read before release() clears worker_. A stop that comes after the worker succeeded still
    // counts as cancelled: the error text is then empty, and the cancel message is sent instead.
    result_ = ok && !(worker_ && worker_->stopRequested);
    const bool toFile = !file.isEmpty();
    release();
    if (waitLoop_) {
        waitLoop_->quit();
        waitLoop_ = nullptr;
    }
    // The event comes last: its handler may free this component.
    if (result_ && toFile) {
        if (OnDoneFile)
            OnDoneFile(this, file, size);
    } else if (result_) {
        if (OnDoneString)
            OnDoneString(this, text);
    } else if (OnError) {
        OnError(this, (error.isEmpty() ? canceledText() : error).toUtf8());
    }
}

void THTTPGet::release()
{
    if (!thread_)
        return;
    // The wait must come before the delete, as destroying a running QThread ends the program. The
    // worker is not deleted here, since the thread's finished signal does that. Without a thread
    // the function does nothing, so calling it twice is harmless.
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    worker_ = nullptr;
}

QString THTTPGet::getDirect()
{
    HttpGetRequest r = captureRequest(*this, false);
    QUrl url;
    QString error;
    if (!requestUrl(r, url, error)) {
        ShowError(error);
        return {};
    }
    QNetworkAccessManager client;
    configureClient(client, r, url);
    std::unique_ptr<QNetworkReply> reply(send(client, r, url, true));
    WaitForReply(reply.get());
    // Read before the error test, so the body of an error answer is still returned after the
    // message is shown. The worker's checks for status 200, length and empty text do not apply on
    // this route.
    const QString text =
        DecodeReplyBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (reply->error() != QNetworkReply::NoError)
        ShowError(reply->errorString());
    return text;
}

} // namespace kalbrin

#include "http_get.moc"
