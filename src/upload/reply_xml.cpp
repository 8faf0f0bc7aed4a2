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
