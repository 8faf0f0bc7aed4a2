// Arbitrary filing-server replies: the document either parses or raises kalbrin::Exception, its
// binding reads every element, and the tag scanners never step outside the text.
#include "upload/reply_xml.h"
#include "upload/tax_com.h"

#include "platform/exception.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace kalbrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TXMLDocument document;
    try {
        document.SetXML(text);
        const IXMLTAXType tax = GetTAX(document);
        (void)(tax.Name() + tax.Code() + tax.Msg() + tax.Date() + tax.Version() + tax.VersionDate());
        const IXMLDataListType list = tax.DataList();
        for (int i = 0; i < list.Count(); ++i)
            (void)list.ItemByName(list.Item(i).Name());
        for (int i = 0; i < tax.UpdateList().Count(); ++i)
            (void)tax.UpdateList().Item(i).CRC();
    } catch (const Exception&) {
    }
    for (const char* tag : {"code>", "msg>", "date>", "datalist>", "data"})
        (void)ExtractReplyTagValue(QString::fromLatin1(tag), text);
    ParseReplyTags(text);
    return 0;
}
