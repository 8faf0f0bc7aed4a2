#include "reports/pdf_export.h"

#include "platform/app_paths.h"
#include "platform/exception.h"
#include "platform/parallel_ranges.h"
#include "platform/private_files.h"
#include "platform/replacing_file.h"
#include "platform/ui.h"
#include "reports/page_images.h"
#include "services/file_services.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPageSize>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kalbrin {

namespace {

// An A4 page of 794 x 1123 pixels is drawn at 2382 x 3369. This changes only the sharpness, since
// the picture is stretched over a page whose size comes from the paper.
constexpr int kImageScale = 3;

// Makes the folder with mode 0700 when it is missing; an existing one must be a real folder (not
// a link elsewhere) and is made private too, since page images would hold declaration data.
void ensurePrivateFolder(const QString& folder)
{
    // The folder name ends in a slash, which is cut off so that path() gives the parent:
    // "/t/XPDF/" leads to "/t". With the slash kept, mkpath would make the private folder itself,
    // with the default mode.
    QDir().mkpath(QFileInfo(folder.chopped(1)).path());
    const QByteArray path = privatefiles::nativePath(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw Exception(QStringLiteral("無法產生目錄:") + folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Exception(QStringLiteral("無法產生目錄:") + folder);
    // A folder left with mode 0755, for example, is narrowed here. If the mode cannot be changed,
    // the export stops before a page image is written.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        throw Exception(QStringLiteral("無法產生目錄:") + folder);
}

// Tries to delete an old file of the PDF's name; while it stays, asks the user to close it.
bool releaseOldFile(const QString& pdfFileName)
{
    // The result of remove() is not used, because the check after it decides: a file that never
    // existed passes at once. exists() follows links and is false for a dangling one, hence the
    // separate link test.
    for (;;) {
        QFile::remove(pdfFileName);
        if (!QFileInfo::exists(pdfFileName) && !QFileInfo(pdfFileName).isSymLink())
            return true;
        if (!AskOkCancel(QStringLiteral("無法存取以下這個檔案:\r\n") + pdfFileName +
                         QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選ok鍵，以利繼續作業。")))
            return false;
    }
}

// Where the export is, in the program's words.
QString progressText(int done, int total)
{
    return QStringLiteral("PDF檔案產製中...請稍候...\n已完成 %1 頁，共 %2 頁").arg(done).arg(total);
}

// The user broke the export off; nothing of it is kept.
struct ExportCancelled {};

// What drawing a report's page raised, carried through qpdf to the caller, who gets it unchanged:
// only the PDF's own steps say "產製PDF失敗:".
struct PageDrawFailure {
    std::exception_ptr failure;
};

// The page in points: the report's paper, turned for a landscape report.
QSizeF pagePoints(const TQRPrinter& printer)
{
    // From the paper's millimetres: the size in whole points is rounded.
    const QSizeF points = QPageSize(PageSizeId(printer.PaperSize)).size(QPageSize::Millimeter) * (72.0 / 25.4);
    // A4 gives 595.276 x 841.890 points in portrait; landscape swaps the two.
    return printer.Orientation == TQROrientation::Landscape ? points.transposed() : points;
}

// The pages of one PDF file, each one image that fills its page, however the images are drawn.
struct PdfPages {
    struct Page {
        QSizeF points;
        QSize pixels;
    };
    std::vector<Page> pages;
    // Both take the page's index from 0 and may run in any thread, several pages at once.
    std::function<bool(int page)> isGrey;
    std::function<EncodedPage(int page, bool grey, QImage& canvas)> encode;
};

// The PDF's bytes, as qpdf writes them, into the temporary file that becomes the PDF.
class FileSink final : public Pipeline {
public:
    FileSink(ReplacingFile& file, const QString& pdfFileName)
        : Pipeline("pdf file", nullptr), file_(file), name_(pdfFileName)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        try {
            file_.write(reinterpret_cast<const char*>(data), qsizetype(len));
        } catch (const FileWriteError&) {
            throw Exception(QStringLiteral("無法產製PDF檔案:") + name_);
        }
    }
    void finish() override {}

private:
    ReplacingFile& file_;
    QString name_;
};

// Gives qpdf each page image's pixels when it comes to write them, page by page as the encoder
// makes them, and tells how far the file is.
class PageImageData final : public QPDFObjectHandle::StreamDataProvider {
public:
    PageImageData(PageEncoder& encoder, WorkProgress& progress, int total)
        : encoder_(encoder), progress_(progress), written_(size_t(total), false)
    {
    }
    void add(const QPDFObjGen& image, int page) { pageOf_[image] = page; }
    void provideStreamData(QPDFObjGen const& image, Pipeline* pipeline) override
    {
        if (progress_.cancelled())
            throw ExportCancelled();
        const int page = pageOf_.at(image);
        const EncodedPage encoded = encoder_.take(page);
        pipeline->write(reinterpret_cast<const unsigned char*>(encoded.deflated.data()), encoded.deflated.size());
        pipeline->finish();
        if (!written_[size_t(page)]) {
            written_[size_t(page)] = true;
            ++done_;
        }
        progress_.setProgress(done_, int(written_.size()), progressText(done_, int(written_.size())));
    }

private:
    PageEncoder& encoder_;
    WorkProgress& progress_;
    std::map<QPDFObjGen, int> pageOf_;
    std::vector<bool> written_;
    int done_ = 0;
};

// A page of the given size that its image covers exactly; the image's pixels come when the file
// is written.
void addImagePage(QPDF& pdf, QPDFPageDocumentHelper& pages, const PdfPages::Page& page, bool grey,
                  const std::shared_ptr<PageImageData>& data, int index)
{
    const std::string w = QUtil::double_to_string(page.points.width(), 3);
    const std::string h = QUtil::double_to_string(page.points.height(), 3);
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(grey ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(grey ? 4 : 8));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(page.pixels.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(page.pixels.height()));
    image.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    data->add(image.getObjGen(), index);
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im1", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle pageObject = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
    pageObject.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 " + w + " " + h + "]"));
    pageObject.replaceKey("/Resources", resources);
    pageObject.replaceKey("/Contents",
                          QPDFObjectHandle::newStream(&pdf, "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q\n"));
    pages.addPage(QPDFPageObjectHelper(pageObject), false);
}

// Writes the whole PDF into file, which the caller keeps or drops. The pages are drawn and encoded
// on several threads while qpdf writes the file, so the file grows page by page and memory holds
// only the few pages in hand. Ends quietly when the user breaks it off.
void writeDocument(const PdfPages& source, ReplacingFile& file, const QString& pdfFileName, const QString& password,
                   WorkProgress& progress)
{
    const int total = int(source.pages.size());
    progress.setProgress(0, total, progressText(0, total));
    QSize largest;
    for (const PdfPages::Page& page : source.pages)
        largest = largest.expandedTo(page.pixels);
    try {
        // A PDF image's colour space comes before its pixels, so every page's is known first.
        std::vector<char> grey(size_t(total), 1);
        ForEachRange(total, std::clamp(PageThreads(largest, false), 1, std::max(total, 1)),
                     [&](int, qint64 from, qint64 to) {
                         for (qint64 i = from; i < to; ++i) {
                             if (progress.cancelled())
                                 throw ExportCancelled();
                             grey[size_t(i)] = source.isGrey(int(i));
                         }
                     });
        const bool anyColour = std::find(grey.begin(), grey.end(), 0) != grey.end();
        PageEncoder encoder(total, PageThreads(largest, anyColour), [&](int page, QImage& canvas) {
            return source.encode(page, grey[size_t(page)] != 0, canvas);
        });
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        auto data = std::make_shared<PageImageData>(encoder, progress, total);
        for (int i = 0; i < total; ++i)
            addImagePage(pdf, pages, source.pages[size_t(i)], grey[size_t(i)] != 0, data, i);
        FileSink sink(file, pdfFileName);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&sink);
        // The page images come deflated: nothing is to be decoded or compressed again.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        // Every file is encrypted, also with an empty password, and allows printing only.
        const QByteArray secret = password.toUtf8();
        writer.setR6EncryptionParameters(secret.constData(), secret.constData(), false, false, false, false, false,
                                         false, qpdf_r3p_full, true);
        writer.write();
    } catch (const ExportCancelled&) {
    }
}

// The one step that makes the PDF's name hold the new file: the whole temporary file takes its
// place, so the name never holds a part of one.
void commitPdf(ReplacingFile& file, const QString& pdfFileName)
{
    try {
        file.commit();
    } catch (const FileWriteError&) {
        throw Exception(QStringLiteral("無法產製PDF檔案:") + pdfFileName);
    }
    if (!QFileInfo::exists(pdfFileName))
        throw Exception(QStringLiteral("無法產製PDF檔案:") + pdfFileName);
}

// The new file beside the PDF's name that becomes the PDF.
std::unique_ptr<ReplacingFile> newPdfFile(const QString& pdfFileName)
{
    try {
        return std::make_unique<ReplacingFile>(pdfFileName);
    } catch (const FileWriteError&) {
        throw Exception(QStringLiteral("無法產製PDF檔案:") + pdfFileName);
    }
}

// Makes the file from the pages off the window thread (its progress shown, and a way to break it
// off), then opens it when asked. False when the user broke it off: no file is left then.
bool exportPdf(const PdfPages& source, const QString& pdfFileName, const QString& password, int openAfter)
{
    try {
        const std::unique_ptr<ReplacingFile> file = newPdfFile(pdfFileName);
        if (!ui().runWork(
                [&](WorkProgress& progress) { writeDocument(source, *file, pdfFileName, password, progress); }))
            return false; // the new file goes with file
        commitPdf(*file, pdfFileName);
    } catch (const PageDrawFailure& f) {
        std::rethrow_exception(f.failure);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("產製PDF失敗:") + e.message());
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("產製PDF失敗:") + QString::fromUtf8(e.what()));
    }
    if (openAfter == 1)
        OpenWithViewer(pdfFileName);
    return true;
}

