/*
 * Drives the real main window through its public actions, menus and menu bar, and reads back what
 * the user would see. Tests that may raise a message box or open an address create a ScriptedUi
 * before the window; it records both in boxes and opened, and can make an opening fail. Commands
 * that run a real modal dialog are answered by a callback registered before the command starts.
 * The window also sets up globals such as ActiveFormatDefinition and takes them down again, so its
 * lifetime matters to the checks.
 */
#include "support/gui_app.h"
#include "support/test_support.h"

#include "checks/page_data_module.h"
#include "controls/plain_text_view.h"
#include "kalbrin/build_settings.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/main_window.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QAction>
#include <QImage>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

// Looks an action up by object name. A missing one gives a visible marker text, so the comparison
// fails readably instead of dereferencing null.
QString action(TQelVerifyForm& w, const char* name)
{
    auto* a = w.findChild<QAction*>(QString::fromLatin1(name));
    return a ? a->text() : QStringLiteral("<missing>");
}

TEST(MainWindow, MenuCaptionsAndTitle)
{
    TQelVerifyForm w;
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(settings::ProgramFullTitle));
    EXPECT_EQ(w.MenuFunctions->title(), QStringLiteral("　功能表選項　"));
    EXPECT_EQ(w.MenuHelp->title(), QStringLiteral("　說　　明　"));
    EXPECT_EQ(action(w, "N3"), QStringLiteral("前端審核及申報上傳 &Verify"));
    EXPECT_EQ(action(w, "Print1"), QStringLiteral("列  印  報  表  &Print"));
    EXPECT_EQ(action(w, "N9"), QStringLiteral("列印申報成功收執聯"));
    EXPECT_EQ(action(w, "Exit1"), QStringLiteral("離              開 &Exit"));
    EXPECT_EQ(action(w, "N6"), QStringLiteral("使　用　說　明"));
    EXPECT_EQ(action(w, "N7"), QStringLiteral("版　本　說　明"));
    EXPECT_EQ(action(w, "N10"), QStringLiteral("簡易認證密碼申請"));
    EXPECT_EQ(action(w, "N11"), QStringLiteral("網路申報狀況查詢"));
    // Items and separators of the first menu, in order.
    QStringList items;
    // Separators are written as "-" so that one list comparison covers both the order of the items
    // and the places of the lines between them.
    for (QAction* a : w.MenuFunctions->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(items, (QStringList{u"N3"_s, u"-"_s, u"Print1"_s, u"-"_s, u"N9"_s, u"-"_s, u"Exit1"_s}));
    QStringList bar;
    for (QAction* a : w.menuBar()->actions())
        bar << a->text();
    // The first two entries of the bar are the menus' own actions; what follows are plain commands
    // that sit directly on the bar.
    EXPECT_EQ(bar.mid(2), (QStringList{QStringLiteral("簡易認證密碼申請"), QStringLiteral("網路申報狀況查詢")}));
}

TEST(MainWindow, HelpItemsOpenTheTaxAuthorityPages)
{
    ScriptedUi scripted;
    TQelVerifyForm w;
    w.N6->trigger();
    w.N10->trigger();
    w.N11->trigger();
    // Three commands were triggered but one box is expected: N6 shows its hint before opening the
    // page, while N10 and N11 open theirs straight away.
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].title, QStringLiteral("系統提示訊息"));
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("請按下 ok 鍵，至電子報繳稅網站下載使用說明help檔參閱"));
    const QString base = QString::fromUtf8(settings::TaxAuthorityWebAddress);
    EXPECT_EQ(scripted.opened,
              (QStringList{base + QStringLiteral("alltax.html?id=4"), base + QStringLiteral("password.html"),
                           base + QStringLiteral("alltax-declare.html?id=4")}));
}

TEST(MainWindow, AnAddressThatCannotBeOpenedIsNamed)
{
    ScriptedUi scripted;
    // Every opening now reports failure, which leads N10 to its error box. The box must carry the
    // full address, base and page name together.
    scripted.shellOpenResult = false;
    TQelVerifyForm w;
    w.N10->trigger();
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].icon, Ui::Icon::Error);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("無法開啟網頁：") +
                                          QString::fromUtf8(settings::TaxAuthorityWebAddress) +
                                          QStringLiteral("password.html"));
}

