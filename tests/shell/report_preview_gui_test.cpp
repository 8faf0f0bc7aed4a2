#include "support/gui_app.h"

#include "shell/report_preview.h"
#include "support/modal_driver.h"

#include <QPainter>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

TEST(ReportPreview, ShowsTheReportModallyAndDrawsItsPages)
{
    TQRPrinter report;
    int drawn = 0;
    for (int i = 0; i < 2; ++i)
        report.AddPage([&drawn](QPainter& painter) {
            ++drawn;
            painter.drawText(100, 100, QStringLiteral("頁"));
        });
    QString shown;
    test::WhenModal([&](QWidget* w) {
        shown = QString::fromLatin1(w->metaObject()->className());
        w->close();
    });
    PreviewReport(report, nullptr);
    EXPECT_EQ(shown, QStringLiteral("QPrintPreviewDialog"));
    EXPECT_GE(drawn, 2);
}

} // namespace
} // namespace kalbrin
