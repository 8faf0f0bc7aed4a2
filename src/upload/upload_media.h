#pragma once

#include "platform/exception.h"

#include <QString>

#include <functional>

namespace kalbrin {

// What the login gave: "2" certificate card, "1" account password, "9" agent firm; whether the
// upload goes on; the password (accounts) and the agent firm's business number.
struct UploadLogin {
    QString CertType;
    bool doUpLoad = false;
    QString BANPasswd;
    QString agentBan;
    // Wipes the password.
    void Forget();
};

// What the upload asks of the window.
struct UploadHooks {
    // The login for the company's business number; it fills the login (doUpLoad false stops).
    std::function<void(const QString& ban, UploadLogin& login)> login;
    // Around the requests (the wait dialog); waitEnds runs on every way out once waitStarts ran.
    std::function<void(const QString& message)> waitStarts;
    std::function<void()> waitEnds;
};

enum class UploadResult {
    Stopped,  // no login, or nothing was sent
    Failed,   // a box said why
    Uploaded, // every piece was accepted (the receipt may still have failed: its box said so)
};

// A folder the upload needs could not be made; its text is shown as it is.
class UploadFolderError : public Exception {
public:
    using Exception::Exception;
};

// The upload of a declaration's ".a01" working copy: login, query request, archive, pieces and
// receipt. Every outcome is shown to the user through the boxes; the result says which it was.
// The upload's own files (archive, pieces, encoded piece) lie beside the working copy and are
// removed on every way out; the password is wiped on every way out.
UploadResult RunUpload(const QString& mediaType, const QString& mediaFile, const QString& ban, const QString& dataYear,
                       const QString& recordCount, const UploadHooks& hooks);

// Sends the archive of mediaFile in pieces behind uploadURL (which ends with the common upload
// parameters); true when the server accepted the last piece. The receipt is written from the last
// reply; a receipt that cannot be written is said in its own box and does not change the result.
bool UploadFilePieces(const QString& uploadURL, const QString& mediaFile, const QString& certType, const QString& ban,
                      const QString& mediaType, const QString& recordCount);

// The receipt step of the last piece, from the reply document (ReplyTAX): the receipt line of the
// business number, the reply's values and the record count, kept Base64-encoded as the receipt file
// of the business number and the corporation in receiptDir. The server has taken the filing by
// then, so a receipt that cannot be made is said in its box "報表檔產出失敗" and raises nothing.
void WriteReceipt(const QString& receiptDir, const QString& ban, const QString& recordCount);

// The size of a piece.
inline constexpr qint64 UploadPieceSize = 2097152;

// Writes the file's pieces of pieceSize bytes (the last one shorter) to fileName + ".1", ".2", ...;
// a file of exactly m pieces gives m files. Returns the number of pieces.
int SplitFile(const QString& fileName, qint64 pieceSize);
// Mode 0 writes the source's Base64 (lines of 76 characters joined by CR LF) into destination,
// mode 1 decodes; an empty destination is the source with ".sb". Returns the destination's text.
// Raises "檔案加／解密失敗".
QString FileEnDeToString(const QString& source, const QString& destination, int mode);
// The file's size in bytes; raises when it cannot be opened.
qint64 GetUploadFileSize(const QString& fileName);
// The path with its extension (after the last "." of the name) replaced; ext starts with ".".
QString ChangeFileExt(const QString& path, const QString& ext);
// The receipt file's name for the business number and the server's corporation value, safe as a
// file name: separators, control characters and :*?"<>| become "_", leading dots go, and the name
// stays within 255 bytes.
QString ReceiptFileName(const QString& ban, const QString& corporation);
// The folder of the receipts of the media type: upload folder, "Report/", DataYear, "/", type "01/".
QString ReceiptFolder(const QString& mediaType);

} // namespace kalbrin
