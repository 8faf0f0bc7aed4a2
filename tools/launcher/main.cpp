// Leading.exe: the launcher the program hands over to when it is started without "LeadingSuccess".
//
//   Leading.exe LAUNCHER-FILE
//
// Reads the launcher file (TAX.xml) and starts the program it names (SysInfo's ExePath followed by
// ExeName) again with the one argument "LeadingSuccess", without waiting. The name the file gives
// carries the ".exe" of the desktop the launcher was made for; when no such file exists, the same
// name without it is started.
#include "platform/exception.h"
#include "platform/launcher_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "Leading.exe: %s\n", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return fail(QStringLiteral("usage: Leading.exe LAUNCHER-FILE"));
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("無法讀取檔案：%1").arg(args[1]));
    kalbrin::LauncherTarget target;
    try {
        target = kalbrin::ReadLauncherTarget(file.readAll());
    } catch (const kalbrin::Exception& e) {
        return fail(args[1] + QStringLiteral(": ") + e.message());
    }
    const QString& folder = target.folder;
    const QString& name = target.name;
    QString program = folder + name;
    if (!QFileInfo::exists(program) && name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        program.chop(4);
    if (!QFileInfo(program).isExecutable())
        return fail(QStringLiteral("找不到程式：%1").arg(folder + name));
    if (!QProcess::startDetached(program, {QStringLiteral("LeadingSuccess")}, folder))
        return fail(QStringLiteral("無法啟動程式：%1").arg(program));
    return 0;
}
