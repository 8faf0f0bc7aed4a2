/*
 * Sends a declaration file to the filing server and reports the outcome in message boxes.
 * RunUpload takes the login, posts a query, and hands the upload address to UploadFilePieces,
 * which archives the file, cuts and encodes the archive, posts it piece by piece and has
 * WriteReceipt keep the receipt. The steps share the global reply document ReplyTAX: ParseReplyXML
 * runs after a post, so values wanted from one reply must be read before the next is parsed. Scope
 * guards remove the upload's files and wipe the login texts on return and on exceptions alike.
 */
#include "upload/upload_media.h"

#include "crypto/base64.h"
#include "crypto/crc32.h"
#include "platform/delphi_text.h"
#include "platform/secure_wipe.h"
#include "platform/text_files.h"
#include "services/action_log.h"
#include "services/base64_files.h"
#include "services/file_services.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "services/text_helpers.h"
#include "upload/card_client.h"
#include "upload/filing_requests.h"
#include "upload/receipt_files.h"
#include "upload/tax_com.h"
#include "upload/upload_ctrls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cmath>

namespace kalbrin {

namespace {

const QString kNetworkFailed = QStringLiteral("上傳失敗，請確認網路連線");

// The reply's result code; -999 when it is missing or not a number.
int replyCode()
{
    return DelphiStrToIntDef(ReplyTAX->Code(), -999);
}

// An item that is not in the reply reads as empty text, so callers can't tell a missing value from
// an empty one. ReplyTAX must not be null here; the callers test it first.
QString dataValue(const QString& name)
{
    const std::optional<TXMLData> item = ReplyTAX->DataList().ItemByName(name);
    return item ? item->Text() : QString();
}

// Every file of the upload beside the working copy: the archive, its numbered pieces and the
// encoded piece (with the default name of the encoder).
void removeUploadFiles(const QString& mediaFile)
{
    // For "x.a01" this covers x.arc, x.arc.1, x.arc.2 and so on, x.b64 and x.sb. The loop stops at
    // the first number that does not exist, which relies on SplitFile numbering its pieces from 1
    // without gaps.
    const QString archive = ChangeFileExt(mediaFile, QStringLiteral(".arc"));
    QFile::remove(archive);
    for (int k = 1; QFile::exists(archive + u'.' + QString::number(k)); ++k)
        QFile::remove(archive + u'.' + QString::number(k));
    QFile::remove(ChangeFileExt(mediaFile, QStringLiteral(".b64")));
    QFile::remove(ChangeFileExt(mediaFile, QStringLiteral(".sb")));
    QFile::remove(ChangeFileExt(archive, QStringLiteral(".sb")));
}

} // namespace

void WriteReceipt(const QString& receiptDir, const QString& ban, const QString& recordCount)
{
    const QString tmp = receiptDir + ban + QStringLiteral(".tmp");
    if (!ReplyTAX) {
        ShowError(QStringLiteral("報表檔產出失敗"));
        return;
    }
    try {
        const QString date = ReplyTAX->Date();
        const QString corporation = dataValue(QStringLiteral("corporation"));
        // The order of the fields is the order in the receipt line. The reply's date is cut into
        // two fields, its first 7 characters and the 6 that start at position 8, dropping the one
        // between: "ABCDEFG-123456" gives "ABCDEFG" and "123456".
        const QStringList fields{ban,
                                 corporation,
                                 dataValue(QStringLiteral("org")),
                                 dataValue(QStringLiteral("pfn")),
                                 dataValue(QStringLiteral("datayr")),
                                 dataValue(QStringLiteral("securityid")),
                                 date.mid(0, 7),
                                 date.mid(8, 6),
                                 dataValue(QStringLiteral("flgtms")),
                                 recordCount};
        // The plain line goes through a file because the encoder works from one file to another.
        // An empty result after the call means that it failed, which is shown but not raised.
        WriteOwnerOnlyFileReplacing(tmp, ReceiptLine(fields));
        QString result;
        Base64FileEnDe(tmp, receiptDir + ReceiptFileName(ban, corporation), 0, false, true, result);
        if (result.isEmpty())
            ShowError(QStringLiteral("報表檔產出失敗"));
    } catch (const Exception&) {
        ShowError(QStringLiteral("報表檔產出失敗"));
    }
    // Only a plain file of that name is ours: a link planted there stays for its owner to see.
    if (const QFileInfo line(tmp); line.isFile() && !line.isSymLink())
        QFile::remove(tmp);
}

void UploadLogin::Forget()
{
    WipeText(BANPasswd);
}

QString ChangeFileExt(const QString& path, const QString& ext)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // The dot counts only when it comes after the last slash, so a dot in a folder name is left
    // alone: "a.b/c" with ".arc" gives "a.b/c.arc", not "a.arc".
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > slash)
        return path.left(dot) + ext;
    return path + ext;
}

