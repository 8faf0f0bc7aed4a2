/*
 * Turns XML text into a tree of nodes and writes such a tree back as bytes or to a file. SetXML
 * reads the text as a stream of tokens, keeping a pointer to the open element, and hands the tree
 * to the document only once the whole text has parsed. Each node owns its children and points back
 * to its parent without owning it, which is how the parser climbs up at an end tag. Saving goes
 * the other way: SaveToFile calls XML, which walks the tree through writeNode.
 */
#include "platform/xml_document.h"

#include "platform/exception.h"
#include "platform/text_files.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace kalbrin {

TXMLNode::~TXMLNode()
{
    // Each node's children are taken over before the node goes, so no destructor runs inside
    // another: the stack stays flat whatever the depth.
    std::vector<std::unique_ptr<TXMLNode>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<TXMLNode> node = std::move(pending.back());
        pending.pop_back();
        // The children move to the list before node is destroyed at the end of this pass, so its
        // own destructor finds nothing left to free.
        for (std::unique_ptr<TXMLNode>& child : node->children_)
            pending.push_back(std::move(child));
        node->children_.clear();
    }
}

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

const std::pair<QString, QString>& TXMLNode::AttributeAt(int index) const
{
    if (index < 0 || index >= AttributeCount())
        throw ListIndexError(index);
    return attributes_[index];
}

TXMLNode* TXMLNode::Child(int index) const
{
    if (index < 0 || index >= ChildCount())
        throw ListIndexError(index);
    return children_[static_cast<std::size_t>(index)].get();
}

// A lookup that can change the tree; ChildrenNamed looks without adding. When several children
// share the name, the later ones are reached only through ChildrenNamed or Child.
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
    // The index counts only children of this name. With children a, b, a, inserting "a" at 1 gives
    // a, b, new a, a, while inserting "b" at 1 appends, as there is just one b.
    if (index < 0 || index >= named.size())
        return AddChild(name);
    auto at = std::find_if(children_.begin(), children_.end(),
                           [&](const std::unique_ptr<TXMLNode>& c) { return c.get() == named[index]; });
    // The vector may move its pointers, but the nodes stay where they are, so node pointers held
    // elsewhere remain valid.
    return children_.insert(at, std::make_unique<TXMLNode>(name, this))->get();
}

void TXMLDocument::SetXML(const QString& text)
{
    // Dropped before anything can throw, so after a failure the document is inactive instead of
    // showing the old tree.
    root_.reset();
    if (text.isEmpty())
        throw Exception(QStringLiteral("XML 文件內容空白"));
    QXmlStreamReader reader(text);
    std::shared_ptr<TXMLNode> root;
    TXMLNode* current = nullptr;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The root counts as level 1: level 64 is accepted and level 65 raises, before a node
            // is made for it.
            if (++depth > MaxXMLDepth)
                throw Exception(QStringLiteral("XML 文件的元素層次超過 %1 層 (第 %2 行第 %3 字)")
                                    .arg(MaxXMLDepth)
                                    .arg(reader.lineNumber())
                                    .arg(reader.columnNumber()));
            TXMLNode* node = nullptr;
            if (!current) {
                root = std::make_shared<TXMLNode>(reader.name().toString());
                node = root.get();
            } else {
                // Elements are stored without their namespace prefix but attributes keep theirs:
                // p:item becomes "item", while p:id stays "p:id".
                node = current->AddChild(reader.name().toString());
            }
            for (const QXmlStreamAttribute& a : reader.attributes())
                node->SetAttribute(a.qualifiedName().toString(), a.value().toString());
            current = node;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // The root has no parent, so closing it sets current to null, and characters after it
            // are ignored.
            current = current ? current->ParentNode() : nullptr;
            break;
        case QXmlStreamReader::Characters:
            // Text can arrive in several pieces, around child elements for instance, so it is
            // appended: <a>x<b/>y</a> gives a the text "xy".
            if (current)
                current->AppendText(reader.text());
            break;
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so the loop ends the same way for good and broken text;
    // only this check tells them apart.
    if (reader.hasError())
        throw Exception(QStringLiteral("XML 格式錯誤 (第 %1 行第 %2 字): %3")
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .arg(reader.errorString()));
    if (!root)
        throw Exception(QStringLiteral("XML 文件沒有根元素"));
    root_ = std::move(root);
}

// The returned reference is to the document's own pointer and follows later changes; copy it to
// keep this tree alive.
const std::shared_ptr<TXMLNode>& TXMLDocument::CreateDocumentElement(const QString& name)
{
    root_ = std::make_shared<TXMLNode>(name);
    return root_;
}

namespace {

void writeNode(QXmlStreamWriter& w, const TXMLNode& node)
{
    w.writeStartElement(node.NodeName());
    for (int i = 0; i < node.AttributeCount(); ++i)
        w.writeAttribute(node.AttributeAt(i).first, node.AttributeAt(i).second);
    // A node holds its text as one string without a position among the children, so it is written
    // ahead of them.
    if (!node.Text().isEmpty())
        w.writeCharacters(node.Text());
    for (int i = 0; i < node.ChildCount(); ++i)
        writeNode(w, *node.Child(i));
    w.writeEndElement();
}

} // namespace

QByteArray TXMLDocument::XML() const
{
    QByteArray out;
    if (!root_)
        return out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    writeNode(w, *root_);
    w.writeEndDocument();
    return out;
}

void TXMLDocument::SaveToFile() const
{
    // XML() returns empty bytes without a tree, and writing those would replace the existing file
    // with an empty one.
    if (!root_)
        throw Exception(QStringLiteral("XML 文件沒有根元素"));
    WriteFileReplacing(FileName, XML());
}

} // namespace kalbrin
