// The version dialog: its texts, the log line its creation writes, and the main window's version
// command through the real dialog.
#include "support/gui_app.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include "controls/grad_btn.h"
#include "controls/vyx_controls.h"
#include "kalbrin/build_settings.h"
#include "platform/ansi_codec.h"
#include "services/startup_settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/version_dialog.h"
#include "support/modal_driver.h"

#include <QTest>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using namespace Qt::StringLiterals;

TEST(VersionDialog, FilingPeriodAndVersionTexts)
{
    // The date is read as 115, 06, 01: a three-digit year, then month and day. Leading zeros are
    // shown as blanks, so 06 becomes " 6" and, below, 099 becomes " 99".
    EXPECT_EQ(TfrmVeriVersion::FilingPeriodText(u"1150601"_s), u" 115年  5月  1日至115年  6月  1日"_s);
    // The first day is fixed whatever the deadline.
    EXPECT_EQ(TfrmVeriVersion::FilingPeriodText(u"0991231"_s), u" 115年  5月  1日至 99年 12月 31日"_s);
    // The second number is padded to at least two digits: 0 gives 00 and 5 gives 05, while 123 is
    // not cut.
    EXPECT_EQ(TfrmVeriVersion::VersionRowText(115, 0), u" 第 115.00 版"_s);
    EXPECT_EQ(TfrmVeriVersion::VersionRowText(1, 5), u" 第 1.05 版"_s);
    EXPECT_EQ(TfrmVeriVersion::VersionRowText(2, 123), u" 第 2.123 版"_s);
    EXPECT_EQ(TfrmVeriVersion::HelpLines().size(), 6);
}

TEST(VersionDialog, CreationLogsTheRunningVersionAndShowingFillsTheRows)
{
    test::ProgramTree tree;
    ScriptedUi ui;
    // The period and the title are application-wide values and must be set before the dialog is
    // built: its creation already writes the title to the log.
    FilingPeriodEnd = QString::fromUtf8(settings::FilingPeriodEndSetting);
    SetApplicationTitle(u"系統名稱"_s);
    TfrmVeriVersion dialog;
    EXPECT_EQ(dialog.ExecVersion, u"115.00"_s);
    EXPECT_TRUE(dialog.ServerVersion.isEmpty());
    const QString log = AnsiCodec::decode(test::readFile(tree.paths().parentDir + u"ActionQK.Log"_s));
    // Compares just the end of the log, as the text in front of the entry is not part of this
    // check.
    EXPECT_TRUE(log.endsWith(u" 執行版次: 系統名稱 - 第 115.00 1150415\r\n"_s)) << log.toStdString();
    EXPECT_TRUE(ui.boxes.isEmpty());

    dialog.show();
    // Lets the pending show and layout events run before the rows and widths are checked.
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), u"版本說明"_s);
    EXPECT_EQ(dialog.vcapName->text(), u" 系統名稱"_s);
    EXPECT_EQ(dialog.vcapVersion->text(), u" 第 115.00 版"_s);
    EXPECT_EQ(dialog.vcapPeriod->text(), u" 115年  5月  1日至115年  6月  1日"_s);
    EXPECT_EQ(dialog.vcapHelp.size(), 6);
    EXPECT_FALSE(dialog.GradBtn1->isVisible());
    EXPECT_TRUE(dialog.CloseButton->isVisible());
    // With the check button hidden the close button spans the dialog.
    EXPECT_GE(dialog.CloseButton->width(), dialog.width() - 12);
    EXPECT_EQ(dialog.CloseButton->BeginColor(), rgb(0, 196, 0));
    // The handlers are called directly, so the colours do not depend on where the real pointer is.
    dialog.CloseButton->OnMouseEnter();
    EXPECT_EQ(dialog.CloseButton->BeginColor(), rgb(255, 128, 64));
    dialog.CloseButton->OnMouseLeave();
    EXPECT_EQ(dialog.CloseButton->EndColor(), rgb(176, 249, 179));
    // Takes the title back, because it would otherwise carry over into later tests of the same
    // process.
    SetApplicationTitle({});
}

TEST(VersionDialog, TheVersionCommandShowsItAndCloseEndsIt)
{
    test::ProgramTree tree;
    ScriptedUi ui;
    TQelVerifyForm window;
    // The window is the parent and would delete the dialog itself. Deleting it first, as done at
    // the end, is fine because a QObject then removes itself from its parent.
    frmVeriVersion = new TfrmVeriVersion(&window);
    QString shown;
    // Registered before the trigger, which blocks until the dialog has been closed.
    test::WhenModal([&](QWidget* dialog) {
        shown = dialog->objectName();
        QTest::mouseClick(test::Button(dialog, "CloseButton"), Qt::LeftButton);
    });
    window.N7->trigger();
    EXPECT_EQ(shown, u"frmVeriVersion"_s);
    EXPECT_TRUE(ui.boxes.isEmpty());
    delete frmVeriVersion.data();
}

} // namespace
} // namespace kalbrin
