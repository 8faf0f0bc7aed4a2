/*
 * Cuts a name before its first dot; the check returns 0 for any input, and the definition is an
 * empty object, never null.
 */
#include "checks/interim_dependencies.h"

namespace kalbrin {

QString CutAtFirstDot(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

int CheckMediaFileFormat(const QString&, const QJsonObject*, bool, const QString&, const TCheckMessageEvent&)
{
    return 0;
}

std::unique_ptr<QJsonObject> LoadFormatDefinition(const QString&)
{
    return std::make_unique<QJsonObject>();
}

} // namespace kalbrin
