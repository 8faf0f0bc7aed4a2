// Leading.exe: the launcher the program hands over to when it is started without "LeadingSuccess".
//
//   Leading.exe LAUNCHER-FILE
//
// Reads the launcher file (TAX.xml) and starts the program it names (SysInfo's ExePath followed by
// ExeName) again with the one argument "LeadingSuccess", without waiting. The name the file gives
// carries the ".exe" of the desktop the launcher was made for; when no such file exists, the same
// name without it is started.
#include "platform/exception.h"
#include "platform/xml_document.h"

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
    kalbrin::TXMLDocument doc;
    try {
        doc.SetXML(QString::fromUtf8(file.readAll()));
    } catch (const kalbrin::Exception& e) {
        return fail(args[1] + QStringLiteral(": ") + e.message());
    }
    const std::shared_ptr<kalbrin::TXMLNode>& root = doc.DocumentElement();
    if (root->NodeName() != QStringLiteral("TAXLeading"))
        return fail(args[1] + QStringLiteral(": 根元素不是 TAXLeading"));
    kalbrin::TXMLNode* info = root->ChildNode(QStringLiteral("SysInfo"));
    const QString folder = info->ChildNode(QStringLiteral("ExePath"))->Text();
    const QString name = info->ChildNode(QStringLiteral("ExeName"))->Text();
    if (folder.isEmpty() || name.isEmpty())
        return fail(args[1] + QStringLiteral(": 未指定 ExePath 或 ExeName"));
    QString program = folder + name;
    if (!QFileInfo::exists(program) && name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        program.chop(4);
    if (!QFileInfo(program).isExecutable())
        return fail(QStringLiteral("找不到程式：%1").arg(folder + name));
    if (!QProcess::startDetached(program, {QStringLiteral("LeadingSuccess")}, folder))
        return fail(QStringLiteral("無法啟動程式：%1").arg(program));
    return 0;
}
