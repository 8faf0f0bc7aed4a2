/*
 * Derives the program's folder, its parent and its grandparent from one path and keeps the set in
 * force in a single static object. setAppPaths assigns into that object, so references obtained
 * earlier from appPaths see the new values.
 */
#include "platform/app_paths.h"

#include <QDir>
#include <QFileInfo>

namespace kalbrin {

namespace {
AppPaths& current()
{
    static AppPaths paths;
    return paths;
}

} // namespace

QString ParentFolder(const QString& dirWithSlash)
{
    QString d = dirWithSlash;
    while (d.size() > 1 && d.endsWith(u'/'))
        d.chop(1);
    // "/a/b/" has become "/a/b" here and gives "/a/"; "/a/" and text without any slash both give
    // "/".
    const qsizetype slash = d.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return d.left(slash + 1);
}

QString IncludeTrailingSlash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

AppPaths AppPaths::fromExecutable(const QString& executablePath)
{
    const QFileInfo info(executablePath);
    AppPaths p = fromProgramDir(info.absolutePath(), info.fileName());
    return p;
}

AppPaths AppPaths::fromProgramDir(const QString& programDir, const QString& executableName)
{
    AppPaths p;
    p.programDir = IncludeTrailingSlash(QDir::cleanPath(QDir(programDir).absolutePath()));
    p.parentDir = ParentFolder(p.programDir);
    p.grandparentDir = ParentFolder(p.parentDir);
    p.executablePath = p.programDir + executableName;
    return p;
}

const AppPaths& appPaths()
{
    return current();
}

void setAppPaths(const AppPaths& paths)
{
    current() = paths;
}

} // namespace kalbrin
