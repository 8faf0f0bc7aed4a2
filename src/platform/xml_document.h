#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace kalbrin {

// The deepest nesting of elements a document may have: far more than any reply or launcher file
// needs, and little enough that nothing that walks a tree can run out of stack.
inline constexpr int MaxXMLDepth = 64;

// One element of a document: its name, attributes, the text directly inside it (entities and
// CDATA decoded) and its child elements.
class TXMLNode {
public:
    explicit TXMLNode(QString name, TXMLNode* parent = nullptr) : nodeName_(std::move(name)), parent_(parent) {}
    // Frees the subtree one node at a time, however deep it is.
    ~TXMLNode();
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    const QString& NodeName() const { return nodeName_; }
    TXMLNode* ParentNode() const { return parent_; }
    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    void AppendText(QStringView text) { text_ += text; }

    // The attribute's value, empty when it is missing.
    QString Attribute(const QString& name) const;
    // Sets the value; a new attribute goes after the ones already there.
    void SetAttribute(const QString& name, const QString& value);
    int AttributeCount() const { return static_cast<int>(attributes_.size()); }
    const std::pair<QString, QString>& AttributeAt(int index) const;

    int ChildCount() const { return static_cast<int>(children_.size()); }
    TXMLNode* Child(int index) const;
    // The first child of that name; a missing one is created empty at the end, so the order of the
    // children is the order in which they were first touched.
    TXMLNode* ChildNode(const QString& name);
    // The children of that name, in document order.
    QList<TXMLNode*> ChildrenNamed(const QString& name) const;
    // A new child at the end, or before the index-th child of that name (at the end when there is none).
    TXMLNode* AddChild(const QString& name);
    TXMLNode* InsertChild(const QString& name, int index);

private:
    QString nodeName_;
    TXMLNode* parent_;
    QString text_;
    QList<std::pair<QString, QString>> attributes_;
    std::vector<std::unique_ptr<TXMLNode>> children_;
};

// A document: one element tree, read from text or built in memory and written as UTF-8. The tree is
// shared with the bindings taken from it, so a binding stays valid after the document takes a new text.
class TXMLDocument {
public:
    // Parses the text; raises Exception for an empty text, one that is not well-formed XML or one
    // whose elements nest deeper than MaxXMLDepth. The old tree goes in any case.
    void SetXML(const QString& text);
    void Clear() { root_.reset(); }
    bool Active() const { return root_ != nullptr; }
    const std::shared_ptr<TXMLNode>& DocumentElement() const { return root_; }
    // Replaces the tree by a new empty element of that name.
    const std::shared_ptr<TXMLNode>& CreateDocumentElement(const QString& name);

    // The tree as UTF-8 text with an XML declaration, one element a line; empty without a tree.
    QByteArray XML() const;
    // The file that SaveToFile writes.
    QString FileName;
    // Writes XML() to FileName, replacing the file whole; raises Exception when it cannot.
    void SaveToFile() const;

private:
    std::shared_ptr<TXMLNode> root_;
};

// Base of the typed bindings over a document's elements. Read accessors of missing child elements
// create them empty.
class TXMLBinding {
public:
    TXMLBinding(std::shared_ptr<TXMLNode> root, TXMLNode* node) : root_(std::move(root)), node_(node) {}
    TXMLNode* Node() const { return node_; }

protected:
    QString childText(const char16_t* name) const { return node_->ChildNode(QString::fromUtf16(name))->Text(); }
    void setChildText(const char16_t* name, const QString& value) const
    {
        node_->ChildNode(QString::fromUtf16(name))->SetText(value);
    }
    std::shared_ptr<TXMLNode> root_;
    TXMLNode* node_;
};

} // namespace kalbrin
