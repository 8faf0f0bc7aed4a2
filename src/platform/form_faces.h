#pragma once

#include <QString>
#include <QStringList>

namespace kalbrin {

// The font families for one of the Chinese faces the forms and dialogs name ("標楷體", "新細明體",
// "細明體"): the named face first, then the Debian arphic face that stands in for it, so text renders
// the same whether or not the named face is installed.
QStringList FormFontFamilies(const QString& face);

} // namespace kalbrin
