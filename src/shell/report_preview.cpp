/*
 * Shows a report in a modal, maximized preview window that asks for its pages when it needs them,
 * so the report must outlive this call.
 */
#include "shell/report_preview.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

namespace kalbrin {

void PreviewReport(const TQRPrinter& report, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowState(Qt::WindowMaximized);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&report](QPrinter* target) { PaintReport(report, *target); });
    preview.exec();
}

} // namespace kalbrin
