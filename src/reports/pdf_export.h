#pragma once

#include "reports/report_pages.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kalbrin {

// Reports whose pages make one PDF file, in order; page numbers run on across them.
using TQRPageList = std::vector<const TQRPrinter*>;

// The folder in which the page images are made: TempDir + SysID + "PDF/", private to the user.
QString PdfWorkingFolder();

// Every PDF of the program is made here: one full-page image per page, encrypted with AES-256
// and the password as both user and owner password (also when it is empty), printing allowed
// and nothing else. openAfter 1 opens the finished file. False when the user gave up on a file
// of that name that could not be replaced; every failure raises "產製PDF失敗:" and its cause, and
// then no file is left under the PDF's name.
bool QRPrinterToPdf(const TQRPrinter& printer, const QString& pdfFileName, const QString& password, int openAfter);
// The pages of every report of the list, drawn at three times their size into PNG files of the
// working folder, which holds no file afterwards, on every path.
bool QRPagesToPdf(const TQRPageList& pageList, const QString& pdfFileName, const QString& password, int openAfter);
// The PDF from page images already made, one path per page in page order across the list.
bool PngListToPdf(const TQRPageList& pageList, const QStringList& pageImages, const QString& pdfFileName,
                  const QString& password, int openAfter);

} // namespace kalbrin
