// The filing server's replies: the document and its binding, the tag scanners and the handlers.

#include "upload/tax_com.h"

#include "platform/exception.h"
#include "services/startup_settings.h"
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// Puts its own communication module and message catalogue into the globals that the reply code
// uses, and records the message boxes instead of showing them.
class Replies : public ::testing::Test {
protected:
    void SetUp() override
    {
        dmTAXCom = &module_;
        // The member module_ is built before this runs. If no catalogue was set by then, its
        // constructor has already entered its own, and previous_ holds that one; the module's
        // destructor then clears it.
        previous_ = SysMsgManager;
        SysMsgManager = &module_.MsgManager;
        // The first entry is the text of the box, with the parser's reason put in at %s; the
        // second is its title.
        module_.MsgManager.MsgItems().AddItem(str("TAXX0000"), str("回覆無法解讀：%s"));
        module_.MsgManager.MsgItems().AddItem(str("TAXX00"), str("回覆訊息"));
        ReplyTAX.reset();
        ReplyMode = 0;
    }
    void TearDown() override
    {
        // The globals are put back here because the members, module_ among them, are destroyed
        // only after TearDown.
        ReplyTAX.reset();
        SysMsgManager = previous_;
        dmTAXCom = nullptr;
    }

    TdmTAXCom module_;
    ScriptedUi ui_;
    TMessagesManager* previous_ = nullptr;
};

TEST_F(Replies, AnUnreadableReplyShowsTheCatalogueMessageAndKeepsNoBinding)
{
    const struct {
        const char* name;
        const char* text;
        const char* reason; // a part of the parser's message the box carries
    } cases[] = {
        {"empty text", "", "空白"},
        {"TAX without its end tag", "<TAX><Code>0</Code>", "XML"},
        {"not XML", "Internal Server Error", "XML"},
        {"mismatched tags", "<TAX><Code>0</Msg></TAX>", "XML"},
        {"undefined entity", "<TAX><Msg>&nbsp;</Msg></TAX>", "XML"},
        {"root other than TAX", "<REPLY><Code>0</Code></REPLY>", "REPLY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.boxes.clear();
        // A good reply goes first in each round. The empty binding afterwards then proves that the
        // bad reply dropped the old one, not merely that none was made.
        ParseReplyXML(str("<TAX><Code>0</Code></TAX>"));
        ASSERT_TRUE(ReplyTAX);
        ParseReplyXML(str(c.text));
        EXPECT_FALSE(ReplyTAX);
        // The boxes were cleared at the start of the round, so this means exactly one box for each
        // unreadable reply.
        ASSERT_EQ(ui_.boxes.size(), 1);
        EXPECT_EQ(ui_.boxes[0].icon, Ui::Icon::Error);
        EXPECT_EQ(ui_.boxes[0].title, str("回覆訊息"));
        EXPECT_TRUE(ui_.boxes[0].text.startsWith(str("回覆無法解讀："))) << ui_.boxes[0].text.toStdString();
        EXPECT_TRUE(ui_.boxes[0].text.contains(str(c.reason))) << ui_.boxes[0].text.toStdString();
    }
}

TEST_F(Replies, TheBindingReadsEveryElementWithEntitiesDecoded)
{
    // One reply mixes the forms that the binding must take: both kinds of quotes, an attribute
    // before Name, entities, a CDATA section, a repeated name and line ends between the elements.
    ParseReplyXML(str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<TAX Name=\"A01\">\r\n<Version>115.00</Version><VersionDate>1150415</VersionDate>\r\n"
                      "<UpdateList><Name>a.exe</Name><CRC>0A1B2C3D</CRC></UpdateList>"
                      "<UpdateList><Name>b.dll</Name></UpdateList>\r\n"
                      "<Code>0</Code><MsgCode>9</MsgCode><Msg>成功 &lt;OK&gt;</Msg><Date>1140520 093015</Date>\r\n"
                      "<DataList>\r\n"
                      "<Data Name=\"corporation\">A&amp;B 公司</Data>\r\n"
                      "<Data id='7' Name='org'><![CDATA[x<y>&z]]></Data>\r\n"
                      "<Data Name=\"pfn\">../a/b</Data>\r\n"
                      "<Data Name=\"corporation\">second</Data>\r\n"
                      "</DataList></TAX>"));
    ASSERT_TRUE(ReplyTAX);
    EXPECT_TRUE(ui_.boxes.isEmpty());
    const IXMLTAXType& tax = *ReplyTAX;
    EXPECT_EQ(tax.Name(), str("A01"));
    EXPECT_EQ(tax.Version(), str("115.00"));
    EXPECT_EQ(tax.VersionDate(), str("1150415"));
    EXPECT_EQ(tax.Code(), str("0"));
    EXPECT_EQ(tax.Msg(), str("成功 <OK>"));
    EXPECT_EQ(tax.Date(), str("1140520 093015"));
    ASSERT_EQ(tax.UpdateList().Count(), 2);
    EXPECT_EQ(tax.UpdateList().Item(0).CRC(), str("0A1B2C3D"));
    EXPECT_EQ(tax.UpdateList().Item(1).Name(), str("b.dll"));
    // A child element that is missing reads as empty, but an index past the end raises, as the
    // next line shows.
    EXPECT_EQ(tax.UpdateList().Item(1).CRC(), QString());
    EXPECT_THROW(tax.UpdateList().Item(2), ListIndexError);

    const IXMLDataListType list = tax.DataList();
    // The count includes both items called "corporation"; only the search by name settles on one.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Item(1).Name(), str("org"));
    // Two items of one name: the first counts.
    ASSERT_TRUE(list.ItemByName(str("corporation")));
    EXPECT_EQ(list.ItemByName(str("corporation"))->Text(), str("A&B 公司"));
    // In a CDATA section the brackets and the ampersand are plain text, so nothing is decoded
    // there.
    EXPECT_EQ(list.ItemByName(str("org"))->Text(), str("x<y>&z"));
    // The value comes back as it was sent, path and all. Making a file name of it is left to the
    // caller.
    EXPECT_EQ(list.ItemByName(str("pfn"))->Text(), str("../a/b"));
    // Names are compared with their case, and a name that is not found gives an empty result,
    // which must be tested before it is used.
    EXPECT_FALSE(list.ItemByName(str("Corporation")));
    EXPECT_FALSE(list.ItemByName(str("orgntp")));
}

