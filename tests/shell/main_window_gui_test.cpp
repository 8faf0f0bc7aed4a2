#include "support/gui_app.h"
#include "support/test_support.h"

#include "kalbrin/build_settings.h"
#include "platform/scripted_ui.h"
#include "services/startup_settings.h"
#include "shell/main_window.h"

#include <QAction>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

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
    for (QAction* a : w.MenuFunctions->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(items, (QStringList{"N3", "-", "Print1", "-", "N9", "-", "Exit1"}));
    QStringList bar;
    for (QAction* a : w.menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar.mid(2), (QStringList{QStringLiteral("簡易認證密碼申請"), QStringLiteral("網路申報狀況查詢")}));
}

TEST(MainWindow, HelpItemsOpenTheTaxAuthorityPages)
{
    ScriptedUi scripted;
    TQelVerifyForm w;
    w.N6->trigger();
    w.N10->trigger();
    w.N11->trigger();
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].title, QStringLiteral("系統提示訊息"));
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("請按下 ok 鍵，至電子報繳稅網站下載使用說明help檔參閱"));
    const QString base = QString::fromUtf8(settings::TaxAuthorityWebAddress);
    EXPECT_EQ(scripted.opened, (QStringList{base + QStringLiteral("alltax.html?id=4"),
                                            base + QStringLiteral("password.html"),
                                            base + QStringLiteral("alltax-declare.html?id=4")}));
}

TEST(MainWindow, NoSecondCommandStartsInsideTheFirst)
{
    ScriptedUi scripted;
    TQelVerifyForm w;
    // While the help command's box is up, a click on another item does nothing.
    scripted.onBox = [&](const ScriptedUi::Box&) {
        EXPECT_TRUE(w.CommandRunning());
        EXPECT_FALSE(w.menuBar()->isEnabled());
        w.N10->trigger();
    };
    w.N6->trigger();
    EXPECT_EQ(scripted.opened.size(), 1);
    EXPECT_FALSE(w.CommandRunning());
    EXPECT_TRUE(w.menuBar()->isEnabled());
}

TEST(MainWindow, OwnsTheParsedBuiltInDefinitions)
{
    {
        TQelVerifyForm w;
        ASSERT_NE(ActiveFormatDefinition, nullptr);
        EXPECT_EQ(ActiveFormatDefinition, FormatDefinitionJson.get());
        EXPECT_TRUE(ActiveFormatDefinition->value(QStringLiteral("tableDefinitions")).toObject().contains(QStringLiteral("A01")));
        DebugMode = true;
        w.show();
        EXPECT_FALSE(DebugMode);
    }
    EXPECT_EQ(ActiveFormatDefinition, nullptr);
    EXPECT_EQ(FormatDefinitionJson, nullptr);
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
    ASSERT_EQ(right.size(), 13);
    EXPECT_EQ(right.at(2), QStringLiteral("版　　本: 1.00"));
    EXPECT_EQ(right.at(9), QStringLiteral("更新日期: 114年12月21日"));
    EXPECT_EQ(TQelVerifyForm::LeftBlockLines().size(), 13);
}

} // namespace
} // namespace kalbrin
