#pragma once

#include "platform/exception.h"
#include "platform/xml_document.h"

#include <QString>

// The launcher file "TAX.xml" and the hand-off to the external launcher. Every value is element
// text, except in the four repeated item kinds, whose values are attributes; Booleans are "true"
// or "false". A child element is made the first time it is touched, so the order of the elements in
// the written file is the order in which they were first set.
namespace kalbrin {

// The four repeated item kinds share the attribute FatalErr.
class TXMLChkItemType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    bool FatalErr() const;
    void SetFatalErr(bool v) const;
};

class TXMLChkDirAuthType : public TXMLChkItemType {
public:
    using TXMLChkItemType::TXMLChkItemType;
    QString DirPath() const { return node_->Attribute(QStringLiteral("DirPath")); }
    void SetDirPath(const QString& v) const { node_->SetAttribute(QStringLiteral("DirPath"), v); }
};

class TXMLChkFileAuthType : public TXMLChkItemType {
public:
    using TXMLChkItemType::TXMLChkItemType;
    QString FilePath() const { return node_->Attribute(QStringLiteral("FilePath")); }
    void SetFilePath(const QString& v) const { node_->SetAttribute(QStringLiteral("FilePath"), v); }
};

class TXMLChkCompRegType : public TXMLChkItemType {
public:
    using TXMLChkItemType::TXMLChkItemType;
    QString CompName() const { return node_->Attribute(QStringLiteral("CompName")); }
    void SetCompName(const QString& v) const { node_->SetAttribute(QStringLiteral("CompName"), v); }
    QString RegRoot() const { return node_->Attribute(QStringLiteral("RegRoot")); }
    void SetRegRoot(const QString& v) const { node_->SetAttribute(QStringLiteral("RegRoot"), v); }
    QString RegPath() const { return node_->Attribute(QStringLiteral("RegPath")); }
    void SetRegPath(const QString& v) const { node_->SetAttribute(QStringLiteral("RegPath"), v); }
};

class TXMLChkCompVerType : public TXMLChkItemType {
public:
    using TXMLChkItemType::TXMLChkItemType;
    QString CompName() const { return node_->Attribute(QStringLiteral("CompName")); }
    void SetCompName(const QString& v) const { node_->SetAttribute(QStringLiteral("CompName"), v); }
    QString CompVer() const { return node_->Attribute(QStringLiteral("CompVer")); }
    void SetCompVer(const QString& v) const { node_->SetAttribute(QStringLiteral("CompVer"), v); }
    QString CompPath() const { return node_->Attribute(QStringLiteral("CompPath")); }
    void SetCompPath(const QString& v) const { node_->SetAttribute(QStringLiteral("CompPath"), v); }
};

// A list element of repeated items of one tag.
template <typename Item> class TXMLItemList : public TXMLBinding {
public:
    TXMLItemList(std::shared_ptr<TXMLNode> root, TXMLNode* node, QString itemTag)
        : TXMLBinding(std::move(root), node), itemTag_(std::move(itemTag))
    {
    }
    int Count() const { return static_cast<int>(node_->ChildrenNamed(itemTag_).size()); }
    // Raises ListIndexError outside 0..Count()-1.
    Item Items(int index) const
    {
        const QList<TXMLNode*> items = node_->ChildrenNamed(itemTag_);
        if (index < 0 || index >= items.size())
            throw ListIndexError(index);
        return {root_, items[index]};
    }
    // An empty item at the end.
    Item Add() const { return {root_, node_->AddChild(itemTag_)}; }
    // An empty item before the index-th one (at the end when there is none).
    Item Insert(int index) const { return {root_, node_->InsertChild(itemTag_, index)}; }

private:
    QString itemTag_;
};

class TXMLChkDirAuthList : public TXMLItemList<TXMLChkDirAuthType> {
public:
    TXMLChkDirAuthList(std::shared_ptr<TXMLNode> root, TXMLNode* node)
        : TXMLItemList(std::move(root), node, QStringLiteral("ChkDirAuth"))
    {
    }
    using TXMLItemList::Add;
    TXMLChkDirAuthType Add(bool FatalErr, const QString& DirPath) const;
};

class TXMLChkFileAuthList : public TXMLItemList<TXMLChkFileAuthType> {
public:
    TXMLChkFileAuthList(std::shared_ptr<TXMLNode> root, TXMLNode* node)
        : TXMLItemList(std::move(root), node, QStringLiteral("ChkFileAuth"))
    {
    }
    using TXMLItemList::Add;
    TXMLChkFileAuthType Add(bool FatalErr, const QString& FilePath) const;
};

class TXMLChkCompRegList : public TXMLItemList<TXMLChkCompRegType> {
public:
    TXMLChkCompRegList(std::shared_ptr<TXMLNode> root, TXMLNode* node)
        : TXMLItemList(std::move(root), node, QStringLiteral("ChkCompReg"))
    {
    }
    using TXMLItemList::Add;
    TXMLChkCompRegType Add(bool FatalErr, const QString& CompName, const QString& RegRoot,
                           const QString& RegPath) const;
};

class TXMLChkCompVerList : public TXMLItemList<TXMLChkCompVerType> {
public:
    TXMLChkCompVerList(std::shared_ptr<TXMLNode> root, TXMLNode* node)
        : TXMLItemList(std::move(root), node, QStringLiteral("ChkCompVer"))
    {
    }
    using TXMLItemList::Add;
    TXMLChkCompVerType Add(bool FatalErr, const QString& CompName, const QString& CompVer,
                           const QString& CompPath) const;
};

