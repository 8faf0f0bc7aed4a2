#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <stdexcept>
#include <unistd.h>

namespace kalbrin::test {

namespace {
constexpr const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};
} // namespace

ProxyEnvironment::ProxyEnvironment()
{
    for (const char* name : kProxyVariables) {
        saved_ << qgetenv(name);
        qunsetenv(name);
    }
}

ProxyEnvironment::~ProxyEnvironment()
{
    for (int i = 0; i < saved_.size(); ++i) {
        if (saved_[i].isEmpty())
            qunsetenv(kProxyVariables[i]);
        else
            qputenv(kProxyVariables[i], saved_[i]);
    }
}

QString dataPath(const QString& relative)
{
    return QStringLiteral(KALBRIN_TEST_DATA_DIR "/") + relative;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

ProgramTree::ProgramTree() : previous_(appPaths())
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    const QString program = dir_.path() + QStringLiteral("/Kalbrin/Qel/A01");
    QDir().mkpath(program + QStringLiteral("/Temp"));
    for (const char* sub : {"Temp", "Log", "UpLoad", "DB", "LIB"})
        QDir().mkpath(dir_.path() + QStringLiteral("/Kalbrin/Qel/") + QLatin1String(sub));
    paths_ = AppPaths::fromProgramDir(program);
    setAppPaths(paths_);
}

ProgramTree::~ProgramTree()
{
    setAppPaths(previous_);
}

QStringList filesBelow(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QString generateDeclaration(const QString& file, int lines, int badEvery)
{
    QProcess gen;
    gen.start(QStringLiteral("python3"),
              {QStringLiteral(KALBRIN_SOURCE_DIR "/bench/gen_declaration.py"), file, QStringLiteral("--lines"),
               QString::number(lines), QStringLiteral("--bad-every"), QString::number(badEvery)});
    if (!gen.waitForFinished(300000) || gen.exitStatus() != QProcess::NormalExit || gen.exitCode() != 0)
        return QStringLiteral("gen_declaration.py failed: ") + QString::fromUtf8(gen.readAllStandardError());
    return {};
}

QString builtDataFile(const QString& name)
{
    return QStringLiteral(KALBRIN_DATA_FILES_DIR "/") + name;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

} // namespace kalbrin::test
