#pragma once

#include "reports/report_pages.h"

class QWidget;

namespace kalbrin {

// The modal preview of a report, drawn as it prints.
void PreviewReport(const TQRPrinter& report, QWidget* parent);

} // namespace kalbrin
