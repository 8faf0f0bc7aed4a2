#pragma once

#include "upload/barcode_settings.h"

#include <QRect>
#include <QString>

class QPainter;

namespace kalbrin {

// A Code 39 barcode of a text, drawn onto a canvas from its origin, optionally with the text below
// the bars. Narrow and wide elements are LineWidth and twice LineWidth pixels wide. Setting a
// property draws nothing; DrawBarcode does. Made from settings, it draws what they say (the
// communication data module's Barcode).
class TBarcode : public TBarcodeSettings {
public:
    TBarcode() = default;
    explicit TBarcode(const TBarcodeSettings& settings) : TBarcodeSettings(settings) {}

    QString Version() const { return QStringLiteral("20090116-001"); }

    // "0" for a narrow and "1" for a wide element, bar and space in turn from a bar: "*", the text
    // and "*", with one narrow space between characters. A character Code 39 has no pattern for
    // (a lower-case letter, say) is left out whole, gap included, so the rest of the code keeps
    // its bars and spaces in step.
    QString ElementString() const;
    // The width DrawBarcode covers.
    int BarcodeWidth() const;
    void DrawBarcode(QPainter& Canvas) const;
};

// The barcode kit's barcode: the Code 39 bars of BarCode fitted to the width of the area (each
// narrow element as many whole pixels as fit, at least one), between the captions above and below.
class TpsBarcode : public TpsBarcodeSettings {
public:
    TpsBarcode() = default;
    explicit TpsBarcode(const TpsBarcodeSettings& settings) : TpsBarcodeSettings(settings) {}

    // The narrow element's width in the area.
    int ModuleWidth(const QRect& Area) const;
    void Paint(QPainter& Canvas, const QRect& Area) const;
};

// The nine-element pattern of a Code 39 character; empty for a character it has none for.
QString Code39Pattern(QChar c);

} // namespace kalbrin
