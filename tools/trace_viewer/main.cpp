// Trace viewer stand-in. Its "window" is a local socket server named after its window class; each
// copy-data message (dwData and cbData as 32-bit little-endian words, then cbData bytes of UTF-16LE
// text ending in a zero) is written as one JSON line and answered with the word 1.
//
// Usage: kalbrin_trace_viewer [class [output]]. Started without arguments, as the program starts it,
// the class is the executable's file name without extension and the output is the executable's
// path + ".txt"; the process id goes to the executable's path + ".pid". It quits after a minute
// without messages.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr int kIdleMs = 60000;

void handle(QLocalSocket* socket, QFile& output, QTimer& idle)
{
    for (;;) {
        if (socket->bytesAvailable() < 8)
            return;
        const QByteArray head = socket->peek(8);
        const quint32 dwData = qFromLittleEndian<quint32>(head.constData());
        const quint32 cbData = qFromLittleEndian<quint32>(head.constData() + 4);
        if (socket->bytesAvailable() < 8 + qint64(cbData))
            return;
        socket->read(8);
        const QByteArray data = socket->read(cbData);
        QString text;
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            text += QChar(qFromLittleEndian<quint16>(data.constData() + i));
        const bool terminated = text.endsWith(QChar(u'\0'));
        if (terminated)
            text.chop(1);
        QJsonObject line{{QStringLiteral("dwData"), qint64(dwData)},
                         {QStringLiteral("cbData"), qint64(cbData)},
                         {QStringLiteral("terminated"), terminated},
                         {QStringLiteral("text"), text}};
        output.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        output.flush();
        QByteArray answer(4, '\0');
        qToLittleEndian<quint32>(1, answer.data());
        socket->write(answer);
        socket->flush();
        idle.start();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString self = QCoreApplication::applicationFilePath();
    const QString windowClass = args.value(0, QFileInfo(self).completeBaseName());
    const QString outputPath = args.value(1, self + QStringLiteral(".txt"));

    QFile pid(self + QStringLiteral(".pid"));
    if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
        pid.write(QByteArray::number(QCoreApplication::applicationPid()));
    pid.close();

    QFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(outputPath));
        return 1;
    }
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(kIdleMs);
    QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
    idle.start();

    QLocalServer server;
    QLocalServer::removeServer(windowClass);
    if (!server.listen(windowClass)) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(windowClass));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [socket, &output, &idle] { handle(socket, output, idle); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            handle(socket, output, idle);
        }
    });
    return app.exec();
}
