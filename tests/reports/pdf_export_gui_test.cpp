/*
 * Exports reports to PDF and inspects the files from outside, with tools such as pdfimages and
 * qpdf. The PdfExport fixture points the shared TempDir and SysID at a test tree, which settles
 * the working folder for page images, while its ScriptedUi answers boxes and records progress,
 * boxes and opened files. A typical test builds a report, exports it, then checks the PDF and what
 * is left on disk. Tests without the fixture cover page drawing, thread counts, printing, paper
 * sizes, fonts and the golden error list.
 */
#include "support/gui_app.h"
#include "support/test_support.h"

#include "pdf_tools.h"
#include "platform/exception.h"
#include "reports/error_list_report.h"
#include "reports/form_fonts.h"
#include "reports/page_images.h"
#include "reports/pdf_export.h"
#include "services/startup_settings.h"
#include "support/scripted_ui.h"
#include "support/test_text.h"

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::differingShare;
using test::filesBelow;
using test::pdfInfo;
using test::pdfPage;
using test::runTool;

// An error list in the dialog's layout, with as many entries as asked for.
QString errorListText(int entries)
{
    const QString separator = QStringLiteral("  ") + QString(92, u'=') + QStringLiteral("\u3000");
    QString s =
        QStringLiteral("\r\n\u3000") + QString(42, u' ') +
        QStringLiteral("１１４年度公司股東（獨資資本主、合夥人）股份（股票、出資額）轉讓通報媒體申報審核異常清單\r\n");
    s += QStringLiteral("\u3000") + QString(36, u' ') + QStringLiteral("【﹝二﹞資料內容錯誤】\r\n");
    s += QStringLiteral("　媒申檔案：12345678.A01") + QString(89, u' ') + QStringLiteral("版本：1.00 1141221\r\n");
    s += QString(6, u'\u3000') + QString(63, u' ') + QStringLiteral("列印日期：114/12/26\r\n");
    s += QStringLiteral("  統一編號： 12345678\r\n") + separator + QStringLiteral("\r\n");
    s += QStringLiteral("　錯誤代號　　錯誤原因\r\n") + QString(7, u'\u3000') + QStringLiteral("檔案資料內容\r\n");
    s += separator + QStringLiteral("\r\n");
    // Each entry adds two lines, so the caller steers the page count through entries. The line
    // number starts at 3 and is padded to four places: entry 119 gives 122 behind one space.
    for (int i = 0; i < entries; ++i) {
        s += QStringLiteral("  《1201》   出讓人統一編號邏輯檢查。\r\n");
        s += QStringLiteral("第　%1　行\r\n").arg(i + 3, 4);
    }
    s += separator + QStringLiteral("\r\n              合計錯誤項目： ") + QString::number(entries) +
         QStringLiteral("\r\n");
    return s;
}

// A one-page report with a black block in one corner, to tell pages apart.
TQRPrinter blockReport(bool topLeft, TQROrientation orientation = TQROrientation::Portrait)
{
    TQRPrinter report;
    report.Orientation = orientation;
    // PageSize depends on the orientation, so it is read after Orientation is set. It is captured
    // by value because the drawing runs after this function has returned. In portrait the blocks
    // measure 794 / 4 = 198 by 1123 / 4 = 280 pixels, and the second one starts at 595, 842.
    report.AddPage([topLeft, size = report.PageSize()](QPainter& painter) {
        const QRect block =
            topLeft ? QRect(0, 0, size.width() / 4, size.height() / 4)
                    : QRect(size.width() * 3 / 4, size.height() * 3 / 4, size.width() / 4, size.height() / 4);
        painter.fillRect(block, Qt::black);
    });
    return report;
}

// The point is given in fractions of the page, so the check works at any resolution; a fraction
// has to stay below 1 to fall inside. For blockReport, 0.1, 0.1 lies in the top left block and
// 0.9, 0.9 in the bottom right one.
bool isDark(const QImage& image, double fx, double fy)
{
    return qGray(image.pixel(int(image.width() * fx), int(image.height() * fy))) < 64;
}

