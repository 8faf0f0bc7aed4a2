/*
 * Tests a server with a GET request and posts a file with its form fields as multipart data,
 * reporting through callbacks instead of return values. InitParamData must supply the addresses,
 * file and fields before CheckConnectURL or DoUpload runs. Both requests are sent and awaited on
 * the calling thread, while the upload's watchdog ticks on a thread of its own. The two threads
 * meet in running_, guarded by watchdogLock_, and the watchdog never touches the reply directly
 * but queues an abort to the reply's thread.
 */
#include "upload/file_upload.h"

#include "upload/filing_requests.h"
#include "upload/http_proxy.h"
#include "upload/http_transport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <limits>

namespace kalbrin {

namespace {

// Both values are milliseconds: three minutes for the upload's watchdog and thirty seconds for the
// connection check, used when the caller has set no time of its own.
constexpr int DefaultWatchdogMs = 180000;
constexpr int DefaultCheckTimeOutMs = 30000;

const QString checkFailedText = QStringLiteral("連線失敗，請確認網路連線是否正常!");
const QString checkErrorText = QStringLiteral("網路連線失敗，請確認您的網路設定，是否設有防火牆且有開啟TCP Port "
                                              "443或被防毒軟體阻擋，或洽貴單位資訊人員！");
const QString fileErrorText = QStringLiteral("上傳失敗，讀取檔案發生錯誤，請確認檔案是否正確!");
const QString closedText = QStringLiteral("上傳失敗，連線已中斷，請確認網路連線狀況!");
const QString uploadFailedText = QStringLiteral("上傳失敗!");

// A name inside a quoted header parameter: quotes and line breaks cannot end it.
QByteArray quotedParameter(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The percent sign itself is not escaped: a"b.txt is sent as "a%22b.txt", while a name already
    // containing %22 goes out unchanged.
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

QHttpPart formField(const QString& name, const QString& value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=" + quotedParameter(name));
    part.setBody(value.toUtf8());
    return part;
}

QString lineName(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

// The value a name-and-value list gives for a name: that of its first line with the name.
QString listValue(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

QNetworkRequest secureRequest(const QString& url, int transferTimeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(SecureTlsConfiguration());
    // Redirects are followed, but not from https to http. A transfer timeout of 0, as the upload
    // passes, turns off Qt's own limit and leaves the time to the watchdog, if that is enabled.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

QString replyText(QNetworkReply& reply)
{
    return DecodeReplyBody(reply.readAll(), reply.header(QNetworkRequest::ContentTypeHeader).toByteArray());
}

} // namespace

struct TThreadTimer::Impl {
    QThread thread;
    // A plain pointer, because the timer must be deleted on the thread it was moved to; the
    // destructor sees to that.
    QTimer* timer = nullptr;
};

TThreadTimer::TThreadTimer() : d_(std::make_unique<Impl>())
{
    d_->timer = new QTimer;
    d_->timer->moveToThread(&d_->thread);
    // The direct connection runs OnTimer on the timer's thread, not on the one that created this
    // object, so the handler must guard whatever it shares.
    QObject::connect(
        d_->timer, &QTimer::timeout, d_->timer,
        [this] {
            if (OnTimer)
                OnTimer();
        },
        Qt::DirectConnection);
}

TThreadTimer::~TThreadTimer()
{
    QTimer* timer = d_->timer;
    if (!d_->thread.isRunning()) {
        delete timer; // never started: no thread holds it
        return;
    }
    // The timer is deleted on its own thread while the event loop there still runs. After quit()
    // nothing would take the queued call, and the blocking wait would not end.
    QMetaObject::invokeMethod(
        timer, [timer] { delete timer; }, Qt::BlockingQueuedConnection);
    d_->thread.quit();
    d_->thread.wait();
}

void TThreadTimer::Start(int intervalMs)
{
    // The thread starts with the first Start, so the handler set before it is in place before
    // the thread that calls it exists.
    if (!d_->thread.isRunning())
        d_->thread.start();
    // A QTimer can only be started from its own thread, so the call is queued there and waited
    // for. Calling Start, Stop or the destructor from inside OnTimer would deadlock, the thread
    // waiting for itself.
    QTimer* timer = d_->timer;
    QMetaObject::invokeMethod(
        timer, [timer, intervalMs] { timer->start(intervalMs); }, Qt::BlockingQueuedConnection);
}

void TThreadTimer::Stop()
{
    if (!d_->thread.isRunning())
        return; // never started
    // Runs on the timer's thread after any handler that is running there: none follows it.
    QTimer* timer = d_->timer;
    QMetaObject::invokeMethod(
        timer, [timer] { timer->stop(); }, Qt::BlockingQueuedConnection);
}

// Random gives 0 to 2147483646, since bounded() excludes its limit.
TFileUpload::TFileUpload() : Random([] { return QRandomGenerator::global()->bounded(2147483647u); }) {}

TFileUpload::~TFileUpload() = default;

void TFileUpload::SetTimeOut(int iiTestTimeOut, bool ibUploadTimeOutOpen, int iiUploadTimeOut)
{
    ClientTestTimeOut = iiTestTimeOut;
    ClientUploadTimeOutOpen = ibUploadTimeOutOpen;
    ClientUploadTimeOut = iiUploadTimeOut;
    // A time of 0 leaves the earlier interval in place until the next InitParamData puts the
    // default back.
    if (iiUploadTimeOut > 0)
        TimerInterval = iiUploadTimeOut;
}

void TFileUpload::InitParamData(const QStringList& islParamLists, const QString& isCheckURL, const QString& isUploadURL,
                                const QString& isUploadFile, bool ibUseProxy, const QString& isProxyServer,
                                int iiProxyPort, const QString& isSeal)
{
    ParamLists = islParamLists;
    CheckURL = isCheckURL;
    UploadURL = isUploadURL;
    UploadFile = isUploadFile;
    reply_.clear();
    isConnect_ = false;
    seal_ = isSeal;
    useProxy_ = ibUseProxy;
    proxyServer_ = isProxyServer;
    proxyPort_ = iiProxyPort;
    if (ClientUploadTimeOut == 0)
        TimerInterval = DefaultWatchdogMs;
}

void TFileUpload::error(const QString& message)
{
    if (OnError)
        OnError(this, message.toUtf8());
}

void TFileUpload::CheckConnectURL()
{
    isConnect_ = false;
    reply_.clear();
    // The manager is the parent of its replies, so it is declared before the pointer that owns the
    // reply. The reply is then destroyed first and not deleted a second time by the manager.
    QNetworkAccessManager client;
    SetProxyInfo(client, CheckURL);
    std::unique_ptr<QNetworkReply> reply(
        client.get(secureRequest(CheckURL, ClientTestTimeOut > 0 ? ClientTestTimeOut : DefaultCheckTimeOutMs)));
    WaitForReply(reply.get());
    if (reply->error() != QNetworkReply::NoError) {
        if (OnError) {
            // Pending events, user input excepted, are handled before the error handler runs. The
            // flag is set again afterwards because code run in between may have changed it.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            isConnect_ = false;
            error(checkErrorText + reply->errorString());
        }
        return;
    }
    reply_ = replyText(*reply);
    // An empty answer is not reported: isConnect_ stays false and OnError is not called for it.
    if (reply_.isEmpty())
        return;
    // Case matters, and the text must contain "VERSION DATE": an answer holding only "VERSION 1"
    // counts as a failed connection.
    if (reply_.contains(u"VERSION") && reply_.contains(u"VERSION DATE"))
        isConnect_ = true;
    else
        error(checkFailedText);
}

void TFileUpload::DoUpload()
{
    // Without parameters nothing is sent and neither callback is called.
    if (ParamLists.isEmpty())
        return;
    auto file = std::make_unique<QFile>(UploadFile);
    if (!file->open(QIODevice::ReadOnly)) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        error(fileErrorText + file->errorString());
        return;
    }
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    // Each line becomes one field, but its value is looked up by name without regard to case, so
    // the first match wins: "A=1" and "a=2" are sent as A=1 and a=1. A line without an equals sign
    // is its own name, and its value is empty unless another line supplies one.
    for (const QString& line : std::as_const(ParamLists)) {
        const QString name = lineName(line);
        body->append(formField(name, listValue(ParamLists, name)));
    }
    if (!seal_.isEmpty())
        body->append(formField(QStringLiteral("seal"), seal_));
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"uploadFile\"; filename=" +
                                                     quotedParameter(QFileInfo(UploadFile).fileName()));
    filePart.setRawHeader("Content-Type", "file");
    // The part does not own the file, which is read while the request runs. The file therefore
    // becomes a child of the body, and the body later a child of the reply, so both live as long
    // as the reply.
    filePart.setBodyDevice(file.get());
    file.release()->setParent(body.get());
    body->append(filePart);

    // The spread is drawn from the base interval each time, so repeated uploads do not drift.
    const quint32 first = Random();
    const quint32 second = Random();
    TThreadTimer watchdog;
    watchdog.OnTimer = [this] { OnTimeOut(); };

    reply_.clear();
    QNetworkAccessManager client;
    SetProxyInfo(client, UploadURL);
    std::unique_ptr<QNetworkReply> reply(client.post(secureRequest(UploadURL, 0), body.get()));
    body.release()->setParent(reply.get());
    {
        // Set before the watchdog starts, so that its first tick already finds the reply.
        std::lock_guard lock(watchdogLock_);
        running_ = reply.get();
    }
    if (ClientUploadTimeOutOpen)
        watchdog.Start(SpreadInterval(TimerInterval, first, second));
    WaitForReply(reply.get());
    // Waits for the timer's thread, so it must run without watchdogLock_ held: OnTimeOut may be
    // waiting there for that lock. After it no tick follows, and running_ can be cleared before
    // the reply is destroyed.
    watchdog.Stop();
    {
        std::lock_guard lock(watchdogLock_);
        running_ = nullptr;
    }
    if (reply->error() != QNetworkReply::NoError) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const QNetworkReply::NetworkError code = reply->error();
        // An abort ends the reply with OperationCanceledError, so an upload cut by the watchdog is
        // reported like one the server closed.
        const bool closed =
            code == QNetworkReply::RemoteHostClosedError || code == QNetworkReply::OperationCanceledError;
        error((closed ? closedText : uploadFailedText) + reply->errorString());
        return;
    }
    reply_ = replyText(*reply);
    if (OnDoneString)
        OnDoneString(this, reply_.toUtf8());
}

void TFileUpload::OnTimeOut()
{
    // Held until the abort is queued, so DoUpload cannot clear running_ and destroy the reply in
    // between. The timer repeats until Stop, so this can run more than once per upload.
    std::lock_guard lock(watchdogLock_);
    if (!running_)
        return;
    // The reply belongs to the waiting thread: it is cut there, and only while it still lives.
    auto* reply = static_cast<QNetworkReply*>(running_);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
}

void TFileUpload::SetProxyInfo(QNetworkAccessManager& client, const QString& url)
{
    if (useProxy_) {
        // The port is clamped before it is narrowed to 16 bits: 70000 becomes 65535 and -1 becomes
        // 0.
        client.setProxy(NamedProxy(proxyServer_, quint16(qBound(0, proxyPort_, 65535))));
        return;
    }
    TProxyInfo info;
    const int code = GetProxyForURL(url, info);
    if (code != 0) {
        // A failed lookup is reported but does not end the run: the request goes out without a
        // proxy, so OnError may be called for an upload that then succeeds.
        error(ProxyLookupErrorText(code));
        client.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    client.setProxy(ProxyFromInfo(QUrl(url), info));
}

int TFileUpload::SpreadInterval(int base, quint32 first, quint32 second)
{
    // The shift is 0 to 14 whole seconds, and first decides its direction. With base 180000 and
    // second 20, the shift is 20 % 15 = 5 seconds: an odd first gives 185000, an even one 175000.
    // A base of 10000 less 14 seconds would be negative and is raised to 1; the 64-bit sum keeps a
    // large base from overflowing.
    const qint64 delta = qint64(second % 15) * 1000;
    const qint64 spread = first % 2 == 0 ? qint64(base) - delta : qint64(base) + delta;
    return int(qBound<qint64>(1, spread, qint64(std::numeric_limits<int>::max())));
}

QString TFileUpload::ProxyLookupErrorText(int code)
{
    switch (code) {
    case 12166:
        return QStringLiteral("取得proxy資訊失敗! (12166)Error in proxy auto-config script code");
    case 12167:
        return QStringLiteral("取得proxy資訊失敗! (12167)Unable to download proxy auto-config script");
    case 12180:
        return QStringLiteral("取得proxy資訊失敗! (12180)WPAD detection failed");
    // Other codes appear as the bare number, so 5 gives "取得proxy資訊失敗! 5".
    default:
        return QStringLiteral("取得proxy資訊失敗! ") + QString::number(code);
    }
}

} // namespace kalbrin
