#include "upload/reply_xml.h"

#include "platform/exception.h"

namespace kalbrin {

int TXMLDataListType::Count() const
{
    return static_cast<int>(node_->ChildrenNamed(QStringLiteral("Data")).size());
}

TXMLData TXMLDataListType::Item(int index) const
{
    const QList<TXMLNode*> items = node_->ChildrenNamed(QStringLiteral("Data"));
    if (index < 0 || index >= items.size())
        throw ListIndexError(index);
    return {root_, items[index]};
}

std::optional<TXMLData> TXMLDataListType::ItemByName(const QString& name) const
{
    for (TXMLNode* item : node_->ChildrenNamed(QStringLiteral("Data"))) {
        if (item->Attribute(QStringLiteral("Name")) == name)
            return TXMLData(root_, item);
    }
    return std::nullopt;
}

TXMLData TXMLDataListType::Add()
{
    return {root_, node_->AddChild(QStringLiteral("Data"))};
}

TXMLData TXMLDataListType::Insert(int index)
{
    return {root_, node_->InsertChild(QStringLiteral("Data"), index)};
}

int TXMLUpdateListTypeList::Count() const
{
    return static_cast<int>(node_->ChildrenNamed(QStringLiteral("UpdateList")).size());
}

TXMLUpdateListType TXMLUpdateListTypeList::Item(int index) const
{
    const QList<TXMLNode*> items = node_->ChildrenNamed(QStringLiteral("UpdateList"));
    if (index < 0 || index >= items.size())
        throw ListIndexError(index);
    return {root_, items[index]};
}

TXMLUpdateListType TXMLUpdateListTypeList::Add()
{
    return {root_, node_->AddChild(QStringLiteral("UpdateList"))};
}

TXMLUpdateListType TXMLUpdateListTypeList::Insert(int index)
{
    return {root_, node_->InsertChild(QStringLiteral("UpdateList"), index)};
}

TXMLDataListType TXMLTAXType::DataList() const
{
    return {root_, node_->ChildNode(QStringLiteral("DataList"))};
}

TXMLTAXType GetTAX(const TXMLDocument& document)
{
    const std::shared_ptr<TXMLNode>& root = document.DocumentElement();
    if (!root)
        throw Exception(QStringLiteral("XML 文件尚未載入"));
    if (root->NodeName() != QStringLiteral("TAX"))
        throw Exception(QStringLiteral("根元素應為 TAX，而非 ") + root->NodeName());
    return {root, root.get()};
}

} // namespace kalbrin
