#pragma once

// A trace viewer inside the test process: while it lives, the trace's viewer class names a local
// socket that a thread of its own serves, noting every text sent. Tests that check what traces
// carry turn DebugMode on for themselves; the viewer settings are put back afterwards.

#include "services/startup_settings.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QtEndian>

#include <atomic>
#include <mutex>
#include <thread>

namespace kalbrin::test {

class TraceCapture {
public:
    TraceCapture()
        : name_(QStringLiteral("trace-capture-%1-%2").arg(QCoreApplication::applicationPid()).arg(quintptr(this))),
          savedClass_(DebugViewerClass), savedPath_(DebugViewerPath), savedLevel_(DebugLevel)
    {
        thread_ = std::thread([this] {
            QLocalServer server;
            QLocalServer::removeServer(name_);
            server.listen(name_);
            ready_ = true;
            while (!stop_) {
                if (!server.waitForNewConnection(20))
                    continue;
                while (QLocalSocket* socket = server.nextPendingConnection()) {
                    serve(*socket);
                    delete socket;
                }
            }
        });
        while (!ready_)
            std::this_thread::yield();
        DebugViewerClass = name_;
        DebugViewerPath.clear();
        DebugLevel = 0;
    }
    ~TraceCapture()
    {
        stop_ = true;
        thread_.join();
        DebugViewerClass = savedClass_;
        DebugViewerPath = savedPath_;
        DebugLevel = savedLevel_;
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Each text as sent: the caller's name line, CR LF, the trace text.
    QStringList texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    // Every line of every text.
    QStringList lines() const
    {
        QStringList out;
        for (const QString& text : texts())
            out += text.split(QStringLiteral("\r\n"));
        return out;
    }

private:
    void serve(QLocalSocket& socket)
    {
        // A probe connects and goes; a sender writes one message and waits for the answer.
        QByteArray data;
        while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(500))
                break;
            data += socket.readAll();
            if (data.size() < 8)
                continue;
            const quint32 size = qFromLittleEndian<quint32>(data.constData() + 4);
            if (quint32(data.size()) < 8 + size)
                continue;
            QString text;
            for (quint32 i = 0; i + 3 < size; i += 2) // the terminating zero is left out
                text += QChar(qFromLittleEndian<quint16>(data.constData() + 8 + i));
            {
                std::lock_guard lock(mutex_);
                texts_ << text;
            }
            QByteArray answer(4, '\0');
            qToLittleEndian<quint32>(1, answer.data());
            socket.write(answer);
            socket.waitForBytesWritten(500);
            break;
        }
    }

    QString name_;
    QString savedClass_;
    QString savedPath_;
    int savedLevel_;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QStringList texts_;
};

} // namespace kalbrin::test