// The verify command without a mouse: F10 opens the first menu and its underlined letter picks the
// item; Alt alone moves to the menu bar.
TEST(MainWindow, TheMenuAnswersTheKeyboard)
{
    ScriptedUi scripted;
    TQelVerifyForm w;
    w.show();
    QApplication::setActiveWindow(&w);
    // Key handling in menus depends on the active window, so the test stops here if activation
    // fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.MenuFunctions->isVisible(); }));
    bool verifyStarted = false;
    // Registered before the key is sent, because the command may enter its dialog's own event loop
    // while the key press is still being handled.
    test::WhenModal([&](QWidget* dialog) {
        verifyStarted = true;
        dialog->close();
    });
    QTest::keyClick(w.MenuFunctions, Qt::Key_V);
    EXPECT_TRUE(QTest::qWaitFor([&] { return verifyStarted; }));
    // The menu bar is disabled while a command runs, so the Alt key below can only reach it once
    // the command has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.CommandRunning(); }));

    QTest::keyClick(&w, Qt::Key_Alt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.menuBar()->activeAction() != nullptr; }));
}

// After Alt the first menu's item is highlighted, after an arrow key the next one: the item Enter
// runs can be seen.
TEST(MainWindow, TheItemTheKeyboardReachedIsHighlighted)
{
    ScriptedUi scripted;
    TQelVerifyForm w;
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QMenuBar* bar = w.menuBar();
    QAction* functions = w.MenuFunctions->menuAction();
    QAction* help = w.MenuHelp->menuAction();
    // Takes a picture of the bar and counts the pixels in the action's rectangle that have exactly
    // the palette's highlight colour. More than half must match, which leaves room for the
    // caption's glyphs: an 80 by 20 item has 1600 pixels and needs at least 801.
    const auto highlighted = [bar](QAction* action) {
        const QImage image = bar->grab().toImage();
        // Cutting the rectangle to the image keeps the pixel reads below in range.
        const QRect r = bar->actionGeometry(action) & image.rect();
        const QColor mark = bar->palette().color(QPalette::Highlight);
        int marked = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                marked += QColor(image.pixel(x, y)) == mark ? 1 : 0;
        return marked > r.width() * r.height() / 2;
    };
    EXPECT_FALSE(highlighted(functions));
    QTest::keyClick(&w, Qt::Key_Alt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() == functions; }));
    EXPECT_TRUE(highlighted(functions));
    EXPECT_FALSE(highlighted(help));
    // The menu bar takes the keyboard focus once Alt has activated it, so the following keys go to
    // the focus widget and not to the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() == help; }));
    EXPECT_TRUE(highlighted(help));
    EXPECT_FALSE(highlighted(functions));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->activeAction() == nullptr; }));
    EXPECT_FALSE(highlighted(help));
}

TEST(MainWindow, NoSecondCommandStartsInsideTheFirst)
{
    ScriptedUi scripted;
    TQelVerifyForm w;
    // While the help command's box is up, a click on another item does nothing.
    scripted.onBox = [&](const ScriptedUi::Box&) {
        // This runs inside N6's trigger, while its box is still up, so N10 is triggered from
        // within a running command.
        EXPECT_TRUE(w.CommandRunning());
        EXPECT_FALSE(w.menuBar()->isEnabled());
        w.N10->trigger();
    };
    w.N6->trigger();
    // The single address belongs to N6; a second one would mean that N10 had run as well.
    EXPECT_EQ(scripted.opened.size(), 1);
    EXPECT_FALSE(w.CommandRunning());
    EXPECT_TRUE(w.menuBar()->isEnabled());
}

