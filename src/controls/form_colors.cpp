/*
 * Turns the forms' stored colour numbers into Qt colours, by their bytes or through a palette
 * role, and draws the ringed frame that looks raised or sunken depending on which colour is passed
 * as top.
 */
#include "controls/form_colors.h"

#include <QPainter>

namespace kalbrin {

QColor ToQColor(TColor color, const QPalette& palette)
{
    // clNavy, 0x800000, has top byte 0 and gives red 0, green 0, blue 128.
    if ((color >> 24) != 0xFF)
        return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
    switch (color) {
    case clWindow:
        return palette.color(QPalette::Active, QPalette::Base);
    case clWindowFrame:
        return palette.color(QPalette::Active, QPalette::Shadow);
    case clBtnFace:
        return palette.color(QPalette::Active, QPalette::Button);
    case clBtnShadow:
        return palette.color(QPalette::Active, QPalette::Dark);
    case clGrayText:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case clBtnHighlight:
        return palette.color(QPalette::Active, QPalette::Light);
    default:
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

void DrawFrame3D(QPainter& p, QRect r, const QColor& top, const QColor& bottom, int width)
{
    int left = r.left(), t = r.top(), right = r.left() + r.width() - 1, b = r.top() + r.height() - 1;
    for (; width > 0 && left <= right && t <= b; --width) {
        p.fillRect(QRect(QPoint(left, t), QPoint(left, b)), top);
        // Stops one pixel short, so the top right corner takes the bottom colour, as the bottom
        // left one does through the last fill.
        p.fillRect(QRect(QPoint(left, t), QPoint(right - 1, t)), top);
        p.fillRect(QRect(QPoint(right, t), QPoint(right, b)), bottom);
        p.fillRect(QRect(QPoint(left, b), QPoint(right, b)), bottom);
        ++left, ++t, --right, --b;
    }
}

} // namespace kalbrin
