#pragma once

// Stand-ins for routines of neighbouring areas that have not landed on this branch yet; each goes
// when the real one is merged.

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace kalbrin {

void ShowError(const QString& text);
bool IsBadIdNo(const QString& id, bool emptyAllowed, qint64 marker);
bool IsValidBAN(const QString& text);
bool IsValidRocYmd(const QString& text);
QString FormatAmountText(double amount);
bool CheckMediaFileBAN(const QString& file, const QString& ban);
bool HasUtf8Bom(const QString& file);
QString CutAtFirstDot(const QString& name);

using TCheckMessageEvent = std::function<void(QObject* Sender, const QString& Msg)>;
int CheckMediaFileFormat(const QString& FileName, const QJsonObject* Definitions, bool FieldCheck,
                         const QString& TableFilter, const TCheckMessageEvent& OnMessage);
std::unique_ptr<QJsonObject> LoadFormatDefinition(const QString& name);

} // namespace kalbrin
