#pragma once

#include <QString>

namespace kalbrin {

// Plain text search in the filing server's replies, without an XML parser. The tag is matched
// case-sensitively and as a prefix ("Msg" also finds "<MsgX"); entities are not decoded.

// The text of the first element whose tag starts with the name, up to its end tag (the rest of the
// reply when there is none); empty when there is no such element.
QString ExtractTagText(const QString& reply, const QString& tag);
// The same for the first element that starts with <Data Name="name"> written exactly so.
QString ExtractDataNameValue(const QString& reply, const QString& name);

} // namespace kalbrin