TEST_F(Replies, MissingElementsReadAsEmpty)
{
    ParseReplyXML(str("<TAX><Msg>沒有代碼</Msg></TAX>"));
    ASSERT_TRUE(ReplyTAX);
    // A caller that compares strings cannot tell a missing element from an empty one.
    EXPECT_EQ(ReplyTAX->Code(), QString());
    EXPECT_EQ(ReplyTAX->Date(), QString());
    EXPECT_EQ(ReplyTAX->DataList().Count(), 0);
    EXPECT_FALSE(ReplyTAX->DataList().ItemByName(str("orgntp")));
    EXPECT_EQ(ReplyTAX->UpdateList().Count(), 0);
}

TEST_F(Replies, ABindingOutlivesTheNextReply)
{
    ParseReplyXML(str("<TAX><Code>5</Code></TAX>"));
    ASSERT_TRUE(ReplyTAX);
    // The copy must keep its own document alive: the next parse replaces ReplyTAX, yet the old
    // code can still be read.
    const IXMLTAXType old = *ReplyTAX;
    ParseReplyXML(str("<TAX><Code>6</Code></TAX>"));
    EXPECT_EQ(old.Code(), str("5"));
    EXPECT_EQ(ReplyTAX->Code(), str("6"));
}

TEST_F(Replies, TheCollectionsAddAndInsertItems)
{
    ParseReplyXML(str("<TAX><DataList><Data Name=\"a\">1</Data></DataList></TAX>"));
    IXMLDataListType list = ReplyTAX->DataList();
    // Add appends and Insert(0) puts in front, so the names go from a to a, c and then to first,
    // a, c. A new item has no name until its attribute is set through the node.
    list.Add().Node()->SetAttribute(str("Name"), str("c"));
    list.Insert(0).Node()->SetAttribute(str("Name"), str("first"));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(0).Name(), str("first"));
    EXPECT_EQ(list.Item(1).Name(), str("a"));
    EXPECT_EQ(list.Item(2).Name(), str("c"));
    // The item is added through a temporary collection and counted through a new one, so the
    // change lands in the document and not in the collection object.
    ReplyTAX->UpdateList().Add();
    EXPECT_EQ(ReplyTAX->UpdateList().Count(), 1);
}

