#pragma once

#include "crypto/crc32.h"
#include "platform/dialog_components.h"
#include "services/version_control.h"
#include "upload/inet_check.h"
#include "upload/zlb_archive.h"

#include <QByteArrayView>
#include <QString>

namespace kalbrin {

// The MIME Base64 encoder: standard alphabet, "=" fill, no line breaks.
class TIdEncoderMIME {
public:
    QString EncodeBytes(QByteArrayView bytes) const;
    // The text's UTF-8 bytes.
    QString EncodeString(const QString& text) const;
};

// The upload data module: the archive writer, the checksum, the certificate and key file dialogs
// (shown through the Ui seam) and the MIME encoder; the filing posts go through PostRequest, which
// makes a connection of its own for each. Created once at start-up and owned by the application;
// reached through dmUploadCtrls. Creating it reads the upload settings (LoadUploadSettings).
class TdmUploadCtrls {
public:
    TdmUploadCtrls();
    ~TdmUploadCtrls();
    TdmUploadCtrls(const TdmUploadCtrls&) = delete;
    TdmUploadCtrls& operator=(const TdmUploadCtrls&) = delete;

    TCRC32 crcCheck;
    TZLBArchive ZLB;
    TOpenDialog odCert;    // ".cer" files
    TOpenDialog odPVK;     // ".pvk" files
    TINetCheck INetCheck1; // its list holds the public probe address (a build setting)
    TVersionControl VerControl;
    TIdEncoderMIME IdEncoderMIME1;

    // Makes the one-file archive FileName with the extension ".arc" (an old one is replaced). True
    // only when the archive was written whole and holds the file; never raises.
    bool PrepareZipFile(const QString& FileName);

    // The query (tp 1) or upload (tp 2) parameters, starting with "ban=", without "?"; any other tp
    // gives an empty text. A card login whose seal is not signed gives an empty text too. Values from
    // the user and the server go in through QueryValue.
    QString insertVar(int tp, const QString& MediaTP, const QString& upYR, const QString& upBan,
                      const QString& upCertType, const QString& upCertPassWd, const QString& upCertBan,
                      const QString& upSerial);

    void dmUploadCtrlsCreate();
};

extern TdmUploadCtrls* dmUploadCtrls;

} // namespace kalbrin