QString ReceiptFolder(const QString& mediaType)
{
    // The year is the global DataYear, not a parameter, so it must be set before the call. A media
    // type "X" ends the path with "/X01/".
    return AddBackslash(GetUploadPath()) + QStringLiteral("Report/") + DataYear + u'/' + mediaType +
           QStringLiteral("01/");
}

QString ReceiptFileName(const QString& ban, const QString& corporation)
{
    // Unsafe characters are replaced one for one instead of dropped, so "a/b" becomes "a_b".
    QString safe;
    for (const QChar c : corporation) {
        const bool unsafe = c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c);
        safe += unsafe ? QChar(u'_') : c;
    }
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    // The limit counts UTF-8 bytes of the whole name. An 8-digit number and the extension take 12,
    // which leaves 243 bytes, or 81 characters of three bytes each. Only the corporation part is
    // shortened; the number and the extension stay whole.
    const QString ext = QStringLiteral(".rpt");
    // Cut whole characters (never half a surrogate pair) until the name fits in 255 bytes.
    while (!safe.isEmpty() && (ban + safe + ext).toUtf8().size() > 255)
        safe.chop(safe.size() >= 2 && safe.back().isLowSurrogate() ? 2 : 1);
    return ban + safe + ext;
}

qint64 GetUploadFileSize(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("檔案無法開啟:") + fileName);
    return file.size();
}

int SplitFile(const QString& fileName, qint64 pieceSize)
{
    // The whole file is held in memory. pieceSize must be positive, or the loop would not advance.
    // With 2097152, a file of 5000000 bytes gives two full pieces and one of 805696; an empty file
    // gives no piece and returns 0.
    const QByteArray bytes = ReadFileBytes(fileName);
    int k = 0;
    for (qint64 at = 0; at < bytes.size(); at += pieceSize) {
        ++k;
        WriteOwnerOnlyFileReplacing(fileName + u'.' + QString::number(k), bytes.mid(at, pieceSize));
    }
    return k;
}

QString FileEnDeToString(const QString& source, const QString& destination, int mode)
{
    const QString target =
        DelphiTrim(destination).isEmpty() ? ChangeFileExt(source, QStringLiteral(".sb")) : destination;
    QString text;
    try {
        const QByteArray in = ReadFileBytes(source);
        QByteArray out;
        if (mode == 0) {
            out = TBase64::NewLineAfterColumn(TBase64::Encode(in, true), 76).toLatin1();
        } else {
            QByteArray encoded = in;
            // Line breaks are taken out before decoding, so the 76-character lines that mode 0
            // writes can be read back. Every mode other than 0 takes this branch.
            encoded.replace("\r", "").replace("\n", "");
            out = TBase64::DecodeAscii(encoded);
        }
        WriteOwnerOnlyFileReplacing(target, out);
        // The text comes from the file just written, so what the caller signs or sends is what
        // lies on disk. Latin-1 maps each byte to one character, so decoded binary data keeps its
        // length too.
        text = QString::fromLatin1(ReadFileBytes(target));
    } catch (const Exception&) {
        throw Exception(QStringLiteral("檔案加／解密失敗"));
    }
    QFile::remove(ChangeFileExt(source, QStringLiteral(".sb")));
    return text;
}

