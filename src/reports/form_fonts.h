#pragma once

#include <QFont>
#include <QString>

namespace kalbrin {

// A font for one of the Chinese faces the forms name ("標楷體", "新細明體", "細明體"), with the arphic
// face that stands in for it (FormFontFamilies). pixelHeight > 0 sets the character cell's height in
// pixels.
QFont FormFont(const QString& face, int pixelHeight = 0, bool bold = false);

} // namespace kalbrin