// pdfimages' list of a PDF's images: for each, its colour space, components and bits per component.
QStringList imageKinds(const QString& pdf, const QString& password = QString())
{
    const test::ToolRun run =
        runTool(QStringLiteral("pdfimages"), test::passwordArgs(password) << QStringLiteral("-list") << pdf);
    QStringList kinds;
    // The list opens with a heading and a rule of dashes. Their first word is no number, so toInt
    // gives 0 and they are skipped, while an image's row starts with its page number, which is at
    // least 1.
    for (const QString& line : run.out.split(u'\n')) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() > 7 && f[0].toInt() > 0)
            kinds << f[5] + u' ' + f[6] + u' ' + f[7];
    }
    return kinds;
}

// qpdf exits with 3 when it has warnings, so asking for 0 refuses a file that is merely readable.
bool qpdfChecks(const QString& pdf, const QString& password = QString())
{
    const test::ToolRun run =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=") + password, pdf});
    return run.exitCode == 0 && run.out.contains(QStringLiteral("No syntax or stream encoding errors"));
}

class PdfExport : public ::testing::Test {
protected:
    // TempDir and SysID live outside the fixture and are shared by the whole program. The member
    // tree is built before this body runs, so its paths can be used here.
    PdfExport()
    {
        TempDir = tree.paths().parentDir + QStringLiteral("Temp/");
        SysID = QStringLiteral("a01");
    }
    // Clearing both keeps later tests without this fixture from being pointed at this test's tree.
    ~PdfExport() override
    {
        TempDir.clear();
        SysID.clear();
    }
    // Joined without a separator, so root() has to end in one. The name may include a folder, as
    // blocker/report.pdf does.
    QString pdf(const QString& name) const { return tree.root() + name; }
    QStringList workingFiles() const { return filesBelow(PdfWorkingFolder()); }

    test::ProgramTree tree;
    ScriptedUi scripted;
};

TEST_F(PdfExport, ALongErrorListGivesAsManyA4PagesInOrder)
{
    TQRVeriErrLst report;
    report.Prepare(errorListText(120));
    const int pages = report.QRPrinter().PageCount();
    ASSERT_GE(pages, 3);
    ASSERT_TRUE(QRPrinterToPdf(report.QRPrinter(), pdf(QStringLiteral("list.pdf")), QString(), 0));
    EXPECT_EQ(pdfInfo(pdf(QStringLiteral("list.pdf")), QStringLiteral("Pages")), QString::number(pages));
    // 210 mm x 72 / 25.4 is 595.276 points: the page is true A4, not the size of the rounded
    // pixels, since 794 pixels at 96 per inch would be 595.5.
    EXPECT_EQ(pdfInfo(pdf(QStringLiteral("list.pdf")), QStringLiteral("Page size")),
              QStringLiteral("595.276 x 841.89 pts (A4)"));
    // Each page is one image at three times the page's pixel size.
    const test::ToolRun images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf(QStringLiteral("list.pdf"))});
    // 3 x 794 is 2382 and 3 x 1123 is 3369. The spaces tie the match to the width and height
    // columns.
    EXPECT_EQ(images.out.count(QStringLiteral("  2382  3369 ")), pages) << images.out.toStdString();
    EXPECT_EQ(imageKinds(pdf(QStringLiteral("list.pdf"))), QStringList(pages, QStringLiteral("gray 1 4")));
    EXPECT_TRUE(qpdfChecks(pdf(QStringLiteral("list.pdf"))));
    // What poppler draws is the page the report drew, last page included.
    for (int page : {1, pages}) {
        const QImage drawn = RenderPageImage(report.QRPrinter(), page, 1);
        // 96 dots per inch matches scale 1 of the report. Scaling to the drawn size evens out a
        // pixel of rounding, so that the two images can be compared point by point.
        const QImage read = pdfPage(pdf(QStringLiteral("list.pdf")), page, 96).scaled(drawn.size());
        EXPECT_LT(differingShare(drawn, read), 0.01) << "page " << page;
    }
    EXPECT_EQ(workingFiles(), QStringList());
    // The last argument of the export was 0, which leaves the finished file unopened; with 1 it is
    // handed to the viewer.
    EXPECT_TRUE(scripted.opened.isEmpty());
}