bool UploadFilePieces(const QString& uploadURL, const QString& mediaFile, const QString& certType, const QString& ban,
                      const QString& mediaType, const QString& recordCount)
{
    QString receiptDir;
    try {
        // A failure here is turned into UploadFolderError so that RunUpload shows its own text; a
        // plain Exception would end up as the network message.
        receiptDir = ReceiptFolder(mediaType);
    } catch (const Exception& e) {
        throw UploadFolderError(e.message());
    }
    const QString archive = ChangeFileExt(mediaFile, QStringLiteral(".arc"));
    const QString encodedPiece = ChangeFileExt(mediaFile, QStringLiteral(".b64"));
    // The receipt folder is made before anything is sent, so a folder that can't be made stops the
    // upload while the server has not yet taken a piece.
    if (!QFileInfo(receiptDir).isDir() && !QDir().mkpath(receiptDir))
        throw UploadFolderError(DelphiFormat(u"無法產生申報成功報表檔案存放目錄:%s", {receiptDir}));
    // They hold the declaration: they go on every way out.
    auto cleanUp = qScopeGuard([&] { removeUploadFiles(mediaFile); });

    // fileSize and crc describe the working copy itself, not the archive or its pieces;
    // uploadSize, added per piece below, is the size of the encoded piece.
    QString common = QStringLiteral("&fileSize=") + QString::number(GetUploadFileSize(mediaFile)) +
                     QStringLiteral("&crc=") + TCRC32::CalcFileByName(mediaFile);
    if (!dmUploadCtrls->PrepareZipFile(mediaFile)) {
        ShowError(QStringLiteral("無法產生上傳壓縮檔"));
        return false;
    }
    const qint64 archiveSize = GetUploadFileSize(archive);
    // Rounded up in floating point, since integer division would lose the last short piece:
    // 2097152 bytes give 1 piece, 2097153 give 2.
    const int n = static_cast<int>(std::ceil(double(archiveSize) / double(UploadPieceSize)));
    // Only the common parameters are logged. uploadURL stays out because it can carry the
    // password.
    WriteActionLog(mediaFile + u':' + common);
    if (n <= 1) {
        common += QStringLiteral("&isSplitFile=N&splitTotal=0") + QString::number(n);
    } else {
        SplitFile(archive, UploadPieceSize);
        common += QStringLiteral("&isSplitFile=Y&splitTotal=") + QString::number(n);
    }

    bool result = false;
    for (int i = 1; i <= n; ++i) {
        // A single piece is the archive itself, sent with splitNo 0; SplitFile has not run then
        // and there is no ".1" file. With several, piece i is the file numbered i.
        const QString piece = n == 1 ? archive : archive + u'.' + QString::number(i);
        const QString splitNo = n == 1 ? QStringLiteral("0") : QString::number(i);
        // Each round overwrites the same encoded file, so its size must be read after this call
        // and before the next piece.
        const QString encoded = FileEnDeToString(piece, encodedPiece, 0);
        const QString uploadSize = QString::number(GetUploadFileSize(encodedPiece));
        QString seal;
        // With a certificate card the seal is the signature made over the encoded piece, and no
        // signature ends the upload. For the other logins the seal is the encoded piece.
        if (certType == QStringLiteral("2")) {
            QString signature;
            if (!RememberedPIN.isEmpty())
                SignTextWithPIN(encoded, RememberedPIN, signature);
            else
                SignTextPromptPIN(encoded, 0, signature);
            if (signature.isEmpty()) {
                ShowError(QStringLiteral("檔案加密失敗"));
                return false;
            }
            seal = UrlEscapeBase64(signature);
        } else {
            seal = encoded;
        }
        // The request carries the password of an account login.
        QString request = uploadURL + common + QStringLiteral("&splitNo=") + splitNo + QStringLiteral("&uploadSize=") +
                          uploadSize + QStringLiteral("&seal=") + seal;
        QString reply;
        PostRequest(request, QString(), reply);
        WipeText(request);
        if (reply.isEmpty()) {
            // A piece that got no answer was not taken: say so, not nothing.
            ShowError(kNetworkFailed);
            return false;
        }
        ParseReplyXML(reply);
        if (!ReplyTAX)
            return false;
        // A reply without a readable code counts as a refusal too, since replyCode then gives
        // -999.
        if (replyCode() != 0) {
            ShowError(ReplyTAX->Msg());
            return false;
        }
        if (i == n)
            WriteReceipt(receiptDir, ban, recordCount);
        result = true;
    }
    // Still false when there was no piece at all, because the loop body never ran.
    return result;
}

