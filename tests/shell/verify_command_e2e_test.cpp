// The verify command end to end: the menu item through the real dialogs, the scripted boxes and
// file dialogs, on Qt's offscreen platform.
#include "platform/text_files.h"
#include "support/gui_app.h"
#include "support/test_support.h"

#include "checks/page_data_module.h"
#include "controls/plain_text_view.h"
#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "services/startup_settings.h"
#include "shell/error_list_dialog.h"
#include "shell/main_window.h"
#include "shell/shell_support.h"
#include "shell/verify_dialogs.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Runs the verify command by triggering the menu action N3 on a real main window and compares what
// the user would see with expected text. Message boxes, file dialogs and program starts go to a
// ScriptedUi that holds prepared answers and records the calls, while a ModalWatcher callback
// clicks through the real modal dialogs. The table test collects both sources into one list of
// strings, one Row per scenario, and then checks for leftovers such as working copies, a changed
// user file or a stored number. The SettlementRun tests reuse the same parts for cases that swap
// the global format definition or inspect the open dialog. In both, the answers, the watcher and
// the dialogs must be in place before the trigger, because the command runs to its end inside that
// call.
KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using kalbrin::test::filesBelow;

using test::Button;

const QString kInfo = QStringLiteral("系統提示訊息");
const QString kError = QStringLiteral("系統異常例外");
// Compared character for character with the box text, including the CR LF pairs. The rows that set
// addBom expect it, and their scripted Yes or No decides whether a converter start follows.
const QString kBom = QStringLiteral("所選的檔案當中有 UTF-8 的 BOM 符號, 請移除 BOM 符號之後, 再進行審核作業.\r\n\r\n"
                                    "本系統提供有工具程式可以移除 BOM 符號, 請問是否要啟動工具程式?");

