#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>

class QPainter;

namespace kalbrin {

// Colours as the forms store them: the low byte red, then green, then blue. A value whose top byte
// is 0xFF names a system colour, which the widget's palette supplies.
using TColor = quint32;

constexpr TColor rgb(int red, int green, int blue)
{
    return TColor(red & 0xFF) | (TColor(green & 0xFF) << 8) | (TColor(blue & 0xFF) << 16);
}

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowFrame = 0xFF000006;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clBtnShadow = 0xFF000010;
inline constexpr TColor clGrayText = 0xFF000011;
inline constexpr TColor clBtnHighlight = 0xFF000014;

// The colour to paint with; system colours come from the palette.
QColor ToQColor(TColor color, const QPalette& palette);

// A 3-D frame of `width` one-pixel rings on r, each a pixel further in: top and left in `top`,
// bottom and right in `bottom`.
void DrawFrame3D(QPainter& painter, QRect r, const QColor& top, const QColor& bottom, int width);

} // namespace kalbrin
