/*
 * Lists the named face first, then two Kai families for 標楷體 or two Ming families for any other
 * name.
 */
#include "platform/form_faces.h"

namespace kalbrin {

QStringList FormFontFamilies(const QString& face)
{
    QStringList families{face};
    if (face == QStringLiteral("標楷體"))
        families << QStringLiteral("AR PL UKai TW") << QStringLiteral("AR PL UKai CN");
    else
        families << QStringLiteral("AR PL UMing TW") << QStringLiteral("AR PL UMing CN");
    return families;
}

} // namespace kalbrin
