/*
 * Drives the message box functions against a ScriptedUi, which supplies the button answers and
 * records the boxes shown. Each box test first makes its calls and then compares the recorded
 * icons, titles, texts or buttons by position, so the order of calls must match the order of
 * expectations. Lookup by code also depends on two globals, SysMsgManager and DebugMode, which the
 * test puts back before it ends. The last test needs no box, since RaiseError reports by
 * exception.
 */
#include "services/message_boxes.h"

#include "platform/exception.h"
#include "services/message_catalogue.h"
#include "services/startup_settings.h"
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

using namespace kalbrin;

TEST(MessageBoxes, FixedBoxes)
{
    ScriptedUi s;
    // Answers are used up in call order, one for each of the four questions; the two notices after
    // them return nothing to check.
    s.boxAnswers = {Ui::Yes, Ui::No, Ui::Ok, Ui::Cancel};
    EXPECT_TRUE(AskYesNo(u"q1"_qs));
    EXPECT_FALSE(AskYesNo(u"q2"_qs));
    EXPECT_TRUE(AskOkCancel(u"q3"_qs));
    EXPECT_FALSE(AskOkCancel(u"q4"_qs));
    ShowInfo(u"i"_qs);
    ShowError(u"e"_qs);

    struct Expected {
        Ui::Icon icon;
        const char16_t* title;
        int buttons;
    };
    const Expected expected[] = {
        {Ui::Icon::Question, u"系統提示訊息", Ui::Yes | Ui::No},
        {Ui::Icon::Question, u"系統提示訊息", Ui::Yes | Ui::No},
        {Ui::Icon::Question, u"系統提示訊息", Ui::Ok | Ui::Cancel},
        {Ui::Icon::Question, u"系統提示訊息", Ui::Ok | Ui::Cancel},
        {Ui::Icon::Information, u"系統提示訊息", Ui::Ok},
        {Ui::Icon::Error, u"系統異常例外", Ui::Ok},
    };
    // A fatal check, because the loop below indexes the list and would read past its end if a box
    // were missing.
    ASSERT_EQ(s.boxes.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.boxes[i].icon, expected[i].icon) << i;
        EXPECT_EQ(s.boxes[i].title, QString::fromUtf16(expected[i].title)) << i;
        EXPECT_EQ(s.boxes[i].buttons, expected[i].buttons) << i;
    }
    EXPECT_EQ(s.boxes[5].text, u"e"_qs);
}

TEST(MessageBoxes, StyleBitsAndResults)
{
    ScriptedUi s;
    s.boxAnswers = {Ui::No, Ui::Cancel, Ui::Ok};
    // The MB_ style is split into an icon and a button set on the way in, and the Ui answer is
    // turned back into an ID code on the way out.
    EXPECT_EQ(ShowMessageBox(u"t"_qs, u"T"_qs, MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(ShowMessageBox(u"t"_qs, u"T"_qs, MB_YESNOCANCEL | MB_ICONWARNING), IDCANCEL);
    EXPECT_EQ(ShowMessageBox(u"t"_qs, u"T"_qs, MB_OK | MB_ICONERROR), IDOK);
    ASSERT_EQ(s.boxes.size(), 3);
    EXPECT_EQ(s.boxes[0].icon, Ui::Icon::Question);
    EXPECT_EQ(s.boxes[1].icon, Ui::Icon::Warning);
    EXPECT_EQ(s.boxes[1].buttons, Ui::Yes | Ui::No | Ui::Cancel);
    EXPECT_EQ(s.boxes[2].icon, Ui::Icon::Error);
    EXPECT_EQ(s.boxes[2].buttons, Ui::Ok);
}

TEST(MessageBoxes, MessageByCodeTakesTextAndTitleFromTheCatalogue)
{
    ScriptedUi s;
    TMessagesManager catalogue;
    catalogue.SetMsgText(u"TAXE0101"_qs, u"無法建立目錄:%s"_qs);
    catalogue.SetMsgText(u"TAXE01"_qs, u"目錄錯誤%s"_qs);
    catalogue.SetMsgText(u"ABC"_qs, u"短代碼"_qs);
    // The global points at a local object. It is set back to null before the ASSERT below, which
    // could leave the test early, so that no later test finds a dangling pointer.
    SysMsgManager = &catalogue;

    s.boxAnswers = {Ui::Yes};
    // The title is the text stored under TAXE01, the first six characters of the code. The shorter
    // code ABC, used next, supplies both its text and its title.
    EXPECT_EQ(ShowMessageByCode(u"TAXE0101"_qs, {u"/x y"_qs}, MB_YESNO | MB_ICONQUESTION), IDYES);
    ShowMessageByCode(u"ABC"_qs, {}, MB_OK);
    // An unknown code still opens a box, with text and title empty.
    ShowMessageByCode(u"TAXX0000"_qs, {}, MB_OK);
    // Debug mode puts the code in brackets on a line of its own above the text.
    DebugMode = true;
    ShowMessageByCode(u"TAXE0101"_qs, {u"p"_qs}, MB_ICONERROR);
    DebugMode = false;
    SysMsgManager = nullptr;
    // Without a catalogue the call must still show its box, merely without text.
    ShowMessageByCode(u"TAXE0101"_qs, {u"p"_qs}, MB_ICONERROR);

    ASSERT_EQ(s.boxes.size(), 5);
    EXPECT_EQ(s.boxes[0].text, u"無法建立目錄:/x y"_qs);
    EXPECT_EQ(s.boxes[0].title, u"目錄錯誤%s"_qs); // the title is not formatted
    EXPECT_EQ(s.boxes[1].title, u"短代碼"_qs);
    EXPECT_EQ(s.boxes[2].text, QString());
    EXPECT_EQ(s.boxes[2].title, QString());
    EXPECT_EQ(s.boxes[3].text, u"【TAXE0101】\r\n無法建立目錄:p"_qs);
    EXPECT_EQ(s.boxes[4].text, QString());
}

TEST(MessageBoxes, FolderAccessErrorTexts)
{
    ScriptedUi s;
    const struct {
        int code;
        const char16_t* text;
    } cases[] = {
        {-4, u"/q/ 資料夾不存在\r\nActionQK.Log存取失敗"},
        {-3, u"/q/ 資料夾存取失敗\r\nActionQK.Log存取失敗"},
        {-2, u"/q/ 資料夾以下僅可存取子資料夾\r\nActionQK.Log存取失敗"},
        {-1, u"/q/ 資料夾內僅可以存取檔案,但無法存取子資料夾\r\nActionQK.Log存取失敗"},
        {-99, u"/q/ 資料夾無法建立子資料夾\r\nActionQK.Log存取失敗"},
        {0, u""},
    };
    // Code 0 has no text of its own but opens an error box all the same, hence six boxes for six
    // rows.
    for (const auto& c : cases)
        ShowDirAccessError(u"/q/"_qs, u"ActionQK.Log"_qs, c.code);
    ASSERT_EQ(s.boxes.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.boxes[i].text, QString::fromUtf16(cases[i].text)) << cases[i].code;
        EXPECT_EQ(s.boxes[i].icon, Ui::Icon::Error);
        EXPECT_EQ(s.boxes[i].title, u"系統異常例外"_qs);
    }
}

TEST(MessageBoxes, RaiseErrorRaisesThePlainFailure)
{
    try {
        RaiseError(u"錯誤"_qs);
        // Reached only if RaiseError returns; without it the test would pass when nothing is
        // thrown.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), u"錯誤"_qs);
    }
}
