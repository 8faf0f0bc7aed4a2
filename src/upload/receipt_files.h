#pragma once

#include <QString>
#include <QStringList>

namespace kalbrin {

// The receipts the upload keeps: one file per company and name, "<business number><corporation>.rpt",
// holding the Base64 of one receipt line (ten fields joined by "|", ending in CR LF).

// The number of fields of a receipt line.
inline constexpr int ReceiptFieldCount = 10;

// The folder of the form's receipts: upload folder, "Report/", DataYear, "/", the form code, "/".
QString ReceiptFormFolder(const QString& formCode);
// The folder of the form's receipt PDF files: upload folder, "PDF/", DataYear, "/", the form code, "/".
QString ReceiptPdfFolder(const QString& formCode);
// The receipt PDF's name: the build's year prefix, "-", the business number, "-", the form code,
// "-申報成功收執聯.pdf".
QString ReceiptPdfName(const QString& ban, const QString& formCode);
// The path in the folder for the next receipt PDF of the business number: the receipt PDF's name
// while nothing of that name is there, else the name with "-2", "-3", ... before ".pdf", the
// first that is free. A file already there is never replaced.
QString FreeReceiptPdfPath(const QString& folder, const QString& ban, const QString& formCode);

// The receipt line of the ten values: joined by "|", ending in CR LF, in UTF-8. A "|" in a value
// becomes the full-width "｜" and a line break a blank, so that no value ends its field or the line.
QByteArray ReceiptLine(const QStringList& values);

// The list item of a receipt file name: the name without its final ".rpt"; empty when the name is
// no receipt's (another extension, or a name that does not start with a valid business number).
QString ReceiptListItem(const QString& fileName);
// The items of the folder's receipt files, each once, sorted.
QStringList ReceiptListItems(const QString& folder);

// Reads the receipt of the item in the folder: copies its file into workFolder (a private folder),
// decodes the copy into the receipt line file there, reads its first line and removes both files
// again, on every path. Raises when the file cannot be read, is not Base64 of UTF-8 text, or its
// line has fewer than ten fields or a first field that is no business number.
QStringList ReadReceiptFields(const QString& folder, const QString& item, const QString& workFolder);

} // namespace kalbrin
