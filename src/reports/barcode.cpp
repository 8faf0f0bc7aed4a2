/*
 * Turns text into Code 39 bars and paints them with optional captions. The element string is the
 * shared basis: the width calculation and the drawing both walk it, so they agree on the space
 * covered. Fitting to an area first measures the code at one pixel per narrow element, then scales
 * by whole pixels, centres the result and hands over to the plain drawing.
 */
#include "reports/barcode.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kalbrin {

namespace {

struct Code39Char {
    char16_t c;
    const char* pattern;
};

// The 44 characters of Code 39 with their bar-space patterns ("1" wide).
constexpr Code39Char kCode39[] = {
    {u'0', "000110100"}, {u'1', "100100001"}, {u'2', "001100001"}, {u'3', "101100000"}, {u'4', "000110001"},
    {u'5', "100110000"}, {u'6', "001110000"}, {u'7', "000100101"}, {u'8', "100100100"}, {u'9', "001100100"},
    {u'A', "100001001"}, {u'B', "001001001"}, {u'C', "101001000"}, {u'D', "000011001"}, {u'E', "100011000"},
    {u'F', "001011000"}, {u'G', "000001101"}, {u'H', "100001100"}, {u'I', "001001100"}, {u'J', "000011100"},
    {u'K', "100000011"}, {u'L', "001000011"}, {u'M', "101000010"}, {u'N', "000010011"}, {u'O', "100010010"},
    {u'P', "001010010"}, {u'Q', "000000111"}, {u'R', "100000110"}, {u'S', "001000110"}, {u'T', "000010110"},
    {u'U', "110000001"}, {u'V', "011000001"}, {u'W', "111000000"}, {u'X', "010010001"}, {u'Y', "110010000"},
    {u'Z', "011010000"}, {u'-', "010000101"}, {u'.', "110000100"}, {u' ', "011000100"}, {u'*', "010010100"},
    {u'$', "010101000"}, {u'/', "010100010"}, {u'+', "010001010"}, {u'%', "000101010"},
};

} // namespace

QString Code39Pattern(QChar c)
{
    for (const Code39Char& entry : kCode39)
        if (entry.c == c.unicode())
            return QString::fromLatin1(entry.pattern);
    return QString();
}

QString TBarcode::ElementString() const
{
    const QString s = QStringLiteral("*") + Text + QStringLiteral("*");
    QString elements;
    for (const QChar c : s) {
        const QString pattern = Code39Pattern(c);
        if (pattern.isEmpty())
            continue;
        // Nine elements per character put this gap at an odd index (9 after the first character),
        // which is drawn as a space, so the next character starts with a bar at index 10.
        if (!elements.isEmpty())
            elements += u'0';
        elements += pattern;
    }
    return elements;
}

int TBarcode::BarcodeWidth() const
{
    // Each pattern has three wide and six narrow elements, 12 line widths; "A" becomes *A* and
    // takes 3 * 12 + 2 gaps = 38.
    int width = 0;
    for (const QChar e : ElementString())
        width += e == u'1' ? 2 * LineWidth : LineWidth;
    return width;
}

void TBarcode::DrawBarcode(QPainter& Canvas) const
{
    const int barHeight = ShowType == TBarCodeShowType::bcoBoth ? LineHeight - (FontSize + 8) : LineHeight;
    const QString elements = ElementString();
    int x = 0;
    for (qsizetype k = 0; k < elements.size(); ++k) {
        const int width = elements[k] == u'1' ? 2 * LineWidth : LineWidth;
        // Elements alternate from a bar: the even indexes (odd when counted from 1) are bars.
        Canvas.fillRect(QRect(x, 0, width, barHeight), k % 2 == 0 ? Qt::black : Qt::white);
        x += width;
    }
    // Font, pen and brush stay changed on the canvas afterwards; Paint brackets the call with save
    // and restore for that reason.
    QFont font = Canvas.font();
    font.setPointSize(FontSize);
    Canvas.setFont(font);
    Canvas.setPen(Qt::black);
    Canvas.setBrush(Qt::white);
    if (ShowType == TBarCodeShowType::bcoBoth) {
        const QRect from(1, LineHeight - FontSize - 8, 1 << 16, 1 << 16);
        Canvas.drawText(from, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, Text);
    }
}

int TpsBarcode::ModuleWidth(const QRect& Area) const
{
    TBarcode code;
    code.Text = BarCode;
    code.LineWidth = 1;
    // The start and stop characters alone measure 25, so the divisor is never zero. For "A", an
    // area 200 wide gives 200 / 38 = 5.
    return std::max(1, Area.width() / code.BarcodeWidth());
}

void TpsBarcode::Paint(QPainter& Canvas, const QRect& Area) const
{
    const int textHeight = QFontMetrics(Canvas.font()).height();
    QRect bars = Area;
    Canvas.setPen(Qt::black);
    if (CaptionUpper) {
        Canvas.drawText(QRect(Area.left(), Area.top(), Area.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
                        BarCode);
        bars.setTop(Area.top() + textHeight);
    }
    if (CaptionBottom) {
        // QRect::bottom() is top + height - 1, hence the + 1: rows 0 to 99 with 15-pixel text put
        // the caption on 85 to 99 and end the bars at 84.
        Canvas.drawText(QRect(Area.left(), Area.bottom() + 1 - textHeight, Area.width(), textHeight),
                        Qt::AlignHCenter | Qt::AlignBottom, BarCode);
        bars.setBottom(Area.bottom() - textHeight);
    }
    TBarcode code;
    code.Text = BarCode;
    code.LineWidth = ModuleWidth(Area);
    code.LineHeight = bars.height();
    Canvas.save();
    // Bars wider than the area start at its left edge and run past the right one.
    Canvas.translate(bars.left() + std::max(0, (Area.width() - code.BarcodeWidth()) / 2), bars.top());
    code.DrawBarcode(Canvas);
    Canvas.restore();
}

} // namespace kalbrin
