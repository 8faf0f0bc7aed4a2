/*
 * Builds a font from a list of families, the named face first and then Kai fallbacks for 標楷體 or
 * Ming fallbacks for any other face; without a positive pixelHeight the size stays at QFont's
 * default.
 */
#include "reports/form_fonts.h"

#include <QStringList>

namespace kalbrin {

QFont FormFont(const QString& face, int pixelHeight, bool bold)
{
    QStringList families{face};
    if (face == QStringLiteral("標楷體"))
        families << QStringLiteral("AR PL UKai TW") << QStringLiteral("AR PL UKai CN");
    else
        families << QStringLiteral("AR PL UMing TW") << QStringLiteral("AR PL UMing CN");
    QFont font;
    font.setFamilies(families);
    if (pixelHeight > 0)
        font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace kalbrin