TEST_F(PdfExport, TheProgressCountsThePagesInTheProgramsWords)
{
    TQRVeriErrLst report;
    report.Prepare(errorListText(200));
    const int pages = report.QRPrinter().PageCount();
    ASSERT_TRUE(QRPrinterToPdf(report.QRPrinter(), pdf(QStringLiteral("list.pdf")), QString(), 0));
    // The count runs from 0 to pages inclusive, which makes one entry more than there are pages.
    // The size is asserted because the loop reads the list by index.
    ASSERT_EQ(scripted.progress.size(), pages + 1);
    for (int i = 0; i <= pages; ++i) {
        EXPECT_EQ(scripted.progress[i].done, i);
        EXPECT_EQ(scripted.progress[i].total, pages);
        EXPECT_EQ(scripted.progress[i].text,
                  QStringLiteral("PDF檔案產製中...請稍候...\n已完成 %1 頁，共 %2 頁").arg(i).arg(pages));
    }
}

TEST_F(PdfExport, ABrokenOffExportLeavesNoFileAndNoPageImage)
{
    TQRVeriErrLst report;
    // 400 entries give ten pages or more, so a cancel at 3 comes well before the end of the
    // export.
    report.Prepare(errorListText(400));
    const int pages = report.QRPrinter().PageCount();
    ASSERT_GE(pages, 10);
    const QString file = pdf(QStringLiteral("list.pdf"));
    scripted.cancelAtDone = 3;
    EXPECT_FALSE(QRPrinterToPdf(report.QRPrinter(), file, QStringLiteral("abcd1234"), 1));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(filesBelow(tree.root()), QStringList());
    EXPECT_TRUE(QFileInfo(PdfWorkingFolder()).isDir());
    EXPECT_TRUE(scripted.opened.isEmpty());
    ASSERT_FALSE(scripted.progress.isEmpty());
    EXPECT_LT(scripted.progress.back().done, pages);
}

TEST_F(PdfExport, APageWithoutColourIsKeptInGreyAndOneWithColourInColour)
{
    // A grey and a coloured page in one file show that the choice is made page by page, not for
    // the whole PDF.
    TQRPrinter report = blockReport(true);
    report.AddPage([](QPainter& painter) { painter.fillRect(QRect(0, 0, 200, 280), QColor(220, 0, 0)); });
    const QString file = pdf(QStringLiteral("colour.pdf"));
    ASSERT_TRUE(QRPrinterToPdf(report, file, QStringLiteral("abcd1234"), 0));
    EXPECT_EQ(imageKinds(file, QStringLiteral("abcd1234")),
              (QStringList{QStringLiteral("gray 1 4"), QStringLiteral("rgb 3 8")}));
    EXPECT_TRUE(qpdfChecks(file, QStringLiteral("abcd1234")));
    const QImage page = pdfPage(file, 2, 24, QStringLiteral("abcd1234"));
    ASSERT_FALSE(page.isNull());
    // A tenth in from the corner lies inside the red block, which covers 200 of 794 by 280 of 1123
    // pixels. The limits leave room for small shifts of colour.
    const QColor red = page.pixelColor(page.width() / 10, page.height() / 10);
    EXPECT_TRUE(red.red() > 200 && red.green() < 20 && red.blue() < 20) << red.name().toStdString();
    EXPECT_FALSE(isDark(page, 0.9, 0.9));
}

