#include "shell/shell_support.h"

#include "platform/ui.h"

namespace kalbrin {

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

namespace {
QString verifyType;
}

namespace shellinterim {

void ShowInfo(const QString& text)
{
    ui().messageBox(Ui::Icon::Information, QStringLiteral("系統提示訊息"), text, Ui::Ok);
}

void ShowError(const QString& text)
{
    ui().messageBox(Ui::Icon::Error, QStringLiteral("系統異常例外"), text, Ui::Ok);
}

bool AskYesNo(const QString& text)
{
    return ui().messageBox(Ui::Icon::Question, QStringLiteral("系統提示訊息"), text, Ui::Yes | Ui::No) == Ui::Yes;
}

void WriteActionLog(const QString&) {}

} // namespace shellinterim

void SetVerifyType(const QString& kind)
{
    verifyType = kind;
}

QString VerifyTypeValue()
{
    return verifyType;
}

} // namespace kalbrin

#include <QDate>

namespace kalbrin {

QString ToFullWidthDigits(const QString& digits)
{
    QString out;
    for (QChar c : digits)
        out.append(c.unicode() >= u'0' && c.unicode() <= u'9' ? QChar(char16_t(0xFF10 + (c.unicode() - u'0'))) : c);
    return out;
}

QString TodayRocDateSlashed()
{
    const QDate d = QDate::currentDate();
    return QStringLiteral("%1/%2/%3")
        .arg(d.year() - 1911, 3, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

} // namespace kalbrin
