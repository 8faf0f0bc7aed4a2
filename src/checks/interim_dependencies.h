#pragma once

// Stand-ins for routines of neighbouring areas that have not landed on this branch yet; each goes
// when the real one is merged.

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace kalbrin {

QString CutAtFirstDot(const QString& name);

using TCheckMessageEvent = std::function<void(QObject* Sender, const QString& Msg)>;
int CheckMediaFileFormat(const QString& FileName, const QJsonObject* Definitions, bool FieldCheck,
                         const QString& TableFilter, const TCheckMessageEvent& OnMessage);
std::unique_ptr<QJsonObject> LoadFormatDefinition(const QString& name);

} // namespace kalbrin
