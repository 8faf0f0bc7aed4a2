#include "reports/pdf_export.h"

#include "platform/app_paths.h"
#include "platform/exception.h"
#include "platform/private_files.h"
#include "platform/replacing_file.h"
#include "platform/ui.h"
#include "services/file_services.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kalbrin {

namespace {

constexpr int kImageScale = 3;

// Makes the folder with mode 0700 when it is missing; an existing one must be a real folder (not
// a link elsewhere) and is made private too, since the page images hold declaration data.
void ensurePrivateFolder(const QString& folder)
{
    QDir().mkpath(QFileInfo(folder.chopped(1)).path());
    const QByteArray path = privatefiles::nativePath(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw Exception(QStringLiteral("無法產生目錄:") + folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Exception(QStringLiteral("無法產生目錄:") + folder);
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        throw Exception(QStringLiteral("無法產生目錄:") + folder);
}

// Tries to delete an old file of the PDF's name; while it stays, asks the user to close it.
bool releaseOldFile(const QString& pdfFileName)
{
    for (;;) {
        QFile::remove(pdfFileName);
        if (!QFileInfo::exists(pdfFileName) && !QFileInfo(pdfFileName).isSymLink())
            return true;
        if (!AskOkCancel(QStringLiteral("無法存取以下這個檔案:\r\n") + pdfFileName +
                         QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選ok鍵，以利繼續作業。")))
            return false;
    }
}

void writePrivatePng(const QImage& image, const QString& path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw Exception(QStringLiteral("無法產生頁面影像:") + path);
    // A page file left by a run that was cut off is replaced.
    QFile::remove(path);
    privatefiles::Fd fd(privatefiles::createPrivateFile(path));
    privatefiles::writeAll(fd.get(), png.constData(), png.size(), path);
    fd.close(path);
}

QString pageImageName(const QString& folder, size_t printerIndex, int page)
{
    return folder + QString::asprintf("testPDF_%03zu_%04d.png", printerIndex, page);
}

// The page in points: the report's paper, turned for a landscape report.
QSizeF pagePoints(const TQRPrinter& printer)
{
    // From the paper's millimetres: the size in whole points is rounded.
    const QSizeF points = QPageSize(PageSizeId(printer.PaperSize)).size(QPageSize::Millimeter) * (72.0 / 25.4);
    return printer.Orientation == TQROrientation::Landscape ? points.transposed() : points;
}

QPDFObjectHandle imageStream(QPDF& pdf, const QString& pngPath)
{
    const QImage png(pngPath);
    if (png.isNull())
        throw Exception(QStringLiteral("無法讀取頁面影像:") + pngPath);
    const QImage rgb = png.convertToFormat(QImage::Format_RGB888);
    Pl_Buffer compressed("page image");
    Pl_Flate flate("page image flate", &compressed, Pl_Flate::a_deflate);
    const size_t rowBytes = static_cast<size_t>(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y)
        flate.write(rgb.constScanLine(y), rowBytes);
    flate.finish();
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(rgb.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(rgb.height()));
    image.replaceStreamData(compressed.getBufferSharedPointer(), QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    return image;
}

// A page of the given size that the image covers exactly.
void addImagePage(QPDF& pdf, QPDFPageDocumentHelper& pages, const QSizeF& points, const QString& pngPath)
{
    const std::string w = QUtil::double_to_string(points.width(), 3);
    const std::string h = QUtil::double_to_string(points.height(), 3);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", imageStream(pdf, pngPath));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 " + w + " " + h + "]"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q\n"));
    pages.addPage(QPDFPageObjectHelper(page), false);
}

void writePdf(const TQRPageList& pageList, const QStringList& pageImages, const QString& pdfFileName,
              const QString& password)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    qsizetype n = 0;
    for (const TQRPrinter* printer : pageList) {
        const QSizeF points = pagePoints(*printer);
        for (int p = 1; p <= printer->PageCount(); ++p, ++n) {
            if (n >= pageImages.size())
                throw Exception(QStringLiteral("頁面影像數量不符"));
            addImagePage(pdf, pages, points, pageImages.at(n));
        }
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Every file is encrypted, also with an empty password, and allows printing only.
    const QByteArray secret = password.toUtf8();
    writer.setR6EncryptionParameters(secret.constData(), secret.constData(), false, false, false, false, false, false,
                                     qpdf_r3p_full, true);
    writer.write();
    const std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
    // Written under a temporary name and renamed, so the PDF's name never holds a partial file.
    try {
        WriteReplacingFile(pdfFileName, QByteArrayView(bytes->getBuffer(), qsizetype(bytes->getSize())));
    } catch (const FileWriteError&) {
        throw Exception(QStringLiteral("無法產製PDF檔案:") + pdfFileName);
    }
    if (!QFileInfo::exists(pdfFileName))
        throw Exception(QStringLiteral("無法產製PDF檔案:") + pdfFileName);
}

} // namespace

QString PdfWorkingFolder()
{
    QString temp = TempDir;
    // Never relative to the current folder: without a Temp folder set, the one beside the program.
    if (temp.isEmpty() && !appPaths().parentDir.isEmpty())
        temp = appPaths().parentDir + QStringLiteral("Temp/");
    if (temp.isEmpty() || QDir::isRelativePath(temp))
        throw Exception(QStringLiteral("暫存目錄未設定"));
    return IncludeTrailingSlash(temp) + SysID + QStringLiteral("PDF/");
}

bool QRPrinterToPdf(const TQRPrinter& printer, const QString& pdfFileName, const QString& password, int openAfter)
{
    return QRPagesToPdf(TQRPageList{&printer}, pdfFileName, password, openAfter);
}

bool QRPagesToPdf(const TQRPageList& pageList, const QString& pdfFileName, const QString& password, int openAfter)
{
    if (!releaseOldFile(pdfFileName))
        return false;
    const QString folder = PdfWorkingFolder();
    ensurePrivateFolder(folder);
    // The working folder's files go on every path; the folder itself stays.
    const auto cleanUp = [&folder] { DeleteDirTree(folder, QStringLiteral("*")); };
    try {
        QStringList pageImages;
        for (size_t i = 0; i < pageList.size(); ++i) {
            for (int p = 1; p <= pageList[i]->PageCount(); ++p) {
                const QString path = pageImageName(folder, i, p);
                writePrivatePng(RenderPageImage(*pageList[i], p, kImageScale), path);
                pageImages << path;
            }
        }
        const bool made = PngListToPdf(pageList, pageImages, pdfFileName, password, openAfter);
        cleanUp();
        return made;
    } catch (...) {
        cleanUp();
        throw;
    }
}

bool PngListToPdf(const TQRPageList& pageList, const QStringList& pageImages, const QString& pdfFileName,
                  const QString& password, int openAfter)
{
    try {
        writePdf(pageList, pageImages, pdfFileName, password);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("產製PDF失敗:") + e.message());
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("產製PDF失敗:") + QString::fromUtf8(e.what()));
    }
    if (openAfter == 1)
        OpenWithViewer(pdfFileName);
    return true;
}

} // namespace kalbrin
