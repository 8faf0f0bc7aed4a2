#include "upload/reply_xml.h"

#include "platform/exception.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace kalbrin {

QString TXMLNode::Attribute(const QString& name) const
{
    for (const auto& [key, value] : attributes_) {
        if (key == name)
            return value;
    }
    return {};
}

void TXMLNode::SetAttribute(const QString& name, const QString& value)
{
    for (auto& [key, old] : attributes_) {
        if (key == name) {
            old = value;
            return;
        }
    }
    attributes_.append({name, value});
}

TXMLNode* TXMLNode::Child(int index) const
{
    if (index < 0 || index >= ChildCount())
        throw ListIndexError(index);
    return children_[static_cast<std::size_t>(index)].get();
}

TXMLNode* TXMLNode::ChildNode(const QString& name)
{
    for (const auto& child : children_) {
        if (child->NodeName() == name)
            return child.get();
    }
    return AddChild(name);
}

QList<TXMLNode*> TXMLNode::ChildrenNamed(const QString& name) const
{
    QList<TXMLNode*> out;
    for (const auto& child : children_) {
        if (child->NodeName() == name)
            out.append(child.get());
    }
    return out;
}

TXMLNode* TXMLNode::AddChild(const QString& name)
{
    children_.push_back(std::make_unique<TXMLNode>(name, this));
    return children_.back().get();
}

TXMLNode* TXMLNode::InsertChild(const QString& name, int index)
{
    const QList<TXMLNode*> named = ChildrenNamed(name);
    if (index < 0 || index >= named.size())
        return AddChild(name);
    auto at = std::find_if(children_.begin(), children_.end(),
                           [&](const std::unique_ptr<TXMLNode>& c) { return c.get() == named[index]; });
    return children_.insert(at, std::make_unique<TXMLNode>(name, this))->get();
}

void TXMLDocument::SetXML(const QString& text)
{
    root_.reset();
    if (text.isEmpty())
        throw Exception(QStringLiteral("XML 文件內容空白"));
    QXmlStreamReader reader(text);
    std::shared_ptr<TXMLNode> root;
    TXMLNode* current = nullptr;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            TXMLNode* node = nullptr;
            if (!current) {
                root = std::make_shared<TXMLNode>(reader.name().toString());
                node = root.get();
            } else {
                node = current->AddChild(reader.name().toString());
            }
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->SetAttribute(a.qualifiedName().toString(), a.value().toString());
            current = node;
            break;
        }
        case QXmlStreamReader::EndElement:
            current = current ? current->ParentNode() : nullptr;
            break;
        case QXmlStreamReader::Characters:
            if (current)
                current->AppendText(reader.text());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw Exception(QStringLiteral("XML 格式錯誤 (第 %1 行第 %2 字): %3")
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .arg(reader.errorString()));
    if (!root)
        throw Exception(QStringLiteral("XML 文件沒有根元素"));
    root_ = std::move(root);
}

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
