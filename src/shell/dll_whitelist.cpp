/*
 * Checks the shared libraries in a folder against a text list of names and checksums, and deletes
 * single files. The check walks the folder and looks each library up in the list, so a listed
 * library that is absent from the folder is not reported.
 */
#include "shell/dll_whitelist.h"

#include "crypto/crc32.h"
#include "kalbrin/build_settings.h"
#include "platform/text_files.h"
#include "services/file_services.h"
#include "services/message_boxes.h"

#include <QDir>
#include <QFileInfo>

namespace kalbrin {

bool CheckDllWhitelist(const QString& folder, const QString& listFile)
{
    const QStringList lines = ReadTextLines(listFile, TextEncoding::Utf8);
    // Libraries are found whatever the case of their suffix, as the system's loader would take them.
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.so"), QStringLiteral("*.so.*")},
                                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QString problems;
    for (const QFileInfo& entry : entries) {
        // Real folders are passed over, but a link to a folder stays in the check under its own
        // name.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        const QString path = folder + u'/' + name;
        bool listed = false;
        // The search does not stop at the first match, so a name listed twice must satisfy both
        // checksums. A line with no checksum, or an empty one, accepts the file by name alone.
        for (const QString& line : lines) {
            const QStringList fields = line.split(u'|');
            if (fields.at(0) != name)
                continue;
            listed = true;
            const QString crc = fields.size() > 1 ? fields.at(1) : QString();
            if (!crc.isEmpty() && TCRC32::CalcFileByName(path) != crc)
                problems += path + QStringLiteral("\r\n");
        }
        if (!listed)
            problems += path + QStringLiteral("\r\n");
    }
    if (problems.isEmpty())
        return true;
    ShowError(QStringLiteral("發生錯誤，檔案來源有問題:\r\n") + problems + QStringLiteral("請重新安裝") +
              QString::fromUtf8(settings::ProductFamilyName));
    return false;
}

bool ForceDeleteFile(const QString& fileName)
{
    return ClearAndDeleteFile(fileName);
}

} // namespace kalbrin
