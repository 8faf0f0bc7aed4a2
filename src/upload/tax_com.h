#pragma once

#include "crypto/cbc_encrypt.h"
#include "crypto/crc32.h"
#include "crypto/encrypt.h"
#include "platform/dialog_components.h"
#include "services/message_catalogue.h"
#include "services/version_control.h"
#include "upload/barcode_settings.h"
#include "upload/file_upload.h"
#include "upload/http_get.h"
#include "upload/inet_check.h"
#include "upload/reply_xml.h"
#include "upload/zlb_archive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kalbrin {

// The communication data module: the program's message catalogue, the encryption components, the
// checksum and archive components, the document that holds the filing server's last reply, the
// dialogs (shown through the Ui seam) and the barcodes (settings the report layer draws).
// Created once at start-up and owned by the application; reached through dmTAXCom.
class TdmTAXCom {
public:
    // Points SysMsgManager at MsgManager when no catalogue is installed yet.
    TdmTAXCom();
    ~TdmTAXCom();
    TdmTAXCom(const TdmTAXCom&) = delete;
    TdmTAXCom& operator=(const TdmTAXCom&) = delete;

    TVersionControl VerControl;
    TBarcodeSettings Barcode; // font size 8, line height 45, line width 1, "123456789"
    TEncrypt Encrypt;         // its PW starts as the component's default password
    THTTPGet HTTPGet;         // waits for its thread; done and error go to HTTPGetResult and HTTPGetError
    TCRC32 CRC32;
    TZLBArchive ZLBArchive;
    TPrintDialog PrintDialog;
    TOpenDialog OpenDialog; // asks before an existing file is chosen
    TSelectDirectory SelectDir;
    TMessagesManager MsgManager;
    TINetCheck INetCheck;
    TXMLDocument XMLDoc;
    TCBCEncrypt CBCEncrypt;
    TpsBarcodeSettings psBarcode; // Code 39, its text above and below the bars
    TFileUpload FileUpload;       // done goes to HTTPGetResult
    TSaveDialog SaveDialog1;

    // Handlers of the HTTP components' done and error events, by ReplyMode.
    void HTTPGetResult(const QByteArray& Result);
    void HTTPGetError(const QByteArray& Result);
    // As HTTPGetError for a reply in UTF-16; it first releases ReplyTAX.
    void IdHTTPGetError(const QString& Result);
};

extern TdmTAXCom* dmTAXCom;

// The last reply that was read; empty when none was, or when the last one could not be read.
extern std::unique_ptr<IXMLTAXType> ReplyTAX;
extern QString ReplyText;
extern QString ReplyErrorText;
extern QStringList ReplyTagList;
// 0 keeps the text, 1 scans its tags, 2 parses it as a document (nothing sets it).
extern int ReplyMode;

// Loads the reply into dmTAXCom->XMLDoc and keeps its TAX binding in ReplyTAX. An empty or
// malformed text, or a root other than TAX, shows the catalogue message TAXX0000 with the parser's
// message and leaves ReplyTAX empty.
void ParseReplyXML(const QString& replyText);
// The text between "<" + tag and "</" + tag, after the first ">" in it (the callers pass "code>",
// "msg>", "date>", "datalist>" and "data"); case-sensitive; empty when either tag is missing.
QString ExtractReplyTagValue(const QString& tag, const QString& text);
// Fills ReplyTagList with "code=", "msg=", "date=" and one "name=value" line per data element of
// the lower-case tags.
void ParseReplyTags(const QString& replyText);

} // namespace kalbrin
