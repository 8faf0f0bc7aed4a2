#include "platform/launcher_file.h"

#include "platform/exception.h"
#include "platform/xml_document.h"

namespace kalbrin {

LauncherTarget ReadLauncherTarget(const QByteArray& bytes)
{
    TXMLDocument doc;
    doc.SetXML(QString::fromUtf8(bytes));
    const std::shared_ptr<TXMLNode>& root = doc.DocumentElement();
    if (root->NodeName() != QStringLiteral("TAXLeading"))
        throw Exception(QStringLiteral("根元素不是 TAXLeading"));
    TXMLNode* info = root->ChildNode(QStringLiteral("SysInfo"));
    LauncherTarget target{info->ChildNode(QStringLiteral("ExePath"))->Text(),
                          info->ChildNode(QStringLiteral("ExeName"))->Text()};
    if (target.folder.isEmpty() || target.name.isEmpty())
        throw Exception(QStringLiteral("未指定 ExePath 或 ExeName"));
    return target;
}

} // namespace kalbrin