UploadResult RunUpload(const QString& mediaType, const QString& mediaFile, const QString& ban, const QString& dataYear,
                       const QString& recordCount, const UploadHooks& hooks)
{
    const QString base = FilingServerBaseAddress();
    const QString queryAddress = base + FilingQueryPath(mediaType);
    const QString uploadAddress = base + FilingUploadPath(mediaType);

    UploadLogin login;
    QString queryParams;
    QString uploadParams;
    QString query;
    QString uploadURL;
    // Declared after the texts it wipes, so it runs before they are destroyed, and before the
    // login hook, so a password is wiped even if a later step returns early or throws.
    auto forget = qScopeGuard([&] {
        login.Forget();
        WipeText(queryParams);
        WipeText(uploadParams);
        WipeText(query);
        WipeText(uploadURL);
        ClearAgentPassword();
    });
    // Without a login hook doUpLoad keeps its default false, and the run ends as Stopped.
    if (hooks.login)
        hooks.login(ban, login);
    WriteActionLog(QStringLiteral("憑證種類: ") + login.CertType);
    if (!login.doUpLoad)
        return UploadResult::Stopped;
    queryParams = dmUploadCtrls->insertVar(1, mediaType, dataYear, ban, login.CertType, login.BANPasswd, login.agentBan,
                                           QString());
    if (queryParams.isEmpty())
        return UploadResult::Stopped;

    bool waiting = false;
    // Can be called more than once: the flag lets waitEnds run a single time, whether an early
    // exit or the guard below gets here first. The flag is set after waitStarts has returned, so a
    // wait that never began is not ended.
    auto endWait = [&] {
        if (waiting && hooks.waitEnds)
            hooks.waitEnds();
        waiting = false;
    };
    auto closeWait = qScopeGuard(endWait);
    if (hooks.waitStarts)
        hooks.waitStarts(QStringLiteral("申報資料檔案上傳中...請稍候..."));
    waiting = true;
    try {
        QString reply;
        query = queryAddress + queryParams;
        PostRequest(query, QString(), reply);
        WipeText(query);
        if (reply.isEmpty()) {
            endWait();
            ShowError(kNetworkFailed);
            return UploadResult::Failed;
        }
        ParseReplyXML(reply);
        if (!ReplyTAX) {
            endWait();
            return UploadResult::Failed;
        }
        if (replyCode() != 0) {
            ShowError(ReplyTAX->Msg());
            return UploadResult::Failed;
        }
        const QString orgntp = dataValue(QStringLiteral("orgntp"));
        // These two organisation types are turned away after the query, before the archive is made
        // or a piece is sent.
        if (orgntp == QStringLiteral("5") || orgntp == QStringLiteral("6")) {
            ShowInfo(QStringLiteral("獨資合夥組織請併001檔網路申報或另採媒體申報"));
            return UploadResult::Failed;
        }
        // The serial comes from the query's reply and has to be read now, as UploadFilePieces
        // replaces ReplyTAX with the replies to its pieces.
        uploadParams = dmUploadCtrls->insertVar(2, mediaType, dataYear, ban, login.CertType, login.BANPasswd,
                                                login.agentBan, dataValue(QStringLiteral("updserial")));
        uploadURL = uploadAddress + uploadParams;
        if (!UploadFilePieces(uploadURL, mediaFile, login.CertType, ban, mediaType, recordCount))
            return UploadResult::Failed;
        ShowInfo(QStringLiteral("上傳成功，請列印成功書表"));
        return UploadResult::Uploaded;
    } catch (const UploadFolderError& e) {
        ShowError(e.message());
    } catch (const Exception&) {
        ShowError(kNetworkFailed);
    }
    return UploadResult::Failed;
}

} // namespace kalbrin
