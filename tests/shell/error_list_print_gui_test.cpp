#include "support/gui_app.h"
#include "support/test_support.h"

#include "checks/page_data_module.h"
#include "platform/ansi_codec.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "reports/error_list_report.h"
#include "reports/pdf_export.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/verify_dialogs.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;
using test::ModalScript;

// Runs the external program pdfinfo and takes what follows the six characters of "Pages:" up to
// the line end, so "Pages:   3" gives "3". If the label is not found the result is empty, which
// toInt turns into 0, and the page check fails.
QString pdfPages(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    process.waitForFinished(60000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("Pages:"));
    return at < 0 ? QString() : out.mid(at + 6).section(u'\n', 0, 0).trimmed();
}

// Watches an export from a timer of its own, as the user sees it: how far the wait dialog's bar is,
// and how often the window behind it has been drawn. Each look asks that window to be drawn again,
// as the window system does when something passes over it.
class ExportWatch : public QObject {
public:
    explicit ExportWatch(QWidget& window) : window_(window)
    {
        window.installEventFilter(this);
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }
    struct Seen {
        int done;
        int total;
        int paints;
    };
    QList<Seen> seen;
    // Called at each look while the wait dialog is up.
    std::function<void(TfrmWait& wait, int done, int total)> onLook;

    // The window was drawn while the bar moved between two steps short of the end.
    bool drawnWhileMoving() const
    {
        QList<Seen> mid;
        for (const Seen& s : seen)
            if (s.done > 0 && s.done < s.total)
                mid << s;
        return mid.size() >= 2 && mid.back().done > mid.front().done && mid.back().paints > mid.front().paints;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints_;
        return false;
    }

private:
    void look()
    {
        auto* wait = qobject_cast<TfrmWait*>(QApplication::activeModalWidget());
        if (!wait)
            return;
        const int done = wait->ProgressBar1->value();
        const int total = wait->ProgressBar1->maximum();
        seen.append({done, total, paints_});
        window_.update();
        if (onLook)
            onLook(*wait, done, total);
    }

    QWidget& window_;
    QTimer timer_;
    int paints_ = 0;
};

// An error text of the kind the page rules give, two lines a finding.
QString findings(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral(" 《1205》   轉讓股數不可為零。\r第　%1　行\r").arg(i + 3, 4);
    return text;
}

class ErrorListPrint : public ::testing::Test {
protected:
    ErrorListPrint()
    {
        // Keeps the registry in a file of the temporary folder, so that the tests leave the user's
        // settings alone.
        Registry::setFileName(registry.filePath(QStringLiteral("registry.ini")));
        TempDir = tree.paths().parentDir + QStringLiteral("Temp/");
        SysID = QStringLiteral("a01");
        DataYear = QStringLiteral("114");
        pages.FMainBAN = QStringLiteral("12345678");
        // As the start-up makes it.
        QRVeriErrLst = std::make_unique<TQRVeriErrLst>();
    }
    // This body runs before the members are destroyed, so the report is gone and the registry has
    // left its file while the temporary folders still exist.
    ~ErrorListPrint() override
    {
        QRVeriErrLst.reset();
        Registry::setFileName({});
        TempDir.clear();
        SysID.clear();
    }
    QString target() const
    {
        // The year folder comes from DataYear and the file name from FMainBAN, both set in the
        // constructor.
        return tree.paths().parentDir + QStringLiteral("UpLoad/ErrLst/114/12345678-錯誤清單.pdf");
    }

    QTemporaryDir registry;
    test::ProgramTree tree;
    ScriptedUi scripted;
    TdmAllPages pages;
};