// A tag is passed with its bracket when it has no attributes, as in "code>". Without the bracket,
// "data" also fits an opening tag with attributes, and the text starts after the bracket that
// closes that tag.
TEST(ReplyTagValue, CutsBetweenTheTagsAfterTheFirstBracket)
{
    const QString reply = str("<TAX><code>0</code><msg>好</msg><Msg>upper</Msg>"
                              "<datalist><data name=\"org\">A01</data></datalist></TAX>");
    const struct {
        const char* tag;
        const char* text;
        const char* expected;
    } cases[] = {
        {"code>", nullptr, "0"},
        {"msg>", nullptr, "好"},
        {"data", "<data name=\"org\">A01</data>", "A01"},
        {"date>", nullptr, ""},                           // missing
        {"msg>", "<TAX><Msg>upper only</Msg></TAX>", ""}, // case matters
        {"code>", "<code>1</code><code>2</code>", "1"},   // the first one
        {"code>", "</code>7<code>", ""},                  // end before start
        {"code>", "<code>7", ""},                         // no end tag
        {"code>", "</code>", ""},                         // no start tag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // A row without a text of its own searches the shared reply. Whatever is missing or out of
        // order gives an empty string, not an error.
        EXPECT_EQ(ExtractReplyTagValue(str(c.tag), c.text ? str(c.text) : reply), str(c.expected));
    }
}

TEST(ReplyTags, ListsCodeMessageDateAndEveryDataWhateverSeparatesThem)
{
    // The server's line ends must not matter, so the same tags are tried with a line feed, CR LF,
    // nothing and spaces between them.
    for (const char* separator : {"\n", "\r\n", "", "  "}) {
        SCOPED_TRACE(separator);
        const QString sep = str(separator);
        ParseReplyTags(str("<tax><code>0</code><msg>ok</msg><date>1140520 093015</date><datalist>") + sep +
                       str("<data name=\"org\">A01</data>") + sep + str("<data name=\"pfn\">x.rpt</data>") + sep +
                       str("<data name=\"corporation\">公司</data>") + sep + str("</datalist></tax>"));
        // The list is replaced on each call, or the entries of earlier rounds would still be here.
        // Code, message and date come first in fixed order, then each data item under its own
        // name. The datalist tag is not taken for an item, though it begins with the same letters.
        EXPECT_EQ(ReplyTagList, QStringList({str("code=0"), str("msg=ok"), str("date=1140520 093015"), str("org=A01"),
                                             str("pfn=x.rpt"), str("corporation=公司")}));
    }
    ParseReplyTags(str("no tags at all"));
    // The three fixed entries are there even when nothing was found, so the code can be taken from
    // the first place.
    EXPECT_EQ(ReplyTagList, QStringList({str("code="), str("msg="), str("date=")}));
}

TEST_F(Replies, TheHandlersFollowTheReplyMode)
{
    const QByteArray xmlError = "<?xml version=\"1.0\"?><tax><code>9</code></tax>";
    ReplyErrorText = str("stale");
    // An error whose body is an XML document is a reply from the server and not an error text, so
    // the stale text is cleared and nothing takes its place.
    module_.HTTPGetError(xmlError);
    EXPECT_TRUE(ReplyErrorText.isEmpty());
    module_.HTTPGetError("Connection refused");
    EXPECT_EQ(ReplyErrorText, str("Connection refused"));

    // In mode 1 the same body also goes through the tag scanner, which gives the code at the head
    // of the list.
    ReplyMode = 1;
    module_.HTTPGetError(xmlError);
    EXPECT_TRUE(ReplyErrorText.isEmpty());
    EXPECT_EQ(ReplyTagList.value(0), str("code=9"));

    ReplyMode = 0;
    module_.HTTPGetResult("plain");
    EXPECT_EQ(ReplyText, str("plain"));
    // In mode 2 a reply becomes a binding, and ReplyText must not keep the "plain" of the call
    // before.
    ReplyMode = 2;
    module_.HTTPGetResult("<TAX><Code>3</Code></TAX>");
    EXPECT_TRUE(ReplyText.isEmpty());
    ASSERT_TRUE(ReplyTAX);
    EXPECT_EQ(ReplyTAX->Code(), str("3"));

    // An error must also drop the binding of the last good reply, or its code 3 could be taken for
    // the answer to the failed request.
    module_.IdHTTPGetError(str("timeout"));
    EXPECT_FALSE(ReplyTAX);
    EXPECT_EQ(ReplyErrorText, str("timeout"));
}

} // namespace