// One scenario. The rows are filled by position, so a new field belongs at the end with a default,
// and a row that needs a late field must spell out those before it: ByteOrderMarkToolMissing
// writes nullptr for listFirstError just to reach startFails.
struct Row {
    const char* name;
    const char* kindButton;    // the kind dialog's button
    const char* fixture;       // below tests/data/shell/e2e; null: the open dialog is cancelled
    // Part of the input, not a mere label: the command checks the name itself, so 10000003.A01 is
    // refused for its check digit, and a number inside the file that differs from the name is
    // refused too.
    const char* fileName;      // the name the user's file has
    bool addBom = false;       // the fixture with a byte-order mark in front
    const char* rek = nullptr; // typed into the tax registration number dialog; "" cancels it
    std::deque<Ui::Button> answers = {};
    // What the user sees, in order: "title|text" of every box, "board|text", "list <kind> <count>",
    // "confirm <buttons>|text", "start <program args>".
    QStringList seen = {};
    // Null skips the check of the list's text; the kind and count in seen are still compared.
    const char* listFirstError = nullptr; // the error list's first error line
    bool startFails = false;              // the converter tool cannot be started
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of a dump of its bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class VerifyCommandE2E : public ::testing::TestWithParam<Row> {};

TEST_P(VerifyCommandE2E, ShowsWhatTheUserMustSee)
{
    const Row& row = GetParam();
    test::ProgramTree tree;
    ScriptedUi scripted;
    scripted.boxAnswers = row.answers;
    scripted.startResult = !row.startFails;
    // The picked file lives in a temporary directory of its own, which is removed with its
    // contents when the test ends.
    QTemporaryDir user;
    QByteArray original;
    QString picked;
    if (row.fixture) {
        original = test::readFile(test::dataPath(QStringLiteral("shell/e2e/") + QString::fromLatin1(row.fixture)));
        // The mark goes into original before the file is written, so the later comparison with the
        // file on disk expects those three bytes to be there still.
        if (row.addBom)
            original.prepend("\xEF\xBB\xBF");
        picked = user.filePath(QString::fromLatin1(row.fileName));
        test::writeFile(picked, original);
        // Without a fixture nothing is queued here and picked stays empty, which is how CancelOpen
        // gets its cancelled dialog.
        scripted.openAnswers.push_back(picked);
    }

    TdmAllPages pages;
    TQelVerifyForm window;
    // Declared after window, so it is destroyed before the window it was given.
    TfrmErrorDialog errorDialog(&window);
    // The global points at a local object and has to be reset before this function returns. The
    // checks below are EXPECT, not ASSERT, for the same reason: a fatal failure would return early
    // and skip the cleanup at the end.
    frmErrorDialog = &errorDialog;
    CreateVerifyDialogs(&window);
    window.show();

    QStringList seen;
    scripted.onBox = [&](const ScriptedUi::Box& box) { seen << box.title + QLatin1Char('|') + box.text; };
    QString listText;
    // Dispatches on the class name from Qt's meta-object, which includes the namespace. Each
    // branch notes what the dialog shows before it clicks, since the click ends the dialog and
    // lets the command go on.
    test::ModalWatcher watcher([&](QWidget* w) {
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        if (cls == QStringLiteral("kalbrin::TfrmVerifyTypeChoose")) {
            QTest::mouseClick(Button(w, row.kindButton), Qt::LeftButton);
        } else if (cls == QStringLiteral("kalbrin::TfrmGetRek")) {
            seen << QStringLiteral("rek");
            // A null and an empty number both cancel. A row that expects no number dialog still
            // fails if one appears, because "rek" is already in seen.
            if (row.rek && *row.rek) {
                QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("Rek")), QString::fromLatin1(row.rek));
                QTest::mouseClick(Button(w, "btnOK"), Qt::LeftButton);
            } else {
                QTest::mouseClick(Button(w, "btnCancel"), Qt::LeftButton);
            }
        } else if (cls == QStringLiteral("kalbrin::TfrmMsgDialog")) {
            seen << QStringLiteral("board|") + w->findChild<PlainTextView*>(QStringLiteral("RichEdit1"))->toPlainText();
            QTest::mouseClick(Button(w, "btnClose"), Qt::LeftButton);
        } else if (cls == QStringLiteral("kalbrin::TfrmErrorDialog")) {
            listText = w->findChild<PlainTextView*>(QStringLiteral("Memo1"))->toPlainText();
            // QStringList::value() gives an empty string for an index out of range, so a list that
            // is too short shows up as a mismatch, not a crash. The count line is the third from
            // the end: with 20 lines, index 17.
            const QStringList lines = TextToLines(listText);
            // The kind (after an ideographic space and 36 blanks) and the count line.
            seen << QStringLiteral("list ") + lines.value(2).mid(37) + QLatin1Char(' ') +
                        DelphiTrim(lines.value(lines.size() - 3));
            QTest::mouseClick(Button(w, "BitBtn2"), Qt::LeftButton);
        } else if (cls == QStringLiteral("kalbrin::TfrmConfMsg")) {
            // The names are tried in a fixed order with btnUpload in front, so first() is the
            // upload button whenever it is visible. A clean settlement gives "btnUpload,btnClose"
            // and goes on to the login dialog; a clean final settlement gives "btnClose" alone and
            // ends there.
            QStringList shown;
            for (const char* b : {"btnUpload", "btnNotice", "btnClose"})
                if (Button(w, b)->isVisible())
                    shown << QString::fromLatin1(b);
            seen << QStringLiteral("confirm ") + shown.join(QLatin1Char(',')) + QLatin1Char('|') +
                        w->findChild<QLabel*>(QStringLiteral("clabMsg"))->text();
            // Upload when it is offered, else close.
            QTest::mouseClick(Button(w, shown.first().toLatin1().constData()), Qt::LeftButton);
        } else if (cls == QStringLiteral("kalbrin::TfrmCertSelect")) {
            // Closing the login method dialog ends the upload without a word.
            seen << QStringLiteral("login ") + w->windowTitle();
            w->close();
        } else {
            // The unknown dialog is closed as well as reported, since an open modal dialog would
            // keep trigger() from returning.
            ADD_FAILURE() << "unexpected dialog " << cls.toStdString();
            w->close();
        }
    });

    window.N3->trigger();
    // Counts the open dialogs only for the two cancel rows: 0 when the kind dialog was cancelled,
    // although an answer was queued, and 1 when the open dialog itself was cancelled.
    if (!row.fixture || QString::fromLatin1(row.kindButton) == QStringLiteral("btnCancel"))
        seen << QStringLiteral("open asked: %1").arg(scripted.openDialogs.size());
    EXPECT_FALSE(window.CommandRunning());

    // Starts are added after the run, so they stand last in seen whatever their real moment. That
    // is why ByteOrderMarkToolMissing lists the failure box before the start that failed. The rows
    // expect no " wait" suffix, so the converter must be started without waiting for it.
    for (const auto& s : scripted.starts)
        seen << QStringLiteral("start ") + s.program + QLatin1Char(' ') + s.arguments.join(QLatin1Char(' ')) +
                    (s.wait ? QStringLiteral(" wait") : QString());
    QStringList expected = row.seen;
    // The paths are known only at run time, so the rows carry placeholders. programDir is joined
    // directly with a file name, so it must end in a separator.
    for (QString& e : expected)
        e.replace(QStringLiteral("<P>"), tree.paths().programDir).replace(QStringLiteral("<file>"), picked);
    EXPECT_EQ(seen, expected);
    if (row.listFirstError) {
        const QStringList lines = TextToLines(listText);
        // A rule's message is its code's text padded with blanks to 900 characters, cut after 500;
        // before it stand a blank, the id " 《code》 " and two blanks.
        QString want = QString::fromUtf8(row.listFirstError);
        // The first 11 characters are the prefix: two blanks, 《1205》 with its six characters,
        // three blanks. The message after them is filled to 500, which makes a line of 511. Lines
        // without a rule code, such as the format errors, are compared as written.
        if (want.startsWith(QStringLiteral("  《")))
            want = want.left(11) + want.mid(11).leftJustified(500, u' ');
        EXPECT_EQ(lines.value(10), want);
    }
    if (!picked.isEmpty()) {
        EXPECT_EQ(test::readFile(picked), original) << "the user's file stays as it was";
    }
    EXPECT_EQ(filesBelow(tree.paths().programDir + QStringLiteral("Temp")), QStringList());
    // The tax registration number is kept nowhere: no log, trace or leftover file holds it.
    if (row.rek && *row.rek) {
        // Searches the raw bytes of each file under the program tree, also in rows where reading
        // the file failed after the number was typed.
        for (const QString& file : filesBelow(tree.root()))
            EXPECT_FALSE(test::readFile(file).contains(row.rek)) << file.toStdString();
        // Has to be read before FreeVerifyDialogs() runs below.
        EXPECT_TRUE(frmGetRek->RekNo.isEmpty());
    }
    EXPECT_FALSE(frmWait && frmWait->isVisible());
    FreeVerifyDialogs();
    frmErrorDialog = nullptr;
}

