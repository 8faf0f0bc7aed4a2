/*
 * Tests the error list dialog in two ways: its composed text is checked directly, and the shown
 * window is driven through its save and close buttons. ShowErrorList blocks while the dialog is
 * open, so the clicks are queued in a ModalScript beforehand. ScriptedUi supplies the file name
 * that the save dialog would return and records the dialogs and message boxes, which the tests
 * inspect afterwards.
 */
#include "platform/text_files.h"
#include "support/gui_app.h"
#include "support/test_support.h"

#include "services/roc_dates.h"
#include "shell/error_list_dialog.h"
#include "shell/shell_support.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::Button;
using test::ModalScript;

// Two findings, each followed by the row it refers to, with a lone CR after every line as the
// dialog has to accept it.
const QString kRuleText = QStringLiteral("  《1201》   出讓人統一編號邏輯檢查。\r第　   3　行\r"
                                         " 《1205》   轉讓股數不可為零。\r第　   4　行\r");

TEST(ErrorListDialog, HeadingNamesTheKindAndClosingTheCount)
{
    TfrmErrorDialog dialog;
    dialog.MainBAN = QStringLiteral("12345678");
    const QStringList one = TextToLines(dialog.ComposeErrorList(QStringLiteral("x\r\n"), QStringLiteral("1"), 3));
    // The kind passed as "1" or "2" selects the heading, and the number passed last appears as the
    // total in the closing lines.
    EXPECT_EQ(one.at(2), QStringLiteral("\u3000") + QString(36, u' ') + QStringLiteral("【﹝一﹞資料格式錯誤】"));
    EXPECT_TRUE(one.contains(QStringLiteral("              合計錯誤項目： 3")));
    const QStringList two = TextToLines(dialog.ComposeErrorList(kRuleText, QStringLiteral("2"), 2));
    EXPECT_EQ(two.at(2), QStringLiteral("\u3000") + QString(36, u' ') + QStringLiteral("【﹝二﹞資料內容錯誤】"));
    // Lone CR characters of the error text become line breaks.
    EXPECT_EQ(two.at(10), QStringLiteral("  《1201》   出讓人統一編號邏輯檢查。"));
    EXPECT_EQ(two.at(11), QStringLiteral("第　   3　行"));
    EXPECT_EQ(two.at(13), QStringLiteral("第　   4　行"));
    // The separator follows the four text lines at 10 to 13 directly, so the CR at the end of the
    // text does not produce an extra empty line.
    EXPECT_EQ(two.at(14), ErrListSeparator());
}

TEST(ErrorListDialog, SaveWritesCodePage950WithCrLfByteForByte)
{
    test::ProgramTree tree;
    ScriptedUi scripted;
    const QString target = tree.root() + QStringLiteral("saved.TXT");
    scripted.saveAnswers.push_back(target);
    TfrmErrorDialog dialog;
    dialog.MainBAN = QStringLiteral("12345678");
    ModalScript script;
    QString caption;
    script.then([&](QWidget* w) {
        // Copied out while the window exists; the check runs after it has closed.
        caption = w->windowTitle();
        // BitBtn3 saves and BitBtn2 closes, so the save has to come first.
        QTest::mouseClick(Button(w, "BitBtn3"), Qt::LeftButton);
        QTest::mouseClick(Button(w, "BitBtn2"), Qt::LeftButton);
    });
    dialog.ShowErrorList(kRuleText, QStringLiteral("2"), 2);
    EXPECT_EQ(caption, QStringLiteral("【 錯   誤   清   單 】ErrorList "));
    ASSERT_EQ(scripted.saveDialogs.size(), 1);
    // The suggested name is MainBAN plus "_Error.TXT" in the program folder. The file is written
    // to the scripted answer instead.
    EXPECT_EQ(scripted.saveDialogs[0].fileName, tree.paths().programDir + QStringLiteral("12345678_Error.TXT"));
    EXPECT_EQ(scripted.saveDialogs[0].filters, QStringList{QStringLiteral("錯誤清單 (*.TXT)")});
    QByteArray expected = test::readFile(test::dataPath(QStringLiteral("shell/error_list_kind2.txt")));
    // The reference file holds a placeholder for the date, filled in with today's so that the
    // bytes can be compared on any day.
    expected.replace("YYY/MM/DD", FormatRocDate(TodayRocDate(), u"YYY/MM/DD").toLatin1());
    EXPECT_EQ(test::readFile(target), expected);
    EXPECT_TRUE(scripted.boxes.isEmpty());
}

// Shows a short list and clicks its save button, then its close button.
void saveAndClose(TfrmErrorDialog& dialog)
{
    ModalScript script;
    script.then([&](QWidget* w) {
        QTest::mouseClick(Button(w, "BitBtn3"), Qt::LeftButton);
        QTest::mouseClick(Button(w, "BitBtn2"), Qt::LeftButton);
    });
    dialog.ShowErrorList(QStringLiteral("e"), QStringLiteral("1"), 1);
}

TEST(ErrorListDialog, SaveToAFolderThatCannotBeWrittenSaysSo)
{
    ScriptedUi scripted;
    scripted.saveAnswers.push_back(QStringLiteral("/nonexistent-folder/x.TXT"));
    TfrmErrorDialog dialog;
    saveAndClose(dialog);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].title, QStringLiteral("系統異常例外"));
    EXPECT_TRUE(scripted.boxes[0].text.endsWith(QStringLiteral("/nonexistent-folder/x.TXT")));
}

TEST(ErrorListDialog, SaveToANameTakenByALinkSaysSoAndLeavesItsTargetAlone)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("mine.txt"));
    test::writeFile(outside, "the user's own file\n");
    const QString chosen = dir.filePath(QStringLiteral("12345678_Error.TXT"));
    // The chosen name is a symbolic link, so opening it for writing in the ordinary way would
    // overwrite the file it points to.
    ASSERT_TRUE(QFile::link(outside, chosen));
    ScriptedUi scripted;
    scripted.saveAnswers.push_back(chosen);
    TfrmErrorDialog dialog;
    saveAndClose(dialog);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("錯誤清單無法寫入檔案：") + chosen);
    EXPECT_EQ(test::readFile(outside), QByteArray("the user's own file\n"));
    EXPECT_EQ(QFileInfo(chosen).symLinkTarget(), outside);
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("12345678_Error.TXT"), QStringLiteral("mine.txt")}));
}

TEST(ErrorListDialog, ButtonsFollowTheWidth)
{
    TfrmErrorDialog dialog;
    dialog.show();
    dialog.resize(669, 502); // narrow on any screen
    // Lets the pending resize reach the dialog before the positions are read.
    QApplication::processEvents();
    EXPECT_EQ(dialog.BitBtn1->geometry().left(), 1);
    EXPECT_EQ(dialog.BitBtn3->geometry().left(), 223);
    EXPECT_EQ(dialog.BitBtn2->geometry().left(), 439);
    EXPECT_EQ(dialog.BitBtn2->width(), 222);
    dialog.resize(1200, 600);
    QApplication::processEvents();
    // At 1200 the buttons take a third each, 400 wide. At 669 they do not follow thirds: the last
    // one starts at 439, not at 446.
    EXPECT_EQ(dialog.BitBtn3->geometry().left(), 400);
    EXPECT_EQ(dialog.BitBtn2->geometry().left(), 800);
    EXPECT_EQ(dialog.BitBtn2->width(), 400);
}

} // namespace
} // namespace kalbrin
