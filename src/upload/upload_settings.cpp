/*
 * Reads the upload settings from an INI file in the program's grandparent folder into
 * namespace-level variables. TdmUploadCtrls calls LoadUploadSettings while it is being
 * constructed, so the values are available once that module exists. A missing folder is reported
 * in a box but raises nothing, and the program goes on without the file.
 */
#include "upload/upload_settings.h"

#include "platform/app_paths.h"
#include "platform/exception.h"
#include "platform/profile_ini.h"
#include "services/message_boxes.h"

namespace kalbrin {

QString UploadIniDir;
bool UploadDebug = false;
QString UploadProxyIP;
QString UploadProxyPort;
QString UploadSslIP;
QString SSLFirstUploadProg;
QString SSLFirstUploadBProg;
QString SSLFirstUploadCProg;
QString SSLSecondUploadProg;
QString RegTaxUpLoadProg;
QString BHUpLoadProg;

void LoadUploadSettings()
{
    try {
        UploadIniDir = appPaths().grandparentDir;
        // Thrown only to reach the handler below, so an empty path and a failing lookup show the
        // same kind of box.
        if (UploadIniDir.isEmpty())
            throw Exception(QStringLiteral("程式資料夾未設定"));
    } catch (const Exception& e) {
        ShowError(QStringLiteral("建立使用者資料夾失敗: ") + e.message() + QStringLiteral("\r\n") +
                  QStringLiteral("請聯絡網路報稅客服中心。"));
    }
    // Without a folder there is no file to read: every key keeps its default.
    if (UploadIniDir.isEmpty()) {
        UploadDebug = false;
        return;
    }
    const TProfileIni ini(UploadIniDir, QString::fromUtf16(UploadIniName));
    const QString ssl = QStringLiteral("SSL");
    const QString prog = QStringLiteral("SSL_PROG");
    UploadProxyIP = ini.ReadString(ssl, QStringLiteral("PROXY_IP"), QString());
    UploadProxyPort = ini.ReadString(ssl, QStringLiteral("PROXY_PORT"), QString());
    // Only the value 1 switches it on; a missing key reads as 0 and any other number leaves it
    // off.
    UploadDebug = ini.ReadInteger(QStringLiteral("DEBUG"), QStringLiteral("DEBUG"), 0) == 1;
    UploadSslIP = ini.ReadString(ssl, QStringLiteral("SSL_IP"), QString());
    // The six programs share one key name and differ only in their section; a missing entry gives
    // an empty text.
    SSLFirstUploadProg = ini.ReadString(QStringLiteral("SSLFirstUpload"), prog, QString());
    SSLFirstUploadBProg = ini.ReadString(QStringLiteral("SSLFirstUploadB"), prog, QString());
    SSLFirstUploadCProg = ini.ReadString(QStringLiteral("SSLFirstUploadC"), prog, QString());
    SSLSecondUploadProg = ini.ReadString(QStringLiteral("SSLSecondUpload"), prog, QString());
    RegTaxUpLoadProg = ini.ReadString(QStringLiteral("RegTaxUpLoad"), prog, QString());
    BHUpLoadProg = ini.ReadString(QStringLiteral("BHUpLoad"), prog, QString());
}

} // namespace kalbrin
