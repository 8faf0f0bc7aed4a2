/*
 * Builds a QFont from a face's family list; a pixelHeight of 0 keeps Qt's default size.
 */
#include "reports/form_fonts.h"

#include "platform/form_faces.h"

namespace kalbrin {

QFont FormFont(const QString& face, int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies(FormFontFamilies(face));
    if (pixelHeight > 0)
        font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace kalbrin