// Contains the file name, so it fits only rows whose fileName is 10000004.A01.
const QString kCleanFirst = QStringLiteral("【 媒申檔案：10000004.A01　審  核  資  料  無  誤 】\r\n");

// The lambda at the end turns each row's name into the test's name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyCommandE2E,
    ::testing::Values(
        Row{"CleanSettlement",
            "btnSettlement",
            "clean.A01",
            "10000004.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("confirm btnUpload,btnClose|") + kCleanFirst +
                 QStringLiteral(
                     "   可直接申報上傳，或於申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所"),
             QStringLiteral("login 登入方式")}},
        Row{"CleanFinalSettlement",
            "btnFinal",
            "clean.A01",
            "10000004.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("confirm btnClose|") + kCleanFirst +
             QStringLiteral("   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所")}},
        Row{"ByteOrderMark",
            "btnSettlement",
            "clean.A01",
            "10000004.A01",
            true,
            nullptr,
            {Ui::Yes},
            {QStringLiteral("系統提示訊息|") + kBom, QStringLiteral("start <P>QelTransB5ToU8.exe <file> <file>")}},
        Row{"ByteOrderMarkToolMissing",
            "btnSettlement",
            "clean.A01",
            "10000004.A01",
            true,
            nullptr,
            {Ui::Yes},
            {QStringLiteral("系統提示訊息|") + kBom,
             QStringLiteral("系統異常例外|工具程式無法啟動：<P>QelTransB5ToU8.exe"),
             QStringLiteral("start <P>QelTransB5ToU8.exe <file> <file>")},
            nullptr,
            true},
        Row{"ByteOrderMarkDeclined",
            "btnSettlement",
            "clean.A01",
            "10000004.A01",
            true,
            nullptr,
            {Ui::No},
            {QStringLiteral("系統提示訊息|") + kBom}},
        Row{"DefinitionError",
            "btnSettlement",
            "definition_error.A01",
            "10000004.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("board|錯誤代號0018 資料型態檢查不符:\n"
                            "第3行, 表號: A01, 流水號: 0000001: 欄位個數為:21, 與定義的20個欄位相異")}},
        Row{"WrongDataYear",
            "btnSettlement",
            "wrong_year.A01",
            "10000004.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("系統提示訊息|媒申檔案：10000004.A01  資料年度為(113)，非本年度資料，無法審核！")}},
        Row{"ForeignBusinessNumber",
            "btnSettlement",
            "foreign.A01",
            "10000004.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("list 【﹝一﹞資料格式錯誤】 合計錯誤項目： 1"),
             QStringLiteral("系統異常例外|申報檔案﹝資料格式﹞有錯誤")},
            "　第　   4　行【10000004.A01】檔案：「統一編號」資料與檔名不符，無法審核！"},
        Row{"FileNameCheckDigit",
            "btnSettlement",
            "bad_check_digit.A01",
            "10000003.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("list 【﹝一﹞資料格式錯誤】 合計錯誤項目： 1"),
             QStringLiteral("系統異常例外|申報檔案﹝資料格式﹞有錯誤")},
            "　媒體申報檔案【10000003.A01】檔名之統一編號邏輯檢查有誤，無法審核！"},
        Row{"RuleErrors",
            "btnSettlement",
            "rule_1205.A01",
            "10000004.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("list 【﹝二﹞資料內容錯誤】 合計錯誤項目： 1"),
             QStringLiteral("系統異常例外|【申 報 檔 案﹝資 料 內 容﹞發 現 錯 誤】")},
            "  《1205》   :第Ｃ４頁公司股東(獨資資本主、合夥人)股份(股票、出資額)轉讓通報表轉讓股數不可為零。"},
        Row{"EncryptedRightNumber",
            "btnFinal",
            "encrypted.A01",
            "10000004.A01",
            false,
            "512345678",
            {},
            {QStringLiteral("rek"),
             QStringLiteral("confirm btnClose|") + kCleanFirst +
                 QStringLiteral("   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所")}},
        Row{"EncryptedWrongNumber",
            "btnSettlement",
            "encrypted.A01",
            "10000004.A01",
            false,
            "A12345678",
            {},
            {QStringLiteral("rek"), QStringLiteral("系統異常例外|A01檔讀檔失敗！")}},
        // An empty file is not taken for a plain one: the number is asked for, then reading fails.
        Row{"EmptyFile",
            "btnSettlement",
            "empty.A01",
            "10000004.A01",
            false,
            "512345678",
            {},
            {QStringLiteral("rek"), QStringLiteral("系統異常例外|A01檔讀檔失敗！")}},
        Row{"CancelKind",
            "btnCancel",
            "clean.A01",
            "10000004.A01",
            false,
            nullptr,
            {},
            {QStringLiteral("open asked: 0")}},
        Row{"CancelOpen", "btnSettlement", nullptr, nullptr, false, nullptr, {}, {QStringLiteral("open asked: 1")}},
        Row{"CancelNumber", "btnSettlement", "encrypted.A01", "10000004.A01", false, "", {}, {QStringLiteral("rek")}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// One settlement run of a declaration that the user keeps under the given name.
class SettlementRun : public ::testing::Test {
protected:
    // Call once per test, before the trigger: it writes the user's file, queues it as the open
    // dialog's answer and creates the dialogs that TearDown() frees.
    void pick(const char* fixture)
    {
        picked = user.filePath(QStringLiteral("10000004.A01"));
        test::writeFile(picked, test::readFile(test::dataPath(QStringLiteral("shell/e2e/") + QLatin1String(fixture))));
        scripted.openAnswers.push_back(picked);
        CreateVerifyDialogs(&window);
    }
    // GoogleTest calls this even after a failed ASSERT and before the members are destroyed, so
    // the dialogs go while window still exists.
    void TearDown() override { FreeVerifyDialogs(); }

    // Members are destroyed in reverse order: the watcher goes first, then window and pages, and
    // the program tree last.
    test::ProgramTree tree;
    ScriptedUi scripted;
    QTemporaryDir user;
    QString picked;
    TdmAllPages pages;
    TQelVerifyForm window;
    // Clicks the settlement button on whatever modal dialog it is given, so these tests suit only
    // runs in which the kind dialog is the sole real one; message boxes are recorded by scripted
    // instead.
    test::ModalWatcher watcher{[](QWidget* w) { QTest::mouseClick(Button(w, "btnSettlement"), Qt::LeftButton); }};
};

TEST_F(SettlementRun, AnErrorThatEscapesTheCommandLeavesNoWorkingCopy)
{
    // A definition the check cannot read raises an error that the command does not catch (the
    // toolkit's error box shows it).
    pick("clean.A01");
    const QJsonObject broken =
        QJsonDocument::fromJson(
            R"({"tableDefinitions": {"A01": {"subTableWithSerialNo": true, "subTables": {"serialNo": 7}}}})")
            .object();
    // Points at a local object, so the pointer is put back right after the trigger. EXPECT_THROW
    // catches the exception and does not leave the test on failure, so the restoring line is
    // reached either way.
    ActiveFormatDefinition = &broken;
    EXPECT_THROW(window.N3->trigger(), Exception);
    ActiveFormatDefinition = FormatDefinitionJson.get();
    // The exception skips the command's normal end, so this and the next two checks show that the
    // running flag, the working copy and the wait window are also cleaned up on that path.
    EXPECT_FALSE(window.CommandRunning());
    EXPECT_EQ(filesBelow(tree.paths().programDir + QStringLiteral("Temp")), QStringList());
    EXPECT_FALSE(frmWait && frmWait->isVisible());
}

TEST_F(SettlementRun, OpenDialogAndCaptionAfterNoVerifiableData)
{
    pick("wrong_year.A01");
    window.N3->trigger();
    // ASSERT, because the lines below index element 0, which an empty list does not have.
    ASSERT_EQ(scripted.openDialogs.size(), 1);
    EXPECT_EQ(scripted.openDialogs[0].title, QStringLiteral(" 開 啟 媒 申 檔 案 Open File"));
    EXPECT_EQ(scripted.openDialogs[0].directory, tree.paths().parentDir);
    EXPECT_EQ(scripted.openDialogs[0].filters,
              (QStringList{QStringLiteral("*.A01 (*.A01)"), QStringLiteral("*.* (*)")}));
    // Once the file has been refused for its data year, the caption must say again that no file is
    // open.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("檢查資料: 審核檔案尚未開啟！"));
}

TEST_F(SettlementRun, WithoutDefinitionsTheCommandRefuses)
{
    pick("clean.A01");
    // Null stands for definitions that could not be loaded. The pointer is restored before the
    // ASSERT below, which would otherwise leave it null for later tests when it fails.
    ActiveFormatDefinition = nullptr;
    window.N3->trigger();
    ActiveFormatDefinition = FormatDefinitionJson.get();
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].title, QStringLiteral("系統異常例外"));
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("內建之媒體檔案格式定義無法讀取，無法審核！"));
}

} // namespace
} // namespace kalbrin
