#pragma once

#include <QString>
#include <QStringList>

namespace kalbrin {

// The lines of a text as a list box or rich-text box holds them: a line ends at CR LF, at a lone
// CR or at a lone LF; a break at the very end adds no empty line.
QStringList SplitTextLines(const QString& text);

// Stand-ins for the shared boxes, the action log and the kind setting until they land.
namespace shellinterim {
void ShowInfo(const QString& text);
void ShowError(const QString& text);
bool AskYesNo(const QString& text);
void WriteActionLog(const QString& text);
} // namespace shellinterim
using shellinterim::AskYesNo;
using shellinterim::ShowError;
using shellinterim::ShowInfo;
using shellinterim::WriteActionLog;

// The declaration kind chosen last ("1", "2", "0").
void SetVerifyType(const QString& kind);
QString VerifyTypeValue();

} // namespace kalbrin

namespace kalbrin {

// Each decimal digit as its full-width form (１１４ for 114).
QString ToFullWidthDigits(const QString& digits);
// Today's local date as a ROC date, "yyy/MM/dd".
QString TodayRocDateSlashed();

} // namespace kalbrin