TEST_F(ErrorListPrint, ThePrintButtonMakesTheListAsAPdfInTheUploadFolderTwiceInARow)
{
    TfrmErrorDialog dialog;
    dialog.MainBAN = pages.FMainBAN;
    ModalScript script;
    bool first = false;
    script.then([&](QWidget* w) {
        QTest::mouseClick(Button(w, "BitBtn1"), Qt::LeftButton);
        // Recorded between the two clicks, because afterwards the second print has written the
        // same path and the first could no longer be told apart.
        first = QFileInfo::exists(target()) && !QRVeriErrLst;
        QTest::mouseClick(Button(w, "BitBtn1"), Qt::LeftButton);
        QTest::mouseClick(Button(w, "BitBtn2"), Qt::LeftButton);
    });
    QString text;
    // 80 errors of two lines each make 160 lines, enough to need several pages. The row numbers
    // run from 3 to 82, padded to four places.
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral(" 《1205》   轉讓股數不可為零。\r第　%1　行\r").arg(i + 3, 4);
    dialog.ShowErrorList(text, QStringLiteral("2"), 80);
    EXPECT_TRUE(first);
    EXPECT_EQ(scripted.opened, (QStringList{target(), target()}));
    EXPECT_TRUE(scripted.boxes.isEmpty());
    EXPECT_FALSE(QRVeriErrLst);
    EXPECT_GE(pdfPages(target()).toInt(), 3);
    // The working folder must be empty again after both prints, and no wait cursor may remain.
    EXPECT_EQ(test::filesBelow(PdfWorkingFolder()), QStringList());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The print button behind the program's own wait dialog (no viewer is started: the scripted Ui
// opens nothing). Under Xvfb with KALBRIN_SCREENSHOT_DIR set, the screen is saved halfway.
TEST_F(ErrorListPrint, TheWindowIsDrawnWhileTheListIsMadeAndTheBarCountsThePages)
{
    scripted.workRunner = RunWithWaitForm;
    TfrmErrorDialog dialog;
    dialog.MainBAN = pages.FMainBAN;
    ExportWatch watch(dialog);
    const QString shots = qEnvironmentVariable("KALBRIN_SCREENSHOT_DIR");
    bool shot = false;
    watch.onLook = [&](TfrmWait& wait, int done, int total) {
        if (shots.isEmpty() || shot || done == 0 || done * 3 < total || !wait.windowHandle()->isExposed())
            return;
        shot = true;
        // What the dialog shows now, handed to the window system before the screen is read.
        wait.repaint();
        QApplication::sync();
        QDir().mkpath(shots);
        QApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/error_list_pdf_export.png"));
    };
    ModalScript script;
    script.then([&](QWidget* w) {
        // As a user would: the button is pressed once the window is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::mouseClick(Button(w, "BitBtn1"), Qt::LeftButton);
        QTest::mouseClick(Button(w, "BitBtn2"), Qt::LeftButton);
    });
    dialog.ShowErrorList(findings(6000), QStringLiteral("2"), 6000);
    const int pageCount = pdfPages(target()).toInt();
    EXPECT_GE(pageCount, 150);
    EXPECT_TRUE(watch.drawnWhileMoving()) << watch.seen.size() << " looks";
    ASSERT_FALSE(watch.seen.isEmpty());
    EXPECT_EQ(watch.seen.back().total, pageCount);
    EXPECT_EQ(scripted.opened, QStringList{target()});
    EXPECT_EQ(test::filesBelow(PdfWorkingFolder()), QStringList());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ErrorListPrint, TheWaitDialogsCancelLeavesNoFileAndNoPageImage)
{
    scripted.workRunner = RunWithWaitForm;
    scripted.boxAnswers = {Ui::Yes};
    TfrmErrorDialog dialog;
    dialog.MainBAN = pages.FMainBAN;
    ExportWatch watch(dialog);
    bool clicked = false;
    watch.onLook = [&](TfrmWait& wait, int done, int) {
        if (clicked || done < 2)
            return;
        clicked = true;
        QTest::mouseClick(wait.btnCancel, Qt::LeftButton);
    };
    ModalScript script;
    script.then([&](QWidget* w) {
        QTest::mouseClick(Button(w, "BitBtn1"), Qt::LeftButton);
        QTest::mouseClick(Button(w, "BitBtn2"), Qt::LeftButton);
    });
    dialog.ShowErrorList(findings(6000), QStringLiteral("2"), 6000);
    ASSERT_TRUE(clicked);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("是否中斷目前作業？"));
    EXPECT_FALSE(QFileInfo::exists(target()));
    EXPECT_EQ(test::filesBelow(tree.paths().parentDir + QStringLiteral("UpLoad")), QStringList());
    EXPECT_EQ(test::filesBelow(PdfWorkingFolder()), QStringList());
    EXPECT_TRUE(scripted.opened.isEmpty());
    const QString log = AnsiCodec::decode(test::readFile(tree.paths().parentDir + QStringLiteral("ActionQK.Log")));
    EXPECT_TRUE(log.contains(QStringLiteral("使用者中斷作業"))) << log.toStdString();
}

TEST_F(ErrorListPrint, ABusinessNumberThatWouldLeaveTheFolderIsRefused)
{
    // The first value climbs out of the year folder through its parent steps; the second has a
    // line break inside the file name.
    for (const QString& ban : {QStringLiteral("../../x"), QStringLiteral("1234\n5678")}) {
        pages.FMainBAN = ban;
        EXPECT_THROW(TQRVeriErrLst::printErrLst(QStringLiteral("x")), Exception);
    }
    // The refusal must come before anything is written or opened.
    EXPECT_EQ(test::filesBelow(tree.paths().parentDir + QStringLiteral("UpLoad")), QStringList());
    EXPECT_TRUE(scripted.opened.isEmpty());
}

TEST_F(ErrorListPrint, AFolderThatCannotBeMadeIsReported)
{
    // A plain file takes the name the folder needs, so making the folder fails whatever rights the
    // user has.
    test::writeFile(tree.paths().parentDir + QStringLiteral("UpLoad/ErrLst"), "a file");
    try {
        TQRVeriErrLst::printErrLst(QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("無法產生目錄:") + tree.paths().parentDir + QStringLiteral("UpLoad/ErrLst/"));
    }
    // The report of the start-up is left for the next try.
    EXPECT_TRUE(QRVeriErrLst);
}

} // namespace
} // namespace kalbrin