class TXMLSysInfoType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    QString ID() const { return childText(u"ID"); }
    void SetID(const QString& v) const { setChildText(u"ID", v); }
    QString ChineseName() const { return childText(u"ChineseName"); }
    void SetChineseName(const QString& v) const { setChildText(u"ChineseName", v); }
    QString EnglishName() const { return childText(u"EnglishName"); }
    void SetEnglishName(const QString& v) const { setChildText(u"EnglishName", v); }
    QString Version() const { return childText(u"Version"); }
    void SetVersion(const QString& v) const { setChildText(u"Version", v); }
    QString VerDate() const { return childText(u"VerDate"); }
    void SetVerDate(const QString& v) const { setChildText(u"VerDate", v); }
    QString ExeName() const { return childText(u"ExeName"); }
    void SetExeName(const QString& v) const { setChildText(u"ExeName", v); }
    QString ExePath() const { return childText(u"ExePath"); }
    void SetExePath(const QString& v) const { setChildText(u"ExePath", v); }
    QString DocPath() const { return childText(u"DocPath"); }
    void SetDocPath(const QString& v) const { setChildText(u"DocPath", v); }
    QString DBPath() const { return childText(u"DBPath"); }
    void SetDBPath(const QString& v) const { setChildText(u"DBPath", v); }
    QString LibPath() const { return childText(u"LibPath"); }
    void SetLibPath(const QString& v) const { setChildText(u"LibPath", v); }
    bool Debug() const;
    void SetDebug(bool v) const;
};

class TXMLSysUpdateType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    QString UpdateURL() const { return childText(u"UpdateURL"); }
    void SetUpdateURL(const QString& v) const { setChildText(u"UpdateURL", v); }
    QString ProxyServer() const { return childText(u"ProxyServer"); }
    void SetProxyServer(const QString& v) const { setChildText(u"ProxyServer", v); }
    QString HTTPResultType() const { return childText(u"HTTPResultType"); }
    void SetHTTPResultType(const QString& v) const { setChildText(u"HTTPResultType", v); }
    bool QuestionTag() const;
    void SetQuestionTag(bool v) const;
};

class TXMLSysPublishType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    QString PublishURL() const { return childText(u"PublishURL"); }
    void SetPublishURL(const QString& v) const { setChildText(u"PublishURL", v); }
};

// The element is spelled "SetPorxyServer" in the file.
class TXMLSetProxyServerType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    QString RegRoot() const { return childText(u"RegRoot"); }
    void SetRegRoot(const QString& v) const { setChildText(u"RegRoot", v); }
    QString RegPath() const { return childText(u"RegPath"); }
    void SetRegPath(const QString& v) const { setChildText(u"RegPath", v); }
};

class TXMLTAXLeadingType : public TXMLBinding {
public:
    using TXMLBinding::TXMLBinding;
    TXMLSysInfoType SysInfo() const { return {root_, node_->ChildNode(QStringLiteral("SysInfo"))}; }
    TXMLSysUpdateType SysUpdate() const { return {root_, node_->ChildNode(QStringLiteral("SysUpdate"))}; }
    TXMLSysPublishType SysPublish() const { return {root_, node_->ChildNode(QStringLiteral("SysPublish"))}; }
    TXMLChkDirAuthList ChkDirAuthList() const { return {root_, node_->ChildNode(QStringLiteral("ChkDirAuthList"))}; }
    TXMLChkFileAuthList ChkFileAuthList() const { return {root_, node_->ChildNode(QStringLiteral("ChkFileAuthList"))}; }
    TXMLChkCompRegList ChkCompRegList() const { return {root_, node_->ChildNode(QStringLiteral("ChkCompRegList"))}; }
    TXMLChkCompVerList ChkCompVerList() const { return {root_, node_->ChildNode(QStringLiteral("ChkCompVerList"))}; }
    TXMLSetProxyServerType SetPorxyServer() const
    {
        return {root_, node_->ChildNode(QStringLiteral("SetPorxyServer"))};
    }
};

using IXMLTAXLeadingType = TXMLTAXLeadingType;
using IXMLSysInfoType = TXMLSysInfoType;
using IXMLSysUpdateType = TXMLSysUpdateType;
using IXMLSysPublishType = TXMLSysPublishType;
using IXMLChkDirAuthList = TXMLChkDirAuthList;
using IXMLChkDirAuthType = TXMLChkDirAuthType;
using IXMLChkFileAuthList = TXMLChkFileAuthList;
using IXMLChkFileAuthType = TXMLChkFileAuthType;
using IXMLChkCompRegList = TXMLChkCompRegList;
using IXMLChkCompRegType = TXMLChkCompRegType;
using IXMLChkCompVerList = TXMLChkCompVerList;
using IXMLChkCompVerType = TXMLChkCompVerType;
using IXMLSetProxyServerType = TXMLSetProxyServerType;

// The root binding: the document element TAXLeading, made as the document element when the
// document has none. Raises Exception when the document's root is another element.
TXMLTAXLeadingType GetTAXLeading(TXMLDocument& document);

// The fourth ancestor of a folder (given with or without its trailing "/"), ending with "/"; the
// root stays the root.
QString FourthAncestorFolder(const QString& folder);

// Writes TempDir "TAX.xml" from the start-up settings through dmAllPages->XMLDoc, puts a fresh copy
// of the launcher (Q/LIB/"Leading.exe") in the program folder as "LeadingXML.exe" and starts it with
// the file's path as its one argument, without waiting. A launcher that cannot be copied or started
// is named in an error box. Raises Exception when the file cannot be written. The copy is made and
// started under LauncherCopyLock, which the start that opens the window holds while it deletes it:
// two starts never copy at once, nor delete a copy another is about to start.
void RunLeadingLauncher();

// The file whose lock the launcher copy's steps take.
QString LauncherCopyLock();

} // namespace kalbrin
