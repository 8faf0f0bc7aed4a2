#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;
class QObject;

namespace kalbrin {

// A timer that runs on a thread of its own: OnTimer is called there, again after every interval,
// until Stop. After Stop returns it no longer fires. OnTimer is set before the first Start, which
// starts the thread.
class TThreadTimer {
public:
    TThreadTimer();
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    std::function<void()> OnTimer;
    void Start(int intervalMs);
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Tests whether the filing server answers (a GET of the check address, whose reply must name a
// version and a version date), and uploads one file as a multipart form, with a watchdog that
// cuts the connection when the upload takes too long. Each check and upload runs synchronously
// with a client of its own.
class TFileUpload {
public:
    TFileUpload();
    ~TFileUpload();
    TFileUpload(const TFileUpload&) = delete;
    TFileUpload& operator=(const TFileUpload&) = delete;

    QStringList ParamLists; // name=value lines: the form fields
    QString CheckURL;
    QString UploadURL;
    QString UploadFile;

    // Texts are UTF-8.
    std::function<void(TFileUpload* Sender, const QByteArray& Result)> OnError;
    std::function<void(TFileUpload* Sender, const QByteArray& Result)> OnDoneString;

    int TimerInterval = 180000;          // the watchdog's base interval, in milliseconds
    int ClientTestTimeOut = 0;           // the check's read time-out in milliseconds; 0: 30 s
    bool ClientUploadTimeOutOpen = true; // whether the watchdog runs
    int ClientUploadTimeOut = 0;         // when set, the watchdog's base interval

    // Draws a number below 2^31 - 1 for the watchdog's spread; tests fix it.
    std::function<quint32()> Random;

    bool IsConnect() const { return isConnect_; }
    // The reply text of the last request.
    const QString& ReplyText() const { return reply_; }

    void SetTimeOut(int iiTestTimeOut, bool ibUploadTimeOutOpen, int iiUploadTimeOut);
    // Prepares the next check or upload; the list is copied.
    void InitParamData(const QStringList& islParamLists, const QString& isCheckURL, const QString& isUploadURL,
                       const QString& isUploadFile, bool ibUseProxy, const QString& isProxyServer, int iiProxyPort,
                       const QString& isSeal);
    // IsConnect tells the result; failures go to OnError.
    void CheckConnectURL();
    // The reply goes to OnDoneString, failures to OnError. Nothing is sent without form fields.
    void DoUpload();
    // The watchdog's handler: cuts the running upload's connection.
    void OnTimeOut();
    // Gives the client the proxy for the URL: the stored one with UseProxy, else the looked-up one.
    void SetProxyInfo(QNetworkAccessManager& client, const QString& url);

    // The watchdog's interval: base minus (first even) or plus (first odd) second % 15 seconds,
    // never below 1 ms.
    static int SpreadInterval(int base, quint32 first, quint32 second);
    // The message for a failed proxy lookup.
    static QString ProxyLookupErrorText(int code);

private:
    void error(const QString& message);

    bool isConnect_ = false;
    QString reply_;
    QString seal_;
    bool useProxy_ = false;
    QString proxyServer_;
    int proxyPort_ = 0;

    // The running upload's guard on the main thread; the watchdog reaches the upload only
    // through it, under the lock.
    std::mutex watchdogLock_;
    QObject* running_ = nullptr;
};

} // namespace kalbrin