TEST_F(PdfExport, APageThatCannotBeDrawnReachesTheCallerUnchangedAndLeavesNoFile)
{
    TQRPrinter report = blockReport(true);
    // The first page can be drawn and the second throws, so the export may already have a page
    // image to clear away.
    report.AddPage([](QPainter&) { throw Exception(QStringLiteral("頁面無法繪製")); });
    const QString file = pdf(QStringLiteral("broken.pdf"));
    try {
        QRPrinterToPdf(report, file, QString(), 1);
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The page's own message arrives as thrown, without the 產製PDF失敗: prefix that an unreadable
        // image or a failed write gets.
        EXPECT_EQ(e.message(), QStringLiteral("頁面無法繪製"));
    }
    EXPECT_EQ(filesBelow(tree.root()), QStringList());
    EXPECT_TRUE(scripted.opened.isEmpty());
}

TEST_F(PdfExport, PageImageFilesMakeAPdfOfTheirOwn)
{
    const TQRPrinter first = blockReport(true);
    const TQRPrinter second = blockReport(false);
    QStringList images;
    for (const TQRPrinter* report : {&first, &second}) {
        images << tree.root() + QStringLiteral("page%1.png").arg(images.size() + 1);
        // Drawn at scale 3, which gives the same 2382 x 3369 pixels as a direct export.
        ASSERT_TRUE(RenderPageImage(*report, 1, 3).save(images.back(), "PNG"));
    }
    const QString file = pdf(QStringLiteral("files.pdf"));
    ASSERT_TRUE(PngListToPdf({&first, &second}, images, file, QString(), 0));
    EXPECT_EQ(pdfInfo(file, QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_EQ(imageKinds(file), (QStringList{QStringLiteral("gray 1 4"), QStringLiteral("gray 1 4")}));
    EXPECT_TRUE(isDark(pdfPage(file, 2, 24), 0.9, 0.9));
    try {
        // This call names a PDF that the first call has already made, but the error must name the
        // missing image.
        PngListToPdf({&first}, {tree.root() + QStringLiteral("none.png")}, file, QString(), 0);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("產製PDF失敗:無法讀取頁面影像:") + tree.root() + QStringLiteral("none.png"));
    }
}

TEST_F(PdfExport, TwoReportsMakeOnePdfFirstReportFirst)
{
    const TQRPrinter first = blockReport(true);
    const TQRPrinter second = blockReport(false);
    const QString file = pdf(QStringLiteral("two.pdf"));
    ASSERT_TRUE(QRPagesToPdf({&first, &second}, file, QStringLiteral("abcd1234"), 1));
    EXPECT_EQ(pdfInfo(file, QStringLiteral("Pages"), QStringLiteral("abcd1234")), QStringLiteral("2"));
    const QImage one = pdfPage(file, 1, 24, QStringLiteral("abcd1234"));
    const QImage two = pdfPage(file, 2, 24, QStringLiteral("abcd1234"));
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    // Each page must be dark in its own corner and light in the other's, so swapped pages fail as
    // surely as a missing block.
    EXPECT_TRUE(isDark(one, 0.1, 0.1));
    EXPECT_FALSE(isDark(one, 0.9, 0.9));
    EXPECT_FALSE(isDark(two, 0.1, 0.1));
    EXPECT_TRUE(isDark(two, 0.9, 0.9));
    EXPECT_EQ(scripted.opened, QStringList{file});
    EXPECT_EQ(workingFiles(), QStringList());
}

TEST_F(PdfExport, EncryptedWithAes256AndPrintOnly)
{
    const TQRPrinter report = blockReport(true);
    // The empty password takes the same checks: a file that opens without asking is still
    // encrypted and restricted.
    for (const QString& password : {QStringLiteral("abcd1234"), QString()}) {
        const QString file = pdf(QStringLiteral("enc.pdf"));
        ASSERT_TRUE(QRPrinterToPdf(report, file, password, 0));
        const test::ToolRun shown = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"),
                                                                     QStringLiteral("--password=") + password, file});
        ASSERT_EQ(shown.exitCode, 0) << shown.out.toStdString();
        const QString out = shown.out;
        EXPECT_TRUE(out.contains(QStringLiteral("R = 6"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("file encryption method: AESv3"))) << out.toStdString();
        for (const char* allowed : {"print low resolution: allowed", "print high resolution: allowed"})
            EXPECT_TRUE(out.contains(QLatin1String(allowed))) << allowed;
        // Extraction for accessibility cannot be refused in this encryption format: readers
        // always allow it.
        for (const char* refused :
             {"extract for any purpose: not allowed", "modify document assembly: not allowed",
              "modify forms: not allowed", "modify annotations: not allowed", "modify other: not allowed"})
            EXPECT_TRUE(out.contains(QLatin1String(refused))) << refused;
    }
}

