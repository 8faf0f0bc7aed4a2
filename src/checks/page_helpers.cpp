#include "checks/page_helpers.h"

#include "platform/app_paths.h"
#include "platform/private_files.h"
#include "services/file_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kalbrin {

QString PadLeftWith(const QString& text, int width, const QString& fill)
{
    // An empty fill would never lengthen the text, so the loop below would not end.
    if (fill.isEmpty())
        return text;
    // The fill goes in whole, so a longer one can overshoot: "x" to width 4 with "ab" gives
    // "ababx".
    QString out = text;
    while (out.size() < width)
        out.prepend(fill);
    return out;
}

QString CutAtFirstDot(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString IncludeBackslash(const QString& path)
{
    return IncludeTrailingSlash(path);
}

QString NewTempFileName(const QString& prefix)
{
    // The same name the common file services make for their working copies.
    return MakeTempFileName(prefix);
}

bool DeleteFileIfExists(const QString& fileName)
{
    const QFileInfo info(fileName);
    // exists() follows symbolic links, so a link whose target is gone counts as missing and is
    // left in place.
    if (!info.exists() || info.isDir())
        return false;
    return QFile::remove(fileName);
}

void RemoveFolderTree(const QString& folder)
{
    privatefiles::removeTree(folder, std::chrono::seconds(1));
}

QStringList RemoveFolderTreeWithin(const QString& folder, std::chrono::milliseconds budget)
{
    return privatefiles::removeTree(folder, {.retryWait = std::chrono::seconds(1), .retries = 5, .budget = budget})
        .left;
}

void detail::RemoveFolderTree(const QString& folder, std::chrono::milliseconds retryWait)
{
    privatefiles::removeTree(folder, retryWait);
}

} // namespace kalbrin
