#include "upload/reply_xml.h"

#include "platform/exception.h"

namespace kalbrin {

namespace {

const QString DataTag = QStringLiteral("Data");
const QString UpdateListTag = QStringLiteral("UpdateList");

// The index-th child of that name as a binding; ListIndexError outside the children of that name.
template <class Binding>
Binding itemNamed(const std::shared_ptr<TXMLNode>& root, const TXMLNode* node, const QString& name, int index)
{
    const QList<TXMLNode*> items = node->ChildrenNamed(name);
    if (index < 0 || index >= items.size())
        throw ListIndexError(index);
    return Binding(root, items[index]);
}

} // namespace

int TXMLDataListType::Count() const
{
    return static_cast<int>(node_->ChildrenNamed(DataTag).size());
}

TXMLData TXMLDataListType::Item(int index) const
{
    return itemNamed<TXMLData>(root_, node_, DataTag, index);
}

std::optional<TXMLData> TXMLDataListType::ItemByName(const QString& name) const
{
    for (TXMLNode* item : node_->ChildrenNamed(DataTag)) {
        if (item->Attribute(QStringLiteral("Name")) == name)
            return TXMLData(root_, item);
    }
    return std::nullopt;
}

TXMLData TXMLDataListType::Add()
{
    return {root_, node_->AddChild(DataTag)};
}

TXMLData TXMLDataListType::Insert(int index)
{
    return {root_, node_->InsertChild(DataTag, index)};
}

int TXMLUpdateListTypeList::Count() const
{
    return static_cast<int>(node_->ChildrenNamed(UpdateListTag).size());
}

TXMLUpdateListType TXMLUpdateListTypeList::Item(int index) const
{
    return itemNamed<TXMLUpdateListType>(root_, node_, UpdateListTag, index);
}

TXMLUpdateListType TXMLUpdateListTypeList::Add()
{
    return {root_, node_->AddChild(UpdateListTag)};
}

TXMLUpdateListType TXMLUpdateListTypeList::Insert(int index)
{
    return {root_, node_->InsertChild(UpdateListTag, index)};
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
