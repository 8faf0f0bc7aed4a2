#pragma once

#include <QString>

class QPainter;

namespace kalbrin {

enum class TBarCodeShowType { bcoNone, bcoBoth };

// A Code 39 barcode of a text, drawn onto a canvas from its origin, optionally with the text below
// the bars. Narrow and wide elements are LineWidth and twice LineWidth pixels wide. Setting a
// property draws nothing; DrawBarcode does.
class TBarcode {
public:
    int FontSize = 10;
    QString Text = QStringLiteral("123456789");
    int LineHeight = 20;
    int LineWidth = 1;
    TBarCodeShowType ShowType = TBarCodeShowType::bcoNone;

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

// The nine-element pattern of a Code 39 character; empty for a character it has none for.
QString Code39Pattern(QChar c);

} // namespace kalbrin
