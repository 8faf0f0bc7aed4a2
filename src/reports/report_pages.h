#pragma once

#include <QImage>
#include <QPageSize>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QPrinter;

namespace kalbrin {

// The paper sizes a report can be laid out on.
enum class TQRPaperSize { A3, A4, A5, B4, B5, Letter, Legal };
enum class TQROrientation { Portrait, Landscape };

// The prepared pages of one report. Every page is drawn with a QPainter in the report's pixel
// space: 96 pixels to the inch, so an A4 portrait page is 794 x 1123 (landscape 1123 x 794). The
// same drawing serves the preview, the printer and the page images of the PDF export.
class TQRPrinter {
public:
    using PageDraw = std::function<void(QPainter& painter)>;

    TQRPaperSize PaperSize = TQRPaperSize::A4;
    TQROrientation Orientation = TQROrientation::Portrait;

    void AddPage(PageDraw draw);
    void Clear();
    int PageCount() const { return static_cast<int>(pages_.size()); }
    // The page's size in the report's pixel space.
    QSize PageSize() const;
    // Draws page n (from 1) with a painter whose coordinates are the report's pixel space.
    void DrawPage(int page, QPainter& painter) const;

private:
    std::vector<PageDraw> pages_;
};

// The paper size's name: "A4" for A4.
QString PaperSizeName(TQRPaperSize paperSize);
QPageSize::PageSizeId PageSizeId(TQRPaperSize paperSize);

// Page n (from 1) drawn at scale times its pixel size on white, as a 32-bit image.
QImage RenderPageImage(const TQRPrinter& report, int page, int scale);
// The same drawing into image, in the given format (a 32-bit one or 8-bit grey); the image is made
// anew only when it is not already of that size and format, so one image can serve page after page.
void DrawPageImage(const TQRPrinter& report, int page, int scale, QImage::Format format, QImage& image);
// Every page onto the printer, each filling the paper, which is set to the report's size and
// orientation first. The preview and printing both draw through this.
void PaintReport(const TQRPrinter& report, QPrinter& printer);
// Prints on the printer with the number of copies.
void PrintReport(const TQRPrinter& report, QPrinter& printer, int copies);

} // namespace kalbrin