TEST(MainWindow, OwnsTheParsedBuiltInDefinitions)
{
    {
        TQelVerifyForm w;
        ASSERT_NE(ActiveFormatDefinition, nullptr);
        // ActiveFormatDefinition only points at the object that FormatDefinitionJson owns. Both
        // must be null after the window is gone, or the plain pointer would dangle.
        EXPECT_EQ(ActiveFormatDefinition, FormatDefinitionJson.get());
        EXPECT_TRUE(ActiveFormatDefinition->value(QStringLiteral("tableDefinitions"))
                        .toObject()
                        .contains(QStringLiteral("A01")));
        // Set on purpose, to see that showing the window turns it off again.
        DebugMode = true;
        w.show();
        EXPECT_FALSE(DebugMode);
    }
    EXPECT_EQ(ActiveFormatDefinition, nullptr);
    EXPECT_EQ(FormatDefinitionJson, nullptr);
}

TEST(MainWindow, CheckerStepsShowTheBlockingErrors)
{
    ScriptedUi scripted;
    TdmAllPages pages;
    pages.FMainBAN = QStringLiteral("10000004");
    TQelVerifyForm w;
    TfrmErrorDialog errors(&w);
    // The global points at a dialog on the stack, so it is set back to null before the dialog goes
    // out of scope. The dialog is declared after its parent window and therefore destroyed first,
    // which keeps the parent from deleting it.
    frmErrorDialog = &errors;
    w.Clear();
    w.SetData(); // nothing loaded, so no line was left over
    w.Verify();  // an empty page lacks its summary and detail cards
    test::ModalScript script;
    QString kindLine;
    script.then([&](QWidget* d) {
        // The error kind stands on the third line of the memo. value(2) gives an empty string when
        // there are fewer lines, so a short text fails the check below and does not read out of
        // range.
        kindLine = d->findChild<PlainTextView*>(QStringLiteral("Memo1"))->toPlainText().split(u'\n').value(2);
        d->close();
    });
    w.InportError();
    frmErrorDialog = nullptr;
    EXPECT_TRUE(kindLine.endsWith(QStringLiteral("【﹝二﹞資料內容錯誤】")));
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞發 現 錯 誤】"));
}

TEST(MainWindow, GarbageLinesText)
{
    EXPECT_TRUE(TQelVerifyForm::GarbageLinesText(QStringLiteral("10000004"), {}).isEmpty());
    const QString tail = QStringLiteral("\r\n　　　　　　資料格式有誤，無法審核！　　　　　　　　　");
    // Line numbers are joined by two blanks, so 3 and 5 become "3  5".
    EXPECT_EQ(TQelVerifyForm::GarbageLinesText(QStringLiteral("10000004"), {u"3"_s, u"5"_s}),
              QStringLiteral("【檔　　案：   10000004.A01】\r\n　行　　數：   3  5") + tail);
    QStringList many;
    // One more than the 70 numbers that are listed. They come seven to a row: a break follows 7,
    // the next row starts with 8, and the last row runs from 64 to 70. Number 71 is replaced by
    // the notice.
    for (int i = 1; i <= 71; ++i)
        many << QString::number(i);
    const QString text = TQelVerifyForm::GarbageLinesText(QStringLiteral("10000004"), many);
    EXPECT_TRUE(text.contains(
        QStringLiteral("  64  65  66  67  68  69  70\r\n　　錯誤資料超過７０筆，以下資料行數不詳列！\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("  71")));
    EXPECT_TRUE(text.contains(QStringLiteral("  7\r\n　　　　　　   8  9")));
    EXPECT_TRUE(text.endsWith(tail));
}

TEST(MainWindow, ExitClosesTheWindow)
{
    TQelVerifyForm w;
    w.show();
    w.Exit1->trigger();
    EXPECT_FALSE(w.isVisible());
}

TEST(MainWindow, BackgroundBlocksHaveThirteenLinesEach)
{
    const QStringList right = TQelVerifyForm::RightBlockLines();
    // Stops the test on a wrong size, because at() below requires a valid index.
    ASSERT_EQ(right.size(), 13);
    // The version and the date are written out here, so changing what the window shows means
    // changing these texts too.
    EXPECT_EQ(right.at(2), QStringLiteral("版　　本: 115.00"));
    EXPECT_EQ(right.at(9), QStringLiteral("更新日期: 115年04月15日"));
    EXPECT_EQ(TQelVerifyForm::LeftBlockLines().size(), 13);
}

} // namespace
} // namespace kalbrin
