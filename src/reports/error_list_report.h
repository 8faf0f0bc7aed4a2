#pragma once

#include "reports/report_pages.h"

#include <QString>

#include <memory>

namespace kalbrin {

// The error list as a PDF file: the text of the error-list dialog laid over as many A4 pages as
// it needs, in 標楷體.
class TQRVeriErrLst {
public:
    TQRVeriErrLst();

    // The band's place on the page: the printable area of a 794 x 1123 page.
    static constexpr int BandLeft = 38;
    static constexpr int BandTop = 38;
    static constexpr int BandWidth = 718;
    static constexpr int BandHeight = 1043;

    QString ReportTitle;

    // Lays the text out (the band's text is replaced by it) and prepares the pages.
    void Prepare(const QString& ErrData);
    const TQRPrinter& QRPrinter() const { return printer_; }

    // Writes the text as GetUploadPath() + "ErrLst/" + DataYear + "/" + the business number of the
    // page data module + "-錯誤清單.pdf" and opens it. Uses the report in QRVeriErrLst when there
    // is one, else a new one, and frees it afterwards. Raises on failure.
    static void printErrLst(const QString& ErrData);

private:
    TQRPrinter printer_;
};

// The report made at start-up; the first export frees it (null afterwards).
extern std::unique_ptr<TQRVeriErrLst> QRVeriErrLst;

} // namespace kalbrin
