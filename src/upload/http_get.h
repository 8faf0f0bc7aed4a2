#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThread;
class QEventLoop;

namespace kalbrin {

class HttpGetWorker;

// Fetches a web resource by GET, or sends a form-encoded POST, and delivers the reply as text or
// as a file. Two transports: clWinInet runs the request on a worker thread of its own and reports
// through the events (on the main thread); clIndy sends it synchronously and returns the reply.
class THTTPGet {
public:
    enum TConnectionLayer { clWinInet, clIndy };

    THTTPGet();
    // Stops a running request and waits for its worker: no event fires after this.
    ~THTTPGet();
    THTTPGet(const THTTPGet&) = delete;
    THTTPGet& operator=(const THTTPGet&) = delete;

    bool UseProxy = false;
    QString ProxyURL;
    QString ProxyPort;
    QString HTTPPort; // overrides the URL's port when set

    QString AcceptTypes = QStringLiteral("*/*");
    QString Agent = QStringLiteral("HTTPGet");
    bool BinaryData = false; // a reply without Content-Length fails
    QString URL;
    bool UseCache = false;
    QString FileName;
    QString UserName; // answered only over https, or to a loopback host
    QString Password;
    QString PostQuery; // non-empty: a form POST of this text (UTF-8)
    QString Referer;

    bool WaitThread = false; // GetString and GetFile return only when the worker has ended

    // Events, on the main thread. Texts are UTF-8; a failure always carries a message.
    std::function<void(THTTPGet* Sender, qint64 TotalSize, qint64 Readed)> OnProgress;
    std::function<void(THTTPGet* Sender, const QString& FileName, qint64 FileSize)> OnDoneFile;
    std::function<void(THTTPGet* Sender, const QByteArray& Result)> OnDoneString;
    std::function<void(THTTPGet* Sender, const QByteArray& Result)> OnError;

    // clWinInet: starts the worker (nothing when one runs) and returns empty; the reply goes to
    // the events, as text or into FileName. clIndy: the reply text, no event, no file.
    QString GetString(TConnectionLayer aConnectionLayer);
    QString GetFile(TConnectionLayer aConnectionLayer);
    // Asks a running worker to stop; it ends with OnError.
    void Abort();
    bool Running() const;

private:
    QString get(TConnectionLayer layer, bool toFile);
    void start(bool toFile);
    QString getDirect();
    void workerEnded(bool ok, const QByteArray& text, const QString& error, qint64 size, const QString& file);
    void release();

    // Lives on the main thread and receives the worker's signals. A handler may free this
    // component while the relay is inside its call, so the relay is freed later and the
    // flag tells its calls that the component is gone.
    QObject* relay_ = nullptr;
    std::shared_ptr<bool> alive_;
    QThread* thread_ = nullptr;
    HttpGetWorker* worker_ = nullptr;
    bool result_ = false;
    QEventLoop* waitLoop_ = nullptr;
};

} // namespace kalbrin