TEST_F(PdfExport, OpensWithThePasswordOnlyOrWithoutAskingWhenItIsEmpty)
{
    const TQRPrinter report = blockReport(true);
    const QString locked = pdf(QStringLiteral("locked.pdf"));
    const QString open = pdf(QStringLiteral("open.pdf"));
    ASSERT_TRUE(QRPrinterToPdf(report, locked, QStringLiteral("Secret42x"), 0));
    ASSERT_TRUE(QRPrinterToPdf(report, open, QString(), 0));
    // pdfInfo gives an empty text for a file it cannot open, so no password and a wrong one look
    // alike. The call with the right one shows that the file itself is sound.
    EXPECT_EQ(pdfInfo(locked, QStringLiteral("Pages")), QString());
    EXPECT_EQ(pdfInfo(locked, QStringLiteral("Pages"), QStringLiteral("wrong123")), QString());
    EXPECT_EQ(pdfInfo(locked, QStringLiteral("Pages"), QStringLiteral("Secret42x")), QStringLiteral("1"));
    // qpdf: 0 a password is needed, 3 the file is encrypted and none is needed.
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), locked}).exitCode, 0);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--requires-password"), open}).exitCode, 3);
    EXPECT_EQ(pdfInfo(open, QStringLiteral("Pages")), QStringLiteral("1"));
    // pdfinfo lists the permissions in brackets after the yes, so just the first three letters are
    // compared.
    EXPECT_EQ(pdfInfo(open, QStringLiteral("Encrypted")).left(3), QStringLiteral("yes"));
}

TEST_F(PdfExport, ALandscapeReportGetsALandscapePage)
{
    // Landscape swaps the two sides, in pixels and in points, while the paper's name stays A4.
    const TQRPrinter report = blockReport(true, TQROrientation::Landscape);
    EXPECT_EQ(report.PageSize(), QSize(1123, 794));
    ASSERT_TRUE(QRPrinterToPdf(report, pdf(QStringLiteral("wide.pdf")), QString(), 0));
    EXPECT_EQ(pdfInfo(pdf(QStringLiteral("wide.pdf")), QStringLiteral("Page size")),
              QStringLiteral("841.89 x 595.276 pts (A4)"));
    EXPECT_EQ(PaperSizeName(report.PaperSize), QStringLiteral("A4"));
}

TEST_F(PdfExport, AFailedWriteIsReportedAndLeavesNoFiles)
{
    // The PDF's folder is a regular file: no one can write there, root included.
    test::writeFile(pdf(QStringLiteral("blocker")), "x");
    const QString file = pdf(QStringLiteral("blocker/report.pdf"));
    TQRVeriErrLst report;
    report.Prepare(errorListText(60));
    try {
        // The 1 asks for the file to be opened, yet after a failed write there must be nothing to
        // open.
        QRPrinterToPdf(report.QRPrinter(), file, QStringLiteral("abcd1234"), 1);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("產製PDF失敗:無法產製PDF檔案:") + file);
        EXPECT_FALSE(e.message().contains(QStringLiteral("abcd1234")));
    }
    EXPECT_EQ(workingFiles(), QStringList());
    EXPECT_TRUE(QFileInfo(PdfWorkingFolder()).isDir());
    EXPECT_EQ(filesBelow(tree.root()), QStringList{pdf(QStringLiteral("blocker"))});
    EXPECT_TRUE(scripted.opened.isEmpty());
}

