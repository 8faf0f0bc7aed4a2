#include "upload/tax_com.h"

#include "platform/exception.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "services/trace.h"

namespace kalbrin {

// The constructor does not assign this; it has to be set before ParseReplyXML is used, which
// throws while it is null.
TdmTAXCom* dmTAXCom = nullptr;
std::unique_ptr<IXMLTAXType> ReplyTAX;
QString ReplyText;
QString ReplyErrorText;
QStringList ReplyTagList;
int ReplyMode = 0;

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Under the debug switch only; the text holds no secret.
void trace(const QString& text, const TraceCaller& caller = TraceCaller::current())
{
    if (DebugMode)
        TraceText(text, 0, caller);
}

// Characters 3 to 5 are "xml" when the text starts with an XML declaration.
bool startsWithXmlDeclaration(const QString& text)
{
    return text.mid(2, 3) == QStringLiteral("xml");
}

// A text without an XML declaration is kept whole as the error message. An XML one is scanned for
// tags in mode 2 as well, so the details of an error land in ReplyTagList and no document is
// built.
void handleError(const QString& result)
{
    ReplyErrorText.clear();
    if (!startsWithXmlDeclaration(result)) {
        ReplyErrorText = result;
        return;
    }
    if (ReplyMode == 1 || ReplyMode == 2)
        ParseReplyTags(result);
}

} // namespace

TdmTAXCom::TdmTAXCom()
{
    if (!SysMsgManager)
        SysMsgManager = &MsgManager;
    Barcode.FontSize = 8;
    Barcode.LineHeight = 45;
    Barcode.LineWidth = 1;
    Barcode.Text = QStringLiteral("123456789");
    OpenDialog.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;
    HTTPGet.WaitThread = true;
    HTTPGet.OnDoneString = [this](THTTPGet*, const QByteArray& Result) { HTTPGetResult(Result); };
    HTTPGet.OnError = [this](THTTPGet*, const QByteArray& Result) { HTTPGetError(Result); };
    FileUpload.OnDoneString = [this](TFileUpload*, const QByteArray& Result) { HTTPGetResult(Result); };
}

TdmTAXCom::~TdmTAXCom()
{
    // The binding was made from XMLDoc, a member destroyed after this body, so it is released
    // first.
    ReplyTAX.reset();
    if (SysMsgManager == &MsgManager)
        SysMsgManager = nullptr;
    if (dmTAXCom == this)
        dmTAXCom = nullptr;
}

void ParseReplyXML(const QString& replyText)
{
    trace(QStringLiteral("isResult := ") + replyText);
    // Emptied before any step that can throw, so that a null ReplyTAX afterwards means this text
    // failed and an older reply is not mistaken for it.
    ReplyTAX.reset();
    if (!dmTAXCom)
        throw Exception(QStringLiteral("通訊資料模組尚未建立"));
    try {
        dmTAXCom->XMLDoc.Clear();
        dmTAXCom->XMLDoc.SetXML(replyText);
        ReplyTAX = std::make_unique<IXMLTAXType>(GetTAX(dmTAXCom->XMLDoc));
    } catch (const Exception& e) {
        ShowMessageByCode(QStringLiteral("TAXX0000"), {e.message()}, MB_ICONERROR);
    }
}

QString ExtractReplyTagValue(const QString& tag, const QString& text)
{
    const qsizetype p1 = text.indexOf(QStringLiteral("<") + tag);
    const qsizetype p2 = text.indexOf(QStringLiteral("</") + tag);
    if (p1 < 0 || p2 < 0)
        return {};
    // Lands on the tag's last character, since "<" takes one place. In "<code>0</code>" with tag
    // "code>", p1 is 0 and from is 5, the ">" itself; p2 is 7, inner is ">0" and the value is "0".
    // With tag "data" the attributes still stand before the ">".
    const qsizetype from = p1 + tag.size();
    if (p2 <= from)
        return {};
    const QString inner = text.mid(from, p2 - from);
    const qsizetype gt = inner.indexOf(u'>');
    return gt < 0 ? QString() : inner.mid(gt + 1);
}

void ParseReplyTags(const QString& replyText)
{
    ReplyTagList = QStringList();
    ReplyTagList << QStringLiteral("code=") + ExtractReplyTagValue(QStringLiteral("code>"), replyText)
                 << QStringLiteral("msg=") + ExtractReplyTagValue(QStringLiteral("msg>"), replyText)
                 << QStringLiteral("date=") + ExtractReplyTagValue(QStringLiteral("date>"), replyText);
    // The list is cut out first because a search for "<data" in the whole reply would also match
    // "<datalist".
    QString rest = ExtractReplyTagValue(QStringLiteral("datalist>"), replyText);
    const QString endTag = QStringLiteral("</data>");
    while (rest.contains(endTag)) {
        // The Name attribute's value between its quotes, up to the end of the start tag.
        const qsizetype namePos = rest.indexOf(QStringLiteral("name="));
        const qsizetype gt = rest.indexOf(u'>');
        QString name;
        // The 7 covers "name=" and both quotes, so name must be the last attribute. In <data
        // name="org"> namePos is 6 and gt is 16, which leaves 3 characters from position 12:
        // "org".
        if (namePos >= 0 && gt - namePos - 7 > 0)
            name = rest.mid(namePos + 6, gt - namePos - 7);
        const QString value = ExtractReplyTagValue(QStringLiteral("data"), rest);
        ReplyTagList << name + u'=' + value;
        // Whatever separates the elements (nothing, a blank, CR LF) is skipped.
        qsizetype next = rest.indexOf(endTag) + endTag.size();
        while (next < rest.size() && rest.at(next).unicode() <= 0x20)
            ++next;
        // At least the end tag is dropped on each turn, so the loop ends.
        rest = rest.mid(next);
    }
    trace(QStringLiteral("isResult    := ") + replyText + CRLF + QStringLiteral("vslResponse := ") +
          ReplyTagList.join(CRLF));
}

void TdmTAXCom::HTTPGetResult(const QByteArray& Result)
{
    // The HTTP components hand over their texts as UTF-8.
    const QString text = QString::fromUtf8(Result);
    trace(QStringLiteral("HTTPGetResult.Result := ") + text);
    // Cleared in every mode, so a text kept in mode 0 does not outlive a later reply.
    ReplyText.clear();
    switch (ReplyMode) {
    case 0:
        ReplyText = text;
        break;
    case 1:
        ParseReplyTags(text);
        break;
    case 2:
        ParseReplyXML(text);
        break;
    default:
        break;
    }
}

void TdmTAXCom::HTTPGetError(const QByteArray& Result)
{
    // The HTTP components hand over their texts as UTF-8.
    const QString text = QString::fromUtf8(Result);
    trace(QStringLiteral("HTTPGetError.Result := ") + text);
    handleError(text);
}

void TdmTAXCom::IdHTTPGetError(const QString& Result)
{
    ReplyTAX.reset();
    trace(QStringLiteral("HTTPGetError.Result := ") + Result);
    handleError(Result);
}

} // namespace kalbrin