// The pages of every report of the list, in order, drawn at three times their size.
PdfPages reportPages(const TQRPageList& pageList)
{
    PdfPages source;
    std::vector<std::pair<const TQRPrinter*, int>> at;
    for (const TQRPrinter* printer : pageList) {
        for (int p = 1; p <= printer->PageCount(); ++p) {
            source.pages.push_back({pagePoints(*printer), printer->PageSize() * kImageScale});
            at.emplace_back(printer, p);
        }
    }
    source.isGrey = [at](int page) {
        try {
            return PageIsGrey(*at[size_t(page)].first, at[size_t(page)].second);
        } catch (...) {
            throw PageDrawFailure{std::current_exception()};
        }
    };
    source.encode = [at](int page, bool grey, QImage& canvas) {
        try {
            return EncodePage(*at[size_t(page)].first, at[size_t(page)].second, kImageScale, grey, canvas);
        } catch (...) {
            throw PageDrawFailure{std::current_exception()};
        }
    };
    return source;
}

QImage readPageImage(const QString& path)
{
    QImage image(path);
    if (image.isNull())
        throw Exception(QStringLiteral("無法讀取頁面影像:") + path);
    return image;
}

// The pages from image files, one a page in order across the list.
PdfPages filePages(const TQRPageList& pageList, const QStringList& pageImages)
{
    PdfPages source;
    qsizetype n = 0;
    for (const TQRPrinter* printer : pageList) {
        for (int p = 1; p <= printer->PageCount(); ++p, ++n) {
            if (n >= pageImages.size())
                throw Exception(QStringLiteral("頁面影像數量不符"));
            const QSize pixels = QImageReader(pageImages.at(n)).size();
            if (!pixels.isValid())
                throw Exception(QStringLiteral("無法讀取頁面影像:") + pageImages.at(n));
            source.pages.push_back({pagePoints(*printer), pixels});
        }
    }
    source.isGrey = [pageImages](int page) { return readPageImage(pageImages.at(page)).allGray(); };
    source.encode = [pageImages](int page, bool grey, QImage&) {
        return EncodeImage(readPageImage(pageImages.at(page)), grey);
    };
    return source;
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
    // With "/t/" as the temporary folder and "X" as SysID this gives "/t/XPDF/". The callers rely
    // on the closing slash.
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
    // The pages go into the file as they are drawn and no page image file is made; the working
    // folder is still emptied on every path, of whatever a run that was cut off left there.
    const auto cleanUp = [&folder] { DeleteDirTree(folder, QStringLiteral("*")); };
    try {
        const bool made = exportPdf(reportPages(pageList), pdfFileName, password, openAfter);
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
    PdfPages source;
    try {
        source = filePages(pageList, pageImages);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("產製PDF失敗:") + e.message());
    }
    return exportPdf(source, pdfFileName, password, openAfter);
}

} // namespace kalbrin