TEST_F(PdfExport, AFileThatWillNotGoAsksAndCancelMakesNothing)
{
    // A folder under the PDF's name cannot be deleted as a file, like a file a viewer holds.
    const QString file = pdf(QStringLiteral("held.pdf"));
    test::writeFile(file + QStringLiteral("/inside"), "old");
    // Ok means try again. The folder still holds the name, so a second box follows, and Cancel
    // there ends the export with false: two answers, two boxes.
    scripted.boxAnswers = {Ui::Ok, Ui::Cancel};
    EXPECT_FALSE(QRPrinterToPdf(blockReport(true), file, QString(), 1));
    ASSERT_EQ(scripted.boxes.size(), 2);
    EXPECT_EQ(scripted.boxes[0].text,
              QStringLiteral("無法存取以下這個檔案:\r\n") + file +
                  QStringLiteral("\r\n提醒您！請先關閉前次開啟的PDF檔，關閉後再點選ok鍵，以利繼續作業。"));
    EXPECT_EQ(scripted.boxes[0].buttons, Ui::Ok | Ui::Cancel);
    EXPECT_EQ(test::readFile(file + QStringLiteral("/inside")), QByteArray("old"));
    EXPECT_TRUE(scripted.opened.isEmpty());
}

TEST_F(PdfExport, AnOldFileIsReplacedAndTheWorkingFolderIsPrivate)
{
    const QString file = pdf(QStringLiteral("again.pdf"));
    test::writeFile(file, "old");
    // A page image left by a run that was cut off does not stop the next one.
    QDir().mkpath(PdfWorkingFolder());
    test::writeFile(PdfWorkingFolder() + QStringLiteral("testPDF_000_0001.png"), "stale");
    ASSERT_TRUE(QRPrinterToPdf(blockReport(true), file, QString(), 0));
    EXPECT_TRUE(scripted.boxes.isEmpty());
    EXPECT_EQ(test::readFile(file).left(5), QByteArray("%PDF-"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PdfWorkingFolder()).constData(), &st), 0);
    // The folder was already there, made by mkpath with no permissions asked for, so the export
    // has to narrow an existing folder too, not just one it creates.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The stale image written above has to go as well, not just the images of this run.
    EXPECT_EQ(workingFiles(), QStringList());
}

// A link at the PDF's name goes as the old file does, and the PDF takes the name as a file of its
// own: the link's target stays as it was.
TEST_F(PdfExport, ALinkAtThePdfsNameGoesAsTheOldFileAndItsTargetStays)
{
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(QStringLiteral("mine.txt"));
    test::writeFile(outside, "the user's own file");
    const QString file = pdf(QStringLiteral("linked.pdf"));
    ASSERT_TRUE(QFile::link(outside, file));
    ASSERT_TRUE(QRPrinterToPdf(blockReport(true), file, QString(), 0));
    // Had the export written through the link, the name would still be a link and mine.txt would
    // begin with %PDF-.
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(test::readFile(file).left(5), QByteArray("%PDF-"));
    EXPECT_EQ(test::readFile(outside), QByteArray("the user's own file"));
    // Hidden and System add dot files and broken links to the list, so a temporary file left
    // beside the PDF would be seen.
    EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("linked.pdf")});
}

TEST_F(PdfExport, AnEmptyTempDirNeverMeansTheCurrentFolder)
{
    TempDir.clear();
    // With an empty prefix the path would be relative and depend on where the program was started.
    // The fallback is Temp/ in the parent folder, followed by SysID, here a01, and PDF/.
    EXPECT_EQ(PdfWorkingFolder(), tree.paths().parentDir + QStringLiteral("Temp/a01PDF/"));
}

