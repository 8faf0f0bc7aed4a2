#pragma once

// A loopback HTTP or HTTPS server (tests/fixtures/http_loopback_server.py) for the HTTP
// components' tests, started by the test that needs it and stopped with it, and the test CA that
// its certificate comes from.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace kalbrin::test {

inline QString loopbackServerScript()
{
    return QStringLiteral(KALBRIN_TEST_FIXTURES_DIR "/http_loopback_server.py");
}

// The test CA and the server's certificate, made once per test program.
inline const QTemporaryDir& loopbackCa()
{
    static QTemporaryDir dir = [] {
        QTemporaryDir d;
        QProcess make;
        make.start(QStringLiteral("python3"), {loopbackServerScript(), QStringLiteral("--make-ca"), d.path()});
        make.waitForFinished(60000);
        return d;
    }();
    return dir;
}

// Trusts the test CA alone while it lives.
class TrustLoopbackCa {
public:
    TrustLoopbackCa() : previous_(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration tls = previous_;
        tls.setCaCertificates(QSslCertificate::fromPath(loopbackCa().filePath(QStringLiteral("ca.pem"))));
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    ~TrustLoopbackCa() { QSslConfiguration::setDefaultConfiguration(previous_); }

private:
    QSslConfiguration previous_;
};

class LoopbackServer {
public:
    explicit LoopbackServer(bool tls, quint16 plainPort = 0) : tls_(tls)
    {
        QStringList args{loopbackServerScript()};
        if (tls)
            args << QStringLiteral("--tls") << loopbackCa().filePath(QStringLiteral("server.pem"))
                 << loopbackCa().filePath(QStringLiteral("server.key"));
        if (plainPort)
            args << QStringLiteral("--plain-port") << QString::number(plainPort);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"), args);
        const QDeadlineTimer deadline(20000);
        while (!process_.canReadLine() && !deadline.hasExpired())
            process_.waitForReadyRead(100);
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("PORT "))
            port_ = quint16(line.mid(5).toUInt());
        EXPECT_NE(port_, 0) << "the loopback server did not start";
    }
    ~LoopbackServer()
    {
        process_.closeWriteChannel(); // the server ends when its input closes
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    quint16 port() const { return port_; }
    QString url(const QString& path) const
    {
        return (tls_ ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
               QString::number(port_) + path;
    }

private:
    bool tls_;
    QProcess process_;
    quint16 port_ = 0;
};

// A loopback port on which nothing listens.
inline quint16 closedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Handles events until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 20000)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

} // namespace kalbrin::test
