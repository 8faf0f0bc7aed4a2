#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kalbrin {

// One element of a parsed reply: its name, attributes, the text directly inside it (entities and
// CDATA decoded) and its child elements.
class TXMLNode {
public:
    explicit TXMLNode(QString name, TXMLNode* parent = nullptr) : nodeName_(std::move(name)), parent_(parent) {}
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    const QString& NodeName() const { return nodeName_; }
    TXMLNode* ParentNode() const { return parent_; }
    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    void AppendText(QStringView text) { text_ += text; }

    // The attribute's value, empty when it is missing.
    QString Attribute(const QString& name) const;
    void SetAttribute(const QString& name, const QString& value);

    int ChildCount() const { return static_cast<int>(children_.size()); }
    TXMLNode* Child(int index) const;
    // The first child of that name; a missing one is created empty, so it reads as empty text.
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

// The reply document. Its element tree is shared with the bindings taken from it, so a binding stays
// valid after the document takes a new text.
class TXMLDocument {
public:
    // Parses the text; raises Exception for an empty text or one that is not well-formed XML. The
    // old tree goes in any case.
    void SetXML(const QString& text);
    void Clear() { root_.reset(); }
    bool Active() const { return root_ != nullptr; }
    const std::shared_ptr<TXMLNode>& DocumentElement() const { return root_; }

private:
    std::shared_ptr<TXMLNode> root_;
};

// Read-only binding of a reply's elements (missing elements read as empty text).
class TXMLBinding {
public:
    TXMLBinding(std::shared_ptr<TXMLNode> root, TXMLNode* node) : root_(std::move(root)), node_(node) {}
    TXMLNode* Node() const { return node_; }

protected:
    QString childText(const char16_t* name) const { return node_->ChildNode(QString::fromUtf16(name))->Text(); }
    std::shared_ptr<TXMLNode> root_;
    TXMLNode* node_;
};

class TXMLData : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    QString Name() const { return node_->Attribute(QStringLiteral("Name")); }
    QString Text() const { return node_->Text(); }
};
using IXMLData = TXMLData;

class TXMLDataListType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    int Count() const;
    // Raises ListIndexError outside 0..Count()-1.
    TXMLData Item(int index) const;
    // The first Data item whose Name attribute equals the text exactly; none when no item matches.
    std::optional<TXMLData> ItemByName(const QString& name) const;
    TXMLData Add();
    TXMLData Insert(int index);
};
using IXMLDataListType = TXMLDataListType;

class TXMLUpdateListType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    QString Name() const { return childText(u"Name"); }
    QString Version() const { return childText(u"Version"); }
    QString VersionDate() const { return childText(u"VersionDate"); }
    QString DownloadPath() const { return childText(u"DownloadPath"); }
    QString InstallPath() const { return childText(u"InstallPath"); }
    QString Action() const { return childText(u"Action"); }
    QString CRC() const { return childText(u"CRC"); }
};
using IXMLUpdateListType = TXMLUpdateListType;

// The TAX element's UpdateList children.
class TXMLUpdateListTypeList : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    int Count() const;
    TXMLUpdateListType Item(int index) const;
    TXMLUpdateListType Add();
    TXMLUpdateListType Insert(int index);
};
using IXMLUpdateListTypeList = TXMLUpdateListTypeList;

class TXMLTAXType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    QString Name() const { return node_->Attribute(QStringLiteral("Name")); }
    QString Version() const { return childText(u"Version"); }
    QString VersionDate() const { return childText(u"VersionDate"); }
    TXMLUpdateListTypeList UpdateList() const { return {root_, node_}; }
    QString Code() const { return childText(u"Code"); }
    QString Msg() const { return childText(u"Msg"); }
    QString Date() const { return childText(u"Date"); }
    TXMLDataListType DataList() const;
};
using IXMLTAXType = TXMLTAXType;

// The binding of the document's root element; raises Exception when the document holds none or its
// root is not TAX.
TXMLTAXType GetTAX(const TXMLDocument& document);

} // namespace kalbrin