// Whether a page can be kept in grey is told from its drawing alone; what the page looks like once
// drawn says whether that was right.
TEST(PageImages, ColourIsFoundWhateverDrawsIt)
{
    QImage redDot(4, 4, QImage::Format_ARGB32);
    redDot.fill(QColor(200, 30, 30));
    QImage greyDot(4, 4, QImage::Format_ARGB32);
    greyDot.fill(QColor(90, 90, 90));
    // Makes a drawing that runs from black to the given colour. The inner lambda copies end
    // because it runs after this call has returned. Towards white, red, green and blue stay equal;
    // towards magenta, green falls behind.
    const auto gradientTo = [](QColor end) {
        return [end](QPainter& p) {
            QLinearGradient g(0, 0, 100, 0);
            g.setColorAt(0, Qt::black);
            g.setColorAt(1, end);
            p.fillRect(QRect(0, 0, 100, 40), g);
        };
    };
    // The rows carry no expected answer, which is taken from the rendered page in the loop. They
    // vary the way colour can come in: text, pen, fill, brush, gradient or image.
    const struct {
        const char* what;
        std::function<void(QPainter&)> draw;
    } rows[] = {
        {"black text", [](QPainter& p) { p.drawText(QPointF(40, 40), QStringLiteral("錯誤清單")); }},
        {"blue text",
         [](QPainter& p) {
             p.setPen(Qt::blue);
             p.drawText(QPointF(40, 40), QStringLiteral("錯誤清單"));
         }},
        {"grey frame", [](QPainter& p) { p.setPen(QPen(QColor(128, 128, 128), 3)), p.drawRect(20, 20, 200, 100); }},
        {"green line", [](QPainter& p) { p.setPen(QPen(Qt::darkGreen, 2)), p.drawLine(10, 10, 300, 200); }},
        {"yellow fill", [](QPainter& p) { p.fillRect(QRect(10, 10, 50, 50), Qt::yellow); }},
        {"brushed ellipse",
         [](QPainter& p) {
             // With no outline the brush alone brings the colour. This blue is dark, with a grey
             // value of 90 x 5 / 32 = 14, so judging by brightness would take it for black.
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0, 0, 90));
             p.drawEllipse(QRect(10, 10, 80, 40));
         }},
        {"grey gradient", gradientTo(Qt::white)},
        {"coloured gradient", gradientTo(Qt::magenta)},
        {"grey picture", [greyDot](QPainter& p) { p.drawImage(QRect(30, 30, 40, 40), greyDot); }},
        {"coloured picture", [redDot](QPainter& p) { p.drawImage(QRect(30, 30, 40, 40), redDot); }},
    };
    for (const auto& row : rows) {
        TQRPrinter report;
        report.AddPage(row.draw);
        // Calling a coloured page grey would lose its colour; the opposite mistake would merely
        // store more bits than the page needs.
        EXPECT_EQ(PageIsGrey(report, 1), RenderPageImage(report, 1, 1).allGray()) << row.what;
    }
}

TEST(PageImages, TheThreadsFollowTheProcessorsTheProgramMayUse)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3)
        GTEST_SKIP() << "fewer than three processors to narrow the mask to";
    // Keeps the first count processors of the original mask, whatever their numbers: from a mask
    // of 4, 6 and 7, narrowTo(1) leaves 4. Choosing from all, not from the current mask, means a
    // call does not depend on the one before.
    const auto narrowTo = [&all](int count) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    };
    const QSize a4(2382, 3369);
    narrowTo(3);
    // One processor is left free, 3 - 1 = 2, but a single processor still gets one thread and not
    // none.
    EXPECT_EQ(PageThreads(a4, false), 2);
    narrowTo(1);
    EXPECT_EQ(PageThreads(a4, false), 1);
    // The mask would outlast this test, so without this line later tests in the program would stay
    // on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    // Colour pages take four times the memory a drawing: fewer of them at once.
    EXPECT_EQ(PageThreads(a4, false), std::min(CPU_COUNT(&all) - 1, 33));
    // With 16 processors that makes min(15, 33) = 15 grey pages at once but min(15, 8) = 8 in
    // colour. With 64 the limits 33 and 8 decide, about four to one.
    EXPECT_EQ(PageThreads(a4, true), std::min(CPU_COUNT(&all) - 1, 8));
}

