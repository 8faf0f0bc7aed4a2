#pragma once

#include "platform/xml_document.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kalbrin {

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
