#include "reports/error_list_report.h"

#include "checks/page_data_module.h"
#include "platform/exception.h"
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

// The laid-out text: every line of every paragraph, with the page and height at which it stands.
struct LaidOutText {
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    struct Placed {
        const QTextLayout* layout;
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

std::shared_ptr<LaidOutText> layOut(const QString& text)
{
    auto laid = std::make_shared<LaidOutText>();
    const QFont font = bandFont();
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid->pages.emplace_back();
    qreal y = 0;
    for (const QString& line : TextToLines(text)) {
        auto layout = std::make_unique<QTextLayout>(line, font, &layoutDevice());
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine()) {
            l.setLineWidth(TQRVeriErrLst::BandWidth);
            // A line that does not fit below the last one goes to the top of the next page.
            if (y + l.height() > TQRVeriErrLst::BandHeight && !laid->pages.back().empty()) {
                laid->pages.emplace_back();
                y = 0;
            }
            l.setPosition(QPointF(0, 0));
            laid->pages.back().push_back({layout.get(), l.lineNumber(), y});
            y += l.height();
        }
        layout->endLayout();
        laid->paragraphs.push_back(std::move(layout));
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
    const std::shared_ptr<LaidOutText> laid = layOut(ErrData);
    for (size_t page = 0; page < laid->pages.size(); ++page) {
        printer_.AddPage([laid, page](QPainter& painter) {
            const QRectF band(BandLeft, BandTop, BandWidth, BandHeight);
            painter.fillRect(band, Qt::white);
            painter.setPen(Qt::black);
            for (const LaidOutText::Placed& placed : laid->pages[page]) {
                const QTextLine line = placed.layout->lineAt(placed.line);
                line.draw(&painter, band.topLeft() + QPointF(0, placed.y));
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
