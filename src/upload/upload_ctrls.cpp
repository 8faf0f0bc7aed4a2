#include "upload/upload_ctrls.h"

#include "kalbrin/build_settings.h"

#include "crypto/base64.h"
#include "platform/exception.h"
#include "platform/secure_wipe.h"
#include "services/startup_settings.h"
#include "services/system_info.h"
#include "services/text_helpers.h"
#include "upload/card_client.h"
#include "upload/filing_requests.h"
#include "upload/upload_settings.h"

#include <QFile>
#include <QFileInfo>

namespace kalbrin {

TdmUploadCtrls* dmUploadCtrls = nullptr;

QString TIdEncoderMIME::EncodeBytes(QByteArrayView bytes) const
{
    return TBase64::Encode(bytes, true);
}

QString TIdEncoderMIME::EncodeString(const QString& text) const
{
    // The UTF-8 copy is a named variable so that it can be wiped when the method returns.
    QByteArray utf8 = text.toUtf8();
    WipeOnExit wipe(utf8);
    return EncodeBytes(utf8);
}

TdmUploadCtrls::TdmUploadCtrls()
{
    odCert.DefaultExt = QStringLiteral(".cer");
    odCert.Filter = QStringLiteral("*.cer|*.cer");
    odPVK.DefaultExt = QStringLiteral(".pvk");
    odPVK.Filter = QStringLiteral("*.pvk|*.pvk");
    INetCheck1.setCheckURLList({QString::fromUtf8(settings::InternetProbeAddress)});
    dmUploadCtrlsCreate();
}

TdmUploadCtrls::~TdmUploadCtrls()
{
    if (dmUploadCtrls == this)
        dmUploadCtrls = nullptr;
}

void TdmUploadCtrls::dmUploadCtrlsCreate()
{
    LoadUploadSettings();
}

bool TdmUploadCtrls::PrepareZipFile(const QString& FileName)
{
    const QFileInfo info(FileName);
    // Only the last extension is replaced, so "x.y.a01" gives "x.y.arc". UploadFilePieces works
    // out the same path with ChangeFileExt, and the two must agree.
    const QString archive = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".arc");
    try {
        // An archive left from an earlier run must go first; otherwise the isFile check at the end
        // could be met by the old file.
        if (QFileInfo::exists(archive) && !QFile::remove(archive))
            return false;
        ZLB.CreateArchive(archive);
        ZLB.AddFile(FileName);
        const bool holdsFile = ZLB.FileCount() == 1;
        ZLB.CloseArchive();
        return holdsFile && QFileInfo(archive).isFile();
    } catch (const Exception&) {
        ZLB.CloseArchive();
        return false;
    }
}

QString TdmUploadCtrls::insertVar(int tp, const QString& MediaTP, const QString& upYR, const QString& upBan,
                                  const QString& upCertType, const QString& upCertPassWd, const QString& upCertBan,
                                  const QString& upSerial)
{
    if (tp != 1 && tp != 2)
        return {};
    // Type "9" sends both a password and the agent's number, type "1" a password only. For other
    // types both parameters are still present but empty.
    const bool agent = upCertType == QStringLiteral("9");
    const bool password = agent || upCertType == QStringLiteral("1");
    const QString agentBan = agent ? upCertBan : QString();
    QString passwd = password ? QueryValue(upCertPassWd) : QString();
    // Wipes passwd on every return, including the early one for an unsigned seal. The returned
    // text still contains the password, so the caller has to wipe that itself, as RunUpload does.
    struct Wipe {
        QString& text;
        ~Wipe() { WipeText(text); }
    } wipePasswd{passwd};

    // A function set in the seams takes the place of the machine's own address, system text or
    // clock.
    const FilingClientSeams& seams = filingClientSeams();
    QString clientIp;
    if (seams.localIP)
        clientIp = seams.localIP();
    else
        GetLocalIP(clientIp);
    const QString osTp = seams.osText ? seams.osText() : GetOSVersionTextWmi(1);

    QString seal;
    if (tp == 1) {
        const QDateTime now = seams.now ? seams.now() : QDateTime::currentDateTime();
        // The agent's place stays when it is empty: year 112 and business number B without an
        // agent give "112,B,," followed by 14 digits of time.
        const QString sealText =
            upYR + u',' + upBan + u',' + agentBan + u',' + now.toString(QStringLiteral("yyyyMMddHHmmss"));
        if (upCertType == QStringLiteral("2")) {
            QString signature;
            if (!RememberedPIN.isEmpty())
                SignTextWithPIN(sealText, RememberedPIN, signature);
            else
                SignTextPromptPIN(sealText, 0, signature);
            // RunUpload takes the empty text as a stop, so nothing is sent without a signed seal.
            if (signature.isEmpty())
                return {};
            seal = UrlEscapeBase64(signature);
        } else {
            seal = IdEncoderMIME1.EncodeString(sealText);
        }
    }

    QString out = QStringLiteral("ban=") + QueryValue(upBan) + QStringLiteral("&agentBan=") + QueryValue(agentBan) +
                  QStringLiteral("&certtp=") + QueryValue(upCertType) + QStringLiteral("&passwd=") + passwd +
                  QStringLiteral("&version=") + QueryValue(SysVersion) + QStringLiteral("&versionDate=") +
                  QueryValue(SysVerDate) + QStringLiteral("&clientIp=") + QueryValue(clientIp) +
                  QStringLiteral("&osTp=") + QueryValue(osTp);
    if (tp == 1) {
        out += QStringLiteral("&isNew=Y&dataYr=") + QueryValue(upYR) + QStringLiteral("&seal=") + seal;
    } else {
        // No seal is added here, because UploadFilePieces appends one for each piece. The file
        // code is the media type followed by "01", the same form that ReceiptFolder uses.
        out += QStringLiteral("&dataYr=") + QueryValue(upYR) + QStringLiteral("&updSerial=") + QueryValue(upSerial) +
               QStringLiteral("&fileNo=1&fileTotal=1&fileCd=") + QueryValue(MediaTP) + QStringLiteral("01");
    }
    return out;
}

} // namespace kalbrin
