#include "reports/report_pages.h"

#include "platform/exception.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace kalbrin {

namespace {

// A4 of 210 x 297 mm becomes 794 x 1123 pixels. Forms with fixed coordinates depend on this value.
constexpr double kReportDpi = 96.0;

struct Paper {
    TQRPaperSize size;
    const char* name;
    QPageSize::PageSizeId id;
};

constexpr Paper kPapers[] = {
    {TQRPaperSize::A3, "A3", QPageSize::A3},          {TQRPaperSize::A4, "A4", QPageSize::A4},
    {TQRPaperSize::A5, "A5", QPageSize::A5},          {TQRPaperSize::B4, "B4", QPageSize::B4},
    {TQRPaperSize::B5, "B5", QPageSize::B5},          {TQRPaperSize::Letter, "Letter", QPageSize::Letter},
    {TQRPaperSize::Legal, "Legal", QPageSize::Legal},
};

const Paper& paperOf(TQRPaperSize size)
{
    for (const Paper& paper : kPapers)
        if (paper.size == size)
            return paper;
    // A size that is not in the table is treated as A4, the second entry, so the table's order
    // matters.
    return kPapers[1];
}

void checkPage(const TQRPrinter& report, int page)
{
    // Pages count from 1, so a report without pages rejects every number.
    if (page < 1 || page > report.PageCount())
        throw ListIndexError(page);
}

} // namespace

void TQRPrinter::AddPage(PageDraw draw)
{
    pages_.push_back(std::move(draw));
}

void TQRPrinter::Clear()
{
    pages_.clear();
}

QSize TQRPrinter::PageSize() const
{
    const QSizeF mm = QPageSize(PageSizeId(PaperSize)).size(QPageSize::Millimeter);
    const QSize px(qRound(mm.width() / 25.4 * kReportDpi), qRound(mm.height() / 25.4 * kReportDpi));
    return Orientation == TQROrientation::Landscape ? px.transposed() : px;
}

void TQRPrinter::DrawPage(int page, QPainter& painter) const
{
    checkPage(*this, page);
    // A drawing function may change the pen, font or transform; restoring the painter keeps that
    // from the caller and from the next page.
    painter.save();
    pages_[static_cast<size_t>(page - 1)](painter);
    painter.restore();
}

QString PaperSizeName(TQRPaperSize paperSize)
{
    return QString::fromLatin1(paperOf(paperSize).name);
}

QPageSize::PageSizeId PageSizeId(TQRPaperSize paperSize)
{
    return paperOf(paperSize).id;
}

QImage RenderPageImage(const TQRPrinter& report, int page, int scale)
{
    QImage image;
    DrawPageImage(report, page, scale, QImage::Format_ARGB32, image);
    return image;
}

void DrawPageImage(const TQRPrinter& report, int page, int scale, QImage::Format format, QImage& image)
{
    checkPage(report, page);
    const QSize size = report.PageSize() * scale;
    if (image.size() != size || image.format() != format) {
        image = QImage(size, format);
        if (image.isNull())
            throw Exception(QStringLiteral("無法配置頁面影像記憶體"));
        // The page's own resolution, so point-sized fonts keep their size at any scale.
        const int dotsPerMeter = qRound(kReportDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    report.DrawPage(page, painter);
    painter.end();
}

namespace {

// Every page onto the printer, the whole report `passes` times over.
void paintPasses(const TQRPrinter& report, QPrinter& printer, int passes)
{
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(PageSizeId(report.PaperSize)));
    printer.setPageOrientation(report.Orientation == TQROrientation::Landscape ? QPageLayout::Landscape
                                                                               : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(QStringLiteral("無法開始列印"));
    const QSize size = report.PageSize();
    bool first = true;
    for (int pass = 0; pass < passes; ++pass) {
        for (int page = 1; page <= report.PageCount(); ++page) {
            if (!first)
                printer.newPage();
            first = false;
            const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
            painter.save();
            painter.setViewport(QRect(QPoint(0, 0), paper.size()));
            painter.setWindow(QRect(QPoint(0, 0), size));
            report.DrawPage(page, painter);
            painter.restore();
        }
    }
    painter.end();
}

} // namespace

void PaintReport(const TQRPrinter& report, QPrinter& printer)
{
    paintPasses(report, printer, 1);
}

void PrintReport(const TQRPrinter& report, QPrinter& printer, int copies)
{
    // A print queue makes the copies itself; a printer that writes a file (or cannot make copies)
    // gets the pages that many times.
    const bool queueCopies = printer.outputFormat() == QPrinter::NativeFormat && printer.supportsMultipleCopies();
    printer.setCopyCount(queueCopies ? copies : 1);
    paintPasses(report, printer, queueCopies ? 1 : std::max(copies, 1));
}

} // namespace kalbrin