TEST(ReportPages, PrintingDrawsEveryPageOnTheReportsPaper)
{
    QTemporaryDir dir;
    TQRVeriErrLst report;
    report.Prepare(errorListText(120));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    PrintReport(report.QRPrinter(), printer, 2);
    // A file makes no copies of its own: it holds the pages twice.
    EXPECT_EQ(printer.copyCount(), 1);
    EXPECT_EQ(pdfInfo(dir.filePath(QStringLiteral("printed.pdf")), QStringLiteral("Pages")),
              QString::number(2 * report.QRPrinter().PageCount()));
    // Pages are numbered from 1, so 0 lies outside the list and raises an error instead of giving
    // an empty image.
    EXPECT_THROW(RenderPageImage(report.QRPrinter(), 0, 1), ListIndexError);
}

TEST(ReportPages, PaperSizesInTheReportsPixelSpace)
{
    // The sizes are the paper's at 96 dots per inch, each side rounded by itself: B5, 176 x 250
    // mm, gives 665.2 by 944.9 and so 665 x 945, and Letter, 8.5 x 11 inches, gives 816 x 1056.
    const struct {
        TQRPaperSize paper;
        const char* name;
        QSize pixels;
    } rows[] = {
        {TQRPaperSize::A4, "A4", {794, 1123}},         {TQRPaperSize::A3, "A3", {1123, 1587}},
        {TQRPaperSize::A5, "A5", {559, 794}},          {TQRPaperSize::B5, "B5", {665, 945}},
        {TQRPaperSize::Letter, "Letter", {816, 1056}}, {TQRPaperSize::Legal, "Legal", {816, 1344}},
    };
    for (const auto& row : rows) {
        TQRPrinter report;
        report.PaperSize = row.paper;
        EXPECT_EQ(PaperSizeName(row.paper), QString::fromLatin1(row.name));
        EXPECT_EQ(report.PageSize(), row.pixels) << row.name;
    }
}

TEST(FormFonts, TheChineseFacesComeFromTheArphicFonts)
{
    // QFontInfo tells which font was really matched, not the name asked for, so this test needs
    // both fonts installed.
    EXPECT_EQ(QFontInfo(FormFont(QStringLiteral("標楷體"), 13)).family(), QStringLiteral("AR PL UKai TW"));
    EXPECT_EQ(QFontInfo(FormFont(QStringLiteral("細明體"), 13)).family(), QStringLiteral("AR PL UMing TW"));
    EXPECT_EQ(QFontInfo(FormFont(QStringLiteral("新細明體"), 13, true)).family(), QStringLiteral("AR PL UMing TW"));
}

// The rendered pages against golden PNG files; KALBRIN_UPDATE_GOLDEN=1 writes them anew.
TEST(ErrorListReport, PagesMatchTheGoldenImages)
{
    TQRVeriErrLst report;
    report.Prepare(errorListText(70));
    ASSERT_GE(report.QRPrinter().PageCount(), 2);
    for (int page = 1; page <= 2; ++page) {
        const QImage drawn = RenderPageImage(report.QRPrinter(), page, 1);
        EXPECT_EQ(drawn.size(), QSize(794, 1123));
        test::expectMatchesGolden(drawn, QStringLiteral("reports/error_list_page%1").arg(page), 0.001);
    }
}

// With no viewer for PDF files the file is still made, and a box names it with its folder.
TEST_F(PdfExport, AFileNoViewerOpensIsNamed)
{
    // The viewer's failure is scripted. The export still returns true, because the PDF itself is
    // complete, and the attempt is recorded in opened all the same.
    scripted.shellOpenResult = false;
    const QString file = pdf(QStringLiteral("made.pdf"));
    ASSERT_TRUE(QRPrinterToPdf(blockReport(true), file, QString(), 1));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(scripted.opened, QStringList{file});
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].title, QStringLiteral("系統異常例外"));
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("無法開啟檔案：") + file);
}

} // namespace
} // namespace kalbrin
