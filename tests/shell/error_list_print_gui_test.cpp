#include "support/gui_app.h"
#include "support/test_support.h"

#include "checks/page_data_module.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "reports/error_list_report.h"
#include "reports/pdf_export.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;
using test::ModalScript;

QString pdfPages(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    process.waitForFinished(60000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("Pages:"));
    return at < 0 ? QString() : out.mid(at + 6).section(u'\n', 0, 0).trimmed();
}

class ErrorListPrint : public ::testing::Test {
protected:
    ErrorListPrint()
    {
        Registry::setFileName(registry.filePath(QStringLiteral("registry.ini")));
        TempDir = tree.paths().parentDir + QStringLiteral("Temp/");
        SysID = QStringLiteral("a01");
        DataYear = QStringLiteral("114");
        pages.FMainBAN = QStringLiteral("12345678");
        // As the start-up makes it.
        QRVeriErrLst = std::make_unique<TQRVeriErrLst>();
    }
    ~ErrorListPrint() override
    {
        QRVeriErrLst.reset();
        Registry::setFileName({});
        TempDir.clear();
        SysID.clear();
    }
    QString target() const
    {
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
        first = QFileInfo::exists(target()) && !QRVeriErrLst;
        QTest::mouseClick(Button(w, "BitBtn1"), Qt::LeftButton);
        QTest::mouseClick(Button(w, "BitBtn2"), Qt::LeftButton);
    });
    QString text;
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral(" 《1205》   轉讓股數不可為零。\r第　%1　行\r").arg(i + 3, 4);
    dialog.ShowErrorList(text, QStringLiteral("2"), 80);
    EXPECT_TRUE(first);
    EXPECT_EQ(scripted.opened, (QStringList{target(), target()}));
    EXPECT_TRUE(scripted.boxes.isEmpty());
    EXPECT_FALSE(QRVeriErrLst);
    EXPECT_GE(pdfPages(target()).toInt(), 3);
    EXPECT_EQ(test::filesBelow(PdfWorkingFolder()), QStringList());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ErrorListPrint, ABusinessNumberThatWouldLeaveTheFolderIsRefused)
{
    for (const QString& ban : {QStringLiteral("../../x"), QStringLiteral("1234\n5678")}) {
        pages.FMainBAN = ban;
        EXPECT_THROW(TQRVeriErrLst::printErrLst(QStringLiteral("x")), Exception);
    }
    EXPECT_EQ(test::filesBelow(tree.paths().parentDir + QStringLiteral("UpLoad")), QStringList());
    EXPECT_TRUE(scripted.opened.isEmpty());
}

TEST_F(ErrorListPrint, AFolderThatCannotBeMadeIsReported)
{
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
