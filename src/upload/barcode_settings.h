#pragma once

#include <QString>

namespace kalbrin {

// The barcodes on the communication data module are settings here: the module stands below the
// report layer, which draws them (TBarcode and TpsBarcode of reports/barcode.h take these
// settings as they are).

enum class TBarCodeShowType { bcoNone, bcoBoth };

// A Code 39 barcode of Text: bars LineHeight pixels high, narrow and wide elements LineWidth and
// twice LineWidth pixels wide, with bcoBoth the text in FontSize below the bars.
struct TBarcodeSettings {
    int FontSize = 10;
    QString Text = QStringLiteral("123456789");
    int LineHeight = 20;
    int LineWidth = 1;
    TBarCodeShowType ShowType = TBarCodeShowType::bcoNone;
};

// The barcode kit's symbologies the program has: Code 39 only.
enum class TpsBarcodeSymbology { Code39 };

// A barcode of BarCode fitted into the area it is drawn in, with BarCode written as a caption
// above the bars (CaptionUpper) and below them (CaptionBottom).
struct TpsBarcodeSettings {
    TpsBarcodeSymbology BarcodeSymbology = TpsBarcodeSymbology::Code39;
    QString BarCode;
    bool CaptionUpper = true;
    bool CaptionBottom = true;
};

} // namespace kalbrin
