#include "reports/error_list_report.h"

#include "checks/page_data_module.h"
#include "platform/exception.h"
#include "platform/parallel_ranges.h"
#include "platform/text_files.h"
#include "platform/ui.h"
#include "reports/form_fonts.h"
#include "reports/pdf_export.h"
#include "services/file_services.h"
#include "services/startup_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <vector>

namespace kalbrin {

std::unique_ptr<TQRVeriErrLst> QRVeriErrLst;

namespace {

// The text as pages: which line of which paragraph stands where on each page. Only the text and
// these places are kept; a page lays its paragraphs out again when it is drawn, so pages can be
// drawn in several threads at once (a layout is not to be shared between threads) and no layout of
// the whole text stays in memory.
struct ErrorListPages {
    QStringList paragraphs;
    struct Placed {
        int paragraph;
        int line;
        qreal y;
    };
    std::vector<std::vector<Placed>> pages;
};

// The device the text is laid out for: the report's 96 pixels to the inch.
const QImage& layoutDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return device;
}

QFont bandFont()
{
    QFont font = FormFont(QStringLiteral("標楷體"));
    font.setPointSize(10);
    // Unhinted, so the glyphs stand where the layout put them at every scale.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// One paragraph broken into lines of the band's width; the same text gives the same lines each time.
std::unique_ptr<QTextLayout> layOutParagraph(const QString& text, const QFont& font)
{
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto layout = std::make_unique<QTextLayout>(text, font, &layoutDevice());
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine()) {
        l.setLineWidth(TQRVeriErrLst::BandWidth);
        l.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

std::shared_ptr<ErrorListPages> paginate(const QString& text)
{
    auto laid = std::make_shared<ErrorListPages>();
    laid->paragraphs = TextToLines(text);
    const qsizetype count = laid->paragraphs.size();
    // Breaking the paragraphs into lines is most of the work and each paragraph stands alone, so it
    // is shared out; only the lines' heights are kept to place them on the pages.
    std::vector<std::vector<qreal>> heights(static_cast<size_t>(count));
    ForEachRange(count, RangePieces(count, 2000), [&](int, qint64 from, qint64 to) {
        const QFont font = bandFont();
        for (qint64 p = from; p < to; ++p) {
            const std::unique_ptr<QTextLayout> layout = layOutParagraph(laid->paragraphs.at(p), font);
            for (int n = 0; n < layout->lineCount(); ++n)
                heights[size_t(p)].push_back(layout->lineAt(n).height());
        }
    });
    laid->pages.emplace_back();
    qreal y = 0;
    for (qsizetype p = 0; p < count; ++p) {
        for (size_t n = 0; n < heights[size_t(p)].size(); ++n) {
            const qreal height = heights[size_t(p)][n];
            // A line that does not fit below the last one goes to the top of the next page.
            if (y + height > TQRVeriErrLst::BandHeight && !laid->pages.back().empty()) {
                laid->pages.emplace_back();
                y = 0;
            }
            laid->pages.back().push_back({int(p), int(n), y});
            y += height;
        }
    }
    return laid;
}

void ensureFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        throw Exception(QStringLiteral("無法產生目錄:") + folder);
}

// The business number names the file; it may not lead out of the folder.
QString fileBan()
{
    const QString ban = dmAllPages ? dmAllPages->FMainBAN : QString();
    for (const QChar c : ban)
        if (c == u'/' || c.category() == QChar::Other_Control)
            throw Exception(QStringLiteral("統一編號含有不能做為檔名的字元:") + ban);
    return ban;
}

} // namespace

TQRVeriErrLst::TQRVeriErrLst() : ReportTitle(QStringLiteral("審核異常清單"))
{
    printer_.PaperSize = TQRPaperSize::A4;
    printer_.Orientation = TQROrientation::Portrait;
}

void TQRVeriErrLst::Prepare(const QString& ErrData)
{
    printer_.Clear();
    const std::shared_ptr<ErrorListPages> laid = paginate(ErrData);
    for (size_t page = 0; page < laid->pages.size(); ++page) {
        printer_.AddPage([laid, page](QPainter& painter) {
            const QRectF band(BandLeft, BandTop, BandWidth, BandHeight);
            painter.fillRect(band, Qt::white);
            painter.setPen(Qt::black);
            // A font of the page's own: a font's data is not to be shared between threads either.
            const QFont font = bandFont();
            std::unique_ptr<QTextLayout> layout;
            int laidOut = -1;
            for (const ErrorListPages::Placed& placed : laid->pages[page]) {
                if (placed.paragraph != laidOut) {
                    layout = layOutParagraph(laid->paragraphs.at(placed.paragraph), font);
                    laidOut = placed.paragraph;
                }
                layout->lineAt(placed.line).draw(&painter, band.topLeft() + QPointF(0, placed.y));
            }
        });
    }
}

void TQRVeriErrLst::printErrLst(const QString& ErrData)
{
    const QString folder = GetUploadPath() + QStringLiteral("ErrLst/");
    ensureFolder(folder);
    const QString yearFolder = folder + DataYear + QStringLiteral("/");
    ensureFolder(yearFolder);
    const QString pdfFileName = yearFolder + fileBan() + QStringLiteral("-錯誤清單.pdf");
    std::unique_ptr<TQRVeriErrLst> report = std::move(QRVeriErrLst);
    if (!report)
        report = std::make_unique<TQRVeriErrLst>();
    ui().processEvents();
    report->Prepare(ErrData);
    // A cancelled question about a file still open ends the export without a word.
    QRPrinterToPdf(report->QRPrinter(), pdfFileName, QString(), 1);
}

} // namespace kalbrin
