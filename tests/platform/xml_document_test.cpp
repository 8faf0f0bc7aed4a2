#include "platform/xml_document.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

using namespace kalbrin;
using namespace Qt::StringLiterals;

namespace {

// depth elements "<a>" inside one another, closed when wellFormed.
QString nested(int depth, bool wellFormed)
{
    QString text = u"<a>"_s.repeated(depth);
    if (wellFormed)
        text += u"</a>"_s.repeated(depth);
    return text;
}

TEST(XmlDocument, ATreeFarDeeperThanAnyReplyIsFreedWithoutRecursion)
{
    // Freed recursively, a tree of a million levels runs out of stack long before it is gone.
    TXMLDocument doc;
    TXMLNode* node = doc.CreateDocumentElement(u"a"_s).get();
    for (int i = 0; i < 1000000; ++i)
        node = node->AddChild(u"a"_s);
    doc.Clear();
    EXPECT_FALSE(doc.Active());
}

TEST(XmlDocument, ADocumentNestedDeeperThanTheBoundIsRefused)
{
    TXMLDocument doc;
    doc.SetXML(nested(MaxXMLDepth, true));
    const TXMLNode* node = doc.DocumentElement().get();
    int depth = 1;
    while (node->ChildCount() > 0) {
        node = node->Child(0);
        ++depth;
    }
    EXPECT_EQ(depth, MaxXMLDepth);

    struct Row {
        const char* name;
        QString text;
    };
    const Row rows[] = {
        {"one level more", nested(MaxXMLDepth + 1, true)},
        // A reply of 750 KB, well within a reply's size bound.
        {"a reply of 250,000 open elements", u"<TAX Name=\"A01\"><Code>0</Code>"_s + nested(250000, false)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        doc.SetXML(u"<TAX/>"_s);
        try {
            doc.SetXML(row.text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QString::number(MaxXMLDepth))) << e.message().toStdString();
        }
        EXPECT_FALSE(doc.Active());
    }
}

} // namespace
