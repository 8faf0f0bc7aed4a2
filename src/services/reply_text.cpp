#include "services/reply_text.h"

namespace kalbrin {

namespace {

// The text up to the first delimiter, removed from the text with the delimiter (the whole text
// when there is none).
QString fetch(QString& text, const QString& delimiter)
{
    const qsizetype at = text.indexOf(delimiter);
    if (at < 0)
        return std::exchange(text, QString());
    QString head = text.first(at);
    text.remove(0, at + delimiter.size());
    return head;
}

QString between(const QString& reply, const QString& start, const QString& end)
{
    const qsizetype at = reply.indexOf(start);
    if (at < 0)
        return {};
    QString rest = reply.sliced(at + start.size());
    fetch(rest, QStringLiteral(">"));
    return fetch(rest, end);
}

} // namespace

QString ExtractTagText(const QString& reply, const QString& tag)
{
    return between(reply, u'<' + tag, QStringLiteral("</") + tag);
}

QString ExtractDataNameValue(const QString& reply, const QString& name)
{
    return between(reply, QStringLiteral("<Data Name=\"") + name + u'"', QStringLiteral("</Data"));
}

} // namespace kalbrin
