/*
 * Drives a kernel, the widget that ties bound edits, labels and buttons to a record source,
 * through real Qt widgets and compares what the controls show with what the table holds.
 * KernelForm builds the usual setup: an in-memory table of three records, a ParsingKernel over it,
 * three edits, a label and ten buttons. A test sets its options, shows the form, acts through
 * kernel calls, keys or clicks, then reads the edits, the table and the logs of boxes, record
 * calls and successes. Answers to message boxes are queued in ScriptedUi before the action that
 * raises the box.
 */
#include "support/gui_app.h"
#include "support/parsing_kernel.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"

#include "checks/validator.h"
#include "controls/vyx_bit_btn.h"
#include "controls/vyx_controls.h"
#include "controls/vyx_kernel.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

using test::ParsingKernel;
using K = TVyxBitBtnKind;

// Record numbers count from 0, so the rows become records 0, 1 and 2, and First() leaves record 0
// current. AMT is a string field like the other two, which is why a rule about the amount has to
// convert it first.
void defineTable(TMemoryParsing& table)
{
    table.Name = QStringLiteral("mpPeople");
    table.CommonName = QStringLiteral("人員");
    table.FieldDefs().Add(paLeft, ftString, u' ', true, QStringLiteral("ID"), 3, QStringLiteral("編號"));
    table.FieldDefs().Add(paLeft, ftString, u' ', true, QStringLiteral("NAME"), 10, QStringLiteral("姓名"));
    table.FieldDefs().Add(paLeft, ftString, u' ', true, QStringLiteral("AMT"), 6, QStringLiteral("金額"));
    // Fields are defined before Open and rows added after it. Closing the table and opening it
    // again gives an empty one, so a test that calls Close() gives up these three rows.
    table.Open();
    const QStringList rows[] = {{QStringLiteral("001"), QStringLiteral("王小明"), QStringLiteral("100")},
                                {QStringLiteral("002"), QStringLiteral("陳大文"), QStringLiteral("50")},
                                {QStringLiteral("003"), QStringLiteral("Lee ABC"), QStringLiteral("7")}};
    for (const QStringList& row : rows) {
        table.Append();
        for (int i = 0; i < 3; ++i)
            table.Fields().Fields(i)->SetAsString(row[i]);
        table.Post();
    }
    table.First();
}

// A form of captions, edits, a data label and the ten action buttons, bound through a kernel to a
// record table of three people.
class KernelForm {
public:
    KernelForm()
    {
        defineTable(table);
        form.setWindowTitle(QStringLiteral("人員資料"));
        auto* outer = new QVBoxLayout(&form);
        kernel = new ParsingKernel(table, &form);
        kernel->SetBevelOuter(TBevelCut::bvRaised);
        outer->addWidget(kernel);
        auto* grid = new QGridLayout(kernel);
        int row = 0;
        for (const char* field : {"ID", "NAME", "AMT"}) {
            auto* edit = new TVyxEdit(kernel);
            // The object name repeats the field name so that a handler given only a widget, such
            // as OnWarning, can tell which edit it came from.
            edit->setObjectName(QString::fromLatin1(field));
            edit->SetVyxDataField(QString::fromLatin1(field));
            auto* caption = new TVyxCaption(kernel);
            caption->SetFollowControl(edit);
            grid->addWidget(caption, row, 0);
            grid->addWidget(edit, row, 1);
            edits << edit;
            ++row;
        }
        label = new TVyxLabel(kernel);
        label->SetVyxDataField(QStringLiteral("NAME"));
        // The label is bound to NAME just as the second edit is. With updates off it only displays
        // the field, and the edit alone supplies the value that a post writes.
        label->SetAllowUpdate(false);
        auto* labelCaption = new TVyxCaption(kernel);
        labelCaption->SetFollowControl(label);
        grid->addWidget(labelCaption, row, 0);
        grid->addWidget(label, row, 1);
        auto* buttons = new QHBoxLayout;
        // After the loop row is 3, which the label takes. The increment puts the buttons in row 4,
        // across both columns.
        grid->addLayout(buttons, ++row, 0, 1, 2);
        // The buttons are added in the order of the enum, and button() uses the kind's number as
        // the list index. That works only while cbkAppend is 0 and the kinds up to cbkQuit have no
        // gaps.
        for (int k = int(K::cbkAppend); k <= int(K::cbkQuit); ++k) {
            auto* b = new TVyxBitBtn(kernel);
            b->SetKind(K(k));
            buttons->addWidget(b);
            // The local layout hides the member of the same name, so the list needs this-> here.
            this->buttons << b;
        }
        // Logs the state of each action that succeeded, in order. A refused or failed action is
        // expected to leave no entry, so tests compare the whole list.
        kernel->OnActionSuccess = [this](TVyxKernel*, TVyxStateType s) { successes << int(s); };
    }
    // Call this after the options that matter at load time are set, since showing the form is what
    // makes the kernel load and display the current record. The waits are needed because focus and
    // key tests depend on the window really being active.
    void show()
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    TVyxEdit* edit(int i) const { return edits[i]; }
    TVyxBitBtn* button(K kind) const { return buttons[int(kind)]; }
    // Reads the edits, not the table. Trimming removes the spaces that fill a value up to its
    // field width, so "7" in the six-wide AMT compares equal to plain "7".
    QStringList shown() const
    {
        QStringList texts;
        for (TVyxEdit* e : edits)
            texts << DelphiTrim(e->text());
        return texts;
    }
    // Reads the stored record instead of the screen, to prove that a post did or did not arrive.
    // It moves the table itself, past the kernel, and puts the record number back so that the
    // action under test still finds its current record. The number must be an existing record,
    // counted from 0.
    QString tableName(int recNo)
    {
        const int saved = table.RecNo();
        table.SetRecNo(recNo);
        const QString name = DelphiTrim(table.GetText(QStringLiteral("NAME")));
        table.SetRecNo(saved);
        return name;
    }

    // Members are destroyed in reverse order, so the form goes first and takes the kernel and its
    // controls with it while the table and the scripted answers they use still exist. Keep ui and
    // table above form. The plain pointers below are owned by their Qt parents, not by this class.
    ScriptedUi ui;
    TMemoryParsing table;
    QWidget form;
    ParsingKernel* kernel;
    QList<TVyxEdit*> edits;
    TVyxLabel* label;
    QList<TVyxBitBtn*> buttons;
    QList<int> successes;
};

const QStringList kFirst{QStringLiteral("001"), QStringLiteral("王小明"), QStringLiteral("100")};
const QStringList kSecond{QStringLiteral("002"), QStringLiteral("陳大文"), QStringLiteral("50")};
const QStringList kThird{QStringLiteral("003"), QStringLiteral("Lee ABC"), QStringLiteral("7")};

} // namespace

TEST(VyxKernel, DefaultsActionsAndVersion)
{
    QWidget form;
    TVyxKernel kernel(&form);
    EXPECT_EQ(kernel.size(), QSize(400, 300));
    EXPECT_EQ(kernel.About(), u"VyxControls");
    // Writing the text is accepted but has no effect, as the next check shows.
    kernel.SetAbout(QStringLiteral("x"));
    EXPECT_EQ(kernel.About(), u"VyxControls");
    EXPECT_TRUE(kernel.ConfirmDelete());
    EXPECT_EQ(kernel.ConfirmDeleteMsg(), u"您確定要刪除資料嗎?");
    EXPECT_TRUE(kernel.GoEnter());
    EXPECT_EQ(kernel.State(), TVyxStateType::csttNone);
    EXPECT_EQ(kernel.DataSource(), nullptr);
    EXPECT_FALSE(kernel.Modified());
    // The ASSERT ends the test here if the list is short, before index 4 is read. The same index 4
    // reaches the query action's shortcut text further down.
    ASSERT_EQ(kernel.ActionList().size(), 10u);
    EXPECT_EQ(kernel.ActionList()[4]->FActionType, TVyxActionType::cactQuery);
    kernel.SetShortCutQuery(QKeySequence(Qt::Key_F6));
    EXPECT_EQ(kernel.ShortCutQuery(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(kernel.ActionShortCutText(4), u"F6");
    EXPECT_EQ(kernel.GetCurrentVersionInfo().count(u'\r'), 3);
    EXPECT_TRUE(kernel.GetCurrentVersionInfo().contains(QStringLiteral("0.90 Beta")));
    // Without an owner there are no actions: shortcuts read as none and ignore writes.
    TVyxKernel alone;
    alone.SetShortCutNext(QKeySequence(Qt::Key_F9));
    EXPECT_TRUE(alone.ShortCutNext().isEmpty());
    // Record access nobody supplied fails as such.
    EXPECT_THROW(kernel.Open(), AbstractError);
    // The event supplies the missing access, so the call that has just thrown now succeeds on the
    // same kernel.
    kernel.DoOpen = [](QObject*) { return true; };
    EXPECT_TRUE(kernel.Open());
}

TEST(VyxKernel, AutoActiveOpensTheSourceWhenLoaded)
{
    KernelForm f;
    f.table.Close();
    // Set before the form is shown, because the opening happens on loading. The table was closed
    // just above, so an active table afterwards can only be the kernel's doing.
    f.kernel->SetAutoActive(true);
    f.show();
    EXPECT_TRUE(f.table.Active()) << "opened afresh, so empty";
    EXPECT_EQ(f.shown(), (QStringList{QString(), QString(), QString()}));
    // An open table without records still accepts a new one but has nothing to delete, so the two
    // buttons differ.
    EXPECT_TRUE(f.button(K::cbkAppend)->isEnabled());
    EXPECT_FALSE(f.button(K::cbkDelete)->isEnabled());
    // Without AutoActive a closed source leaves the buttons off.
    KernelForm closed;
    closed.table.Close();
    closed.show();
    EXPECT_FALSE(closed.table.Active());
    EXPECT_FALSE(closed.button(K::cbkAppend)->isEnabled());
}

TEST(VyxKernel, MovesShowTheRecordAndFollowTheEnds)
{
    KernelForm f;
    f.show();
    EXPECT_EQ(f.shown(), kFirst) << "showing the kernel shows the current record";
    EXPECT_EQ(f.label->text().trimmed(), u"王小明");
    // The walk goes from record 0 to 2, 1, 0 and then 1. Next goes off at the last record and
    // Prior at the first, and moving away from the end turns Next on again.
    EXPECT_TRUE(f.kernel->DBLast());
    EXPECT_EQ(f.shown(), kThird);
    EXPECT_TRUE(f.kernel->Eof());
    EXPECT_FALSE(f.button(K::cbkNext)->isEnabled());
    EXPECT_TRUE(f.kernel->DBPrior());
    EXPECT_EQ(f.shown(), kSecond);
    EXPECT_TRUE(f.button(K::cbkNext)->isEnabled());
    EXPECT_TRUE(f.kernel->DBFirst());
    EXPECT_EQ(f.shown(), kFirst);
    EXPECT_TRUE(f.kernel->Bof());
    EXPECT_FALSE(f.button(K::cbkPrior)->isEnabled());
    EXPECT_TRUE(f.kernel->DBNext());
    EXPECT_EQ(f.shown(), kSecond);
    // Exactly four entries: showing the form also displayed a record but did not count as an
    // action.
    EXPECT_EQ(f.successes, (QList<int>{int(TVyxStateType::csttLast), int(TVyxStateType::csttPrior),
                                       int(TVyxStateType::csttFirst), int(TVyxStateType::csttNext)}));
    // A refused scroll moves nothing.
    f.kernel->BeforeScroll = [](QObject*, bool& allow) { allow = false; };
    EXPECT_FALSE(f.kernel->DBNext());
    EXPECT_EQ(f.table.RecNo(), 1);
}

TEST(VyxKernel, AppendUpdateAndDelete)
{
    KernelForm f;
    f.show();
    // Update the first record.
    f.edit(1)->setText(QStringLiteral("王大明"));
    EXPECT_TRUE(f.kernel->DBUpdate());
    EXPECT_EQ(f.tableName(0), u"王大明");
    EXPECT_EQ(f.label->text().trimmed(), u"王大明") << "the record is shown again after the post";
    // Append from cleared controls.
    EXPECT_TRUE(f.kernel->DBClear());
    // The cleared state lasts from DBClear until the append succeeds. The new record then becomes
    // the current one and is shown.
    EXPECT_TRUE(f.kernel->InClear());
    EXPECT_EQ(f.shown(), (QStringList{QString(), QString(), QString()}));
    f.edit(0)->setText(QStringLiteral("004"));
    f.edit(1)->setText(QStringLiteral("林美"));
    f.edit(2)->setText(QStringLiteral("9"));
    EXPECT_TRUE(f.kernel->DBAppend());
    EXPECT_FALSE(f.kernel->InClear());
    EXPECT_EQ(f.table.RecordCount(), 4);
    EXPECT_EQ(f.tableName(3), u"林美");
    EXPECT_EQ(f.shown(), (QStringList{QStringLiteral("004"), QStringLiteral("林美"), QStringLiteral("9")}));
    // Delete: No keeps the record and reports nothing; Yes deletes it.
    f.successes.clear();
    // The box opens inside DBDelete, so its answer has to be waiting beforehand. The record at
    // stake is the fourth, which was just appended, so Yes brings the count from 4 back to 3.
    f.ui.boxAnswers = {Ui::No};
    EXPECT_FALSE(f.kernel->DBDelete());
    EXPECT_EQ(f.table.RecordCount(), 4);
    EXPECT_TRUE(f.successes.isEmpty());
    ASSERT_EQ(f.ui.boxes.size(), 1);
    EXPECT_EQ(f.ui.boxes[0].text, u"您確定要刪除資料嗎?");
    EXPECT_EQ(f.ui.boxes[0].icon, Ui::Icon::Question);
    f.ui.boxAnswers = {Ui::Yes};
    EXPECT_TRUE(f.kernel->DBDelete());
    EXPECT_EQ(f.table.RecordCount(), 3);
    EXPECT_EQ(f.successes, QList<int>{int(TVyxStateType::csttDelete)});
    // The form's own events stand in for the record access when both of a pair are set.
    f.kernel->calls.clear();
    // With only the start event set, the update still uses the kernel's own access and logs both
    // of its calls. The event list compared at the end also proves that the update did not fire
    // the append event.
    QStringList events;
    f.kernel->DoDBAppendStart = [&](QObject*) {
        events << QStringLiteral("start");
        return true;
    };
    EXPECT_TRUE(f.kernel->DBUpdate());
    EXPECT_EQ(f.kernel->calls, (QStringList{QStringLiteral("update start"), QStringLiteral("update end")}));
    f.kernel->calls.clear();
    // Now both halves are set, so DBAppend runs start and then end and leaves the kernel's own
    // access alone. The false returned by the end event becomes the result of the whole append.
    f.kernel->DoDBAppendEnd = [&](QObject*) {
        events << QStringLiteral("end");
        return false;
    };
    EXPECT_FALSE(f.kernel->DBAppend()) << "the end event refused";
    EXPECT_TRUE(f.kernel->calls.isEmpty());
    EXPECT_EQ(events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
}

TEST(VyxKernel, ChecksBlockAPost)
{
    KernelForm f;
    TMessagesManager catalogue;
    catalogue.MsgItems().AddItem(QStringLiteral("AMT01"), QStringLiteral("金額不可為負"));
    TValidator validator;
    validator.SetMessagesManager(&catalogue);
    TValidateItem& rule = *validator.ValidateItems().Add();
    rule.SetValidateID(QStringLiteral("AMT01"));
    rule.SetDefaultMsgID(QStringLiteral("AMT01"));
    rule.SetValidateMode(vmRecord);
    rule.SetFieldNames(QStringLiteral("AMT"));
    rule.SetSourceParsing(&f.table);
    // The rule reads AMT as trimmed text and converts it: "-5" gives -5 and fails, "1" passes.
    // Text that is no number converts to 0 and passes too. AddResult records the failure, whose
    // wording comes from the catalogue entry AMT01.
    rule.OnRunValidate = [](TValidateItem& item, TValidator&, TValidateDatas& values, const QString&, bool& pass) {
        pass = DelphiTrim(values.Items(0)->Value).toInt() >= 0;
        if (!pass)
            item.AddResult();
    };
    f.kernel->SetValidator(&validator);
    f.edit(1)->SetCheckEmpty(true);
    f.show();

    struct Case {
        const char* name;
        QString newName;
        QString amount;
        QString box;
    };
    // Each case trips one check only. An empty name with amount 1 satisfies the rule but not the
    // edit's empty check; name "x" with amount -5 does the reverse. The single box therefore
    // identifies the check that stopped the post.
    const Case cases[] = {
        {"empty field", QString(), QStringLiteral("1"),
         BuildFieldErrorText(QStringLiteral("姓名"), true, false, false)},
        {"validator", QStringLiteral("x"), QStringLiteral("-5"), QStringLiteral("金額不可為負")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.ui.boxes.clear();
        f.kernel->calls.clear();
        f.edit(1)->setText(c.newName);
        f.edit(2)->setText(c.amount);
        EXPECT_FALSE(f.kernel->DBUpdate());
        EXPECT_TRUE(f.kernel->calls.isEmpty()) << "nothing reached the table";
        // In the second case the name "x" was itself acceptable, so the old name here shows that a
        // failed check holds back the whole record, not just the faulty field.
        EXPECT_EQ(f.tableName(0), u"王小明");
        ASSERT_EQ(f.ui.boxes.size(), 1);
        EXPECT_EQ(f.ui.boxes[0].text, c.box);
        EXPECT_EQ(f.ui.boxes[0].icon, Ui::Icon::Error);
        EXPECT_EQ(f.kernel->State(), TVyxStateType::csttNone);
        EXPECT_FALSE(f.kernel->Updating());
    }
    // A check that fails without a text names the field with both reasons.
    f.edit(1)->setText(QStringLiteral("x"));
    // Name "x" and amount 1 satisfy both earlier checks, which leaves the handler below as the
    // only source of an error. It sets err but no message, so the kernel has to build the text
    // itself.
    f.edit(2)->setText(QStringLiteral("1"));
    f.edit(0)->OnCheckData = [](QWidget*, const QString&, const QString&, const QString&, QString&, bool& err) {
        err = true;
    };
    QStringList reported;
    f.kernel->OnCheckErrorResult = [&](QObject*, QWidget* control, const QString& field, const QString& msg,
                                       bool& allow) {
        reported << field + u':' + msg;
        // Errors tied to a control are allowed, so the update goes through. An error of the whole
        // record comes with a null control and stays refused, which the last step relies on.
        allow = control != nullptr;
    };
    EXPECT_TRUE(f.kernel->DBUpdate()) << "an allowed error lets the check go on";
    EXPECT_EQ(reported,
              QStringList{QStringLiteral("ID:") + BuildFieldErrorText(QStringLiteral("編號"), true, true, false)});
    EXPECT_EQ(f.tableName(0), u"x");
    // A record check of the form's own that fails is reported without a control, and stands.
    f.kernel->OnCheckAllData = [](QObject*, QString& msg, bool& err) {
        msg = QStringLiteral("整筆不對");
        err = true;
    };
    EXPECT_TRUE(f.kernel->HasError());
    // No control means no field name, so the entry starts with the colon. Only the newest entry is
    // read because the ID check may have reported again.
    EXPECT_EQ(reported.last(), u":整筆不對");
}

TEST(VyxKernel, QueryMode)
{
    KernelForm f;
    f.show();
    f.kernel->DBClear();
    f.edit(1)->setText(QStringLiteral("abc"));
    f.kernel->SetInQuery(true);
    EXPECT_TRUE(f.kernel->InQuery());
    // Entering query mode turns each edit into a condition. The blank ones give "ID=" and "AMT=",
    // which do not narrow the search while QueryNull is off: record 2 matches although both of its
    // fields are filled.
    EXPECT_EQ(f.kernel->QueryFilter(),
              (QStringList{QStringLiteral("ID="), QStringLiteral("NAME=abc"), QStringLiteral("AMT=")}));
    EXPECT_EQ(f.shown(), kThird) << "abc matches a name holding ABC";
    EXPECT_TRUE(f.button(K::cbkQuery)->Active());
    EXPECT_FALSE(f.kernel->DBNext()) << "no further match";
    EXPECT_TRUE(f.kernel->Eof());
    EXPECT_EQ(f.shown(), kThird);
    int after = 0;
    // Set only after the query has begun, so the count of 1 belongs to leaving query mode.
    f.kernel->AfterQuery = [&](QObject*) { ++after; };
    f.kernel->SetInQuery(false);
    EXPECT_FALSE(f.kernel->InQuery());
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(f.button(K::cbkQuery)->Active());

    // Conditions, the first value of a repeated name, and QueryNull.
    f.kernel->ResetQueryFilter();
    // Record 1 has the sought character in the middle of its name, so the spaces around the
    // condition must be ignored. The second condition differs only in the case of the name; were
    // "zzz" to count, the record would not match.
    f.kernel->AddQueryFilter(QStringLiteral("NAME"), QStringLiteral(" 大 "));
    f.kernel->AddQueryFilter(QStringLiteral("name"), QStringLiteral("zzz"));
    f.table.SetRecNo(1);
    EXPECT_TRUE(f.kernel->MatchesQueryFilter());
    f.kernel->AddQueryFilter(QStringLiteral("AMT"), QString());
    // With QueryNull on, an empty condition asks for an empty field. Record 1 holds 50 in AMT, so
    // it no longer matches.
    f.kernel->SetQueryNull(true);
    EXPECT_FALSE(f.kernel->MatchesQueryFilter());

    // No record meets the conditions: the user is asked, and Yes clears the screen.
    f.kernel->SetQueryNull(false);
    // Puts the current record back on the screen before the name is overwritten with one that no
    // record holds.
    f.kernel->DBShow();
    f.edit(1)->setText(QStringLiteral("nobody"));
    f.ui.boxAnswers = {Ui::Yes};
    EXPECT_FALSE(f.kernel->DBQuery());
    ASSERT_EQ(f.ui.boxes.size(), 1);
    EXPECT_EQ(f.ui.boxes[0].text, u"無符合條件資料! 請問您要清空畫面, 再重新輸入查詢條件嗎?");
    EXPECT_TRUE(f.kernel->InClear());
    EXPECT_EQ(f.shown(), (QStringList{QString(), QString(), QString()}));

    // The form's own query: a failure or an error leaves query mode, the error goes nowhere.
    f.kernel->DoDBQuery = [](QObject*) -> bool { throw Exception(QStringLiteral("no database")); };
    EXPECT_FALSE(f.kernel->DBQuery());
    f.kernel->DoDBQuery = [](QObject*) { return true; };
    EXPECT_TRUE(f.kernel->DBQuery());
    // The lambda only throws, so bool must be spelled out: the deduced type would be void, which
    // does not fit the event.
    f.kernel->DoDBUnQuery = [](QObject*) -> bool { throw Exception(QStringLiteral("no database")); };
    f.kernel->SetInQuery(false);
    EXPECT_FALSE(f.kernel->InQuery());
}

TEST(VyxKernel, SingleRecord)
{
    KernelForm f;
    f.show();
    f.kernel->SetSingleRecord(true);
    f.kernel->DBLast();
    EXPECT_EQ(f.table.RecNo(), 0);
    // Moves the table directly, past the kernel, so that landing on record 0 after DBNext is a
    // visible change. The table still holds three records; the kernel simply treats the first as
    // both beginning and end.
    f.table.SetRecNo(2);
    f.kernel->calls.clear();
    EXPECT_FALSE(f.kernel->DBAppend());
    EXPECT_FALSE(f.kernel->DBQuery());
    EXPECT_TRUE(f.kernel->calls.isEmpty());
    EXPECT_FALSE(f.kernel->InQuery());
    EXPECT_FALSE(f.kernel->DBNext());
    EXPECT_EQ(f.table.RecNo(), 0) << "every move goes to the first record";
    EXPECT_TRUE(f.kernel->Bof());
    EXPECT_TRUE(f.kernel->Eof());
}

TEST(VyxKernel, AnErrorInsideAnActionStillEndsIt)
{
    KernelForm f;
    f.show();
    f.edit(1)->setFocus();
    // The handler runs in the middle of the action and sees what the kernel holds then: the state
    // is set, updating is on and the widget is disabled. Disabling a parent takes the focus from
    // its edits, so the kernel has to restore it as well as the three others, even when an
    // exception passes through.
    f.kernel->DoDBNext = [&](QObject*) -> bool {
        EXPECT_EQ(f.kernel->State(), TVyxStateType::csttNext);
        EXPECT_TRUE(f.kernel->Updating());
        EXPECT_FALSE(f.kernel->isEnabled());
        throw Exception(QStringLiteral("disk gone"));
    };
    EXPECT_THROW(f.kernel->DBNext(), Exception);
    EXPECT_EQ(f.kernel->State(), TVyxStateType::csttNone);
    EXPECT_FALSE(f.kernel->Updating());
    EXPECT_TRUE(f.kernel->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), f.edit(1)) << "the focus came back";
    // Through a shortcut the error ends in the error box.
    f.kernel->SetShortCutNext(QKeySequence(Qt::Key_F9));
    QTest::keyClick(f.edit(1), Qt::Key_F9);
    // One box in total, so the direct call above threw to its caller without showing anything.
    // Only the shortcut path, which has no caller to throw to, turns the error into a box.
    ASSERT_EQ(f.ui.boxes.size(), 1);
    EXPECT_EQ(f.ui.boxes[0].text, u"disk gone");
    // A search that fails releases the source's notifications.
    f.kernel->DoDBNext = nullptr;
    // The counter must return to 0 after the exception. A count left above it would mean that a
    // disable was never matched by an enable.
    f.kernel->DoFindFirst = [](QObject*) -> bool { throw Exception(QStringLiteral("x")); };
    EXPECT_THROW(f.kernel->FindFirst(), Exception);
    EXPECT_EQ(f.kernel->disabled, 0);
    EXPECT_FALSE(f.kernel->Updating());
}

TEST(VyxKernel, EnterMovesOnAndWarningsNeedAForwardMove)
{
    KernelForm f;
    f.edit(1)->SetCheckAlways(true);
    f.edit(1)->SetCheckEmpty(true);
    QStringList warnings;
    f.kernel->OnWarning = [&](QWidget* sender, const QString& msg) { warnings << sender->objectName() + u':' + msg; };
    f.show();
    f.edit(0)->setFocus();
    QTest::keyClick(f.edit(0), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.edit(1));
    // The edit is now empty and would fail its check on leaving. The same empty edit is left
    // twice, first backwards and then forwards, so the direction alone decides about the warning.
    // The warning does not hold the focus: Tab still reaches the third edit.
    f.edit(1)->clear();
    QTest::keyClick(f.edit(1), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), f.edit(0));
    EXPECT_TRUE(warnings.isEmpty()) << "moving back shows no warning";
    f.edit(1)->setFocus();
    QTest::keyClick(f.edit(1), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.edit(2));
    EXPECT_EQ(warnings,
              QStringList{QStringLiteral("NAME:") + BuildFieldErrorText(QStringLiteral("姓名"), true, false, false)});
    f.kernel->SetGoEnter(false);
    QTest::keyClick(f.edit(2), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), f.edit(2));
}

TEST(VyxKernel, ShortcutsActOnTheKernelThatHoldsTheFocus)
{
    // Declared before the form so that both tables outlive the kernels, which the form owns.
    TMemoryParsing t1, t2;
    defineTable(t1);
    defineTable(t2);
    ScriptedUi ui;
    QWidget form;
    auto* layout = new QHBoxLayout(&form);
    ParsingKernel* kernels[2] = {new ParsingKernel(t1, &form), new ParsingKernel(t2, &form)};
    TVyxEdit* edits[2];
    for (int i = 0; i < 2; ++i) {
        auto* l = new QVBoxLayout(kernels[i]);
        edits[i] = new TVyxEdit(kernels[i]);
        edits[i]->SetVyxDataField(QStringLiteral("NAME"));
        l->addWidget(edits[i]);
        layout->addWidget(kernels[i]);
        // Both kernels claim F9 in one window, so the key alone cannot choose between them and the
        // focus has to.
        kernels[i]->SetShortCutNext(QKeySequence(Qt::Key_F9));
    }
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edits[1]->setFocus();
    QTest::keyClick(edits[1], Qt::Key_F9);
    EXPECT_EQ(t1.RecNo(), 0);
    EXPECT_EQ(t2.RecNo(), 1);
    // Running the action directly obeys the focus too: the kernel without it returns false and
    // stays on record 0, while the other goes on from record 1 to 2.
    EXPECT_FALSE(kernels[0]->ActionList()[int(TVyxActionType::cactNext)]->Execute());
    EXPECT_EQ(t1.RecNo(), 0);
    EXPECT_TRUE(kernels[1]->ActionList()[int(TVyxActionType::cactNext)]->Execute());
    EXPECT_EQ(t2.RecNo(), 2);
}

// The whole form driven as a user would: the ten keyboard actions and clicks on the buttons, with
// a validator turning a bad post away. With KALBRIN_SCREENSHOT_DIR set (run under Xvfb) the
// screen is saved at each step.
TEST(VyxKernelEndToEnd, KeyboardAndClicks)
{
    KernelForm f;
    TMessagesManager catalogue;
    catalogue.MsgItems().AddItem(QStringLiteral("NAME01"), QStringLiteral("姓名不可含數字"));
    TValidator validator;
    validator.SetMessagesManager(&catalogue);
    TValidateItem& rule = *validator.ValidateItems().Add();
    rule.SetValidateID(QStringLiteral("NAME01"));
    rule.SetDefaultMsgID(QStringLiteral("NAME01"));
    rule.SetValidateMode(vmRecord);
    rule.SetFieldNames(QStringLiteral("NAME"));
    rule.SetSourceParsing(&f.table);
    rule.OnRunValidate = [](TValidateItem& item, TValidator&, TValidateDatas& values, const QString&, bool& pass) {
        // A single digit anywhere in the name fails the rule, so "Amy2" is refused and "Amy"
        // passes.
        pass = !std::any_of(values.Items(0)->Value.begin(), values.Items(0)->Value.end(),
                            [](QChar c) { return c.isDigit(); });
        if (!pass)
            item.AddResult();
    };
    f.kernel->SetValidator(&validator);
    // The position in this array is the action's number, so the order must follow the enum and
    // there must be kVyxActionCount keys. Index 4, the query action, gets F6; F11 is skipped.
    const Qt::Key keys[] = {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5,  Qt::Key_F6,
                            Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10, Qt::Key_F12};
    for (int i = 0; i < kVyxActionCount; ++i)
        f.kernel->SetShortCut(TVyxActionType(i), QKeySequence(keys[i]));
    f.form.resize(760, 220);
    f.show();
    const QString shots = qEnvironmentVariable("KALBRIN_SCREENSHOT_DIR");
    // Does nothing unless the directory is set. Pending events are processed first so that the
    // last change is painted before the whole screen is grabbed.
    auto shot = [&](const char* name) {
        if (shots.isEmpty())
            return;
        QApplication::processEvents();
        QDir().mkpath(shots);
        QApplication::primaryScreen()->grabWindow(0).save(shots + u'/' + QString::fromLatin1(name) +
                                                          QStringLiteral(".png"));
    };
    // Looks up the focus at each press, as a keyboard would. Some widget must hold the focus, so
    // an edit is focused before the first press, and each action has to give the focus back for
    // the next one to work.
    auto press = [&](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    f.edit(0)->setFocus();
    EXPECT_TRUE(f.button(K::cbkAppend)->text().endsWith(QStringLiteral("[F2]")));
    shot("kernel_first");

    press(Qt::Key_F9); // next
    EXPECT_EQ(f.shown(), kSecond);
    press(Qt::Key_F10); // last
    EXPECT_EQ(f.shown(), kThird);
    press(Qt::Key_F8); // prior
    EXPECT_EQ(f.shown(), kSecond);
    press(Qt::Key_F7); // first
    EXPECT_EQ(f.shown(), kFirst);
    EXPECT_FALSE(f.button(K::cbkFirst)->isEnabled());

    // Clear, type a new record with a bad name: the validator refuses the post.
    press(Qt::Key_F5);
    EXPECT_TRUE(f.kernel->InClear());
    shot("kernel_cleared");
    QTest::keyClicks(f.edit(0), QStringLiteral("005"));
    press(Qt::Key_Return);
    QTest::keyClicks(f.edit(1), QStringLiteral("Amy2"));
    press(Qt::Key_Return);
    QTest::keyClicks(f.edit(2), QStringLiteral("12"));
    // The hook runs while the refusal box is being raised, inside the key press. It is removed
    // right afterwards so that later boxes do not overwrite this picture.
    f.ui.onBox = [&](const ScriptedUi::Box&) { shot("kernel_refused"); };
    press(Qt::Key_F2);
    f.ui.onBox = nullptr;
    ASSERT_EQ(f.ui.boxes.size(), 1);
    EXPECT_EQ(f.ui.boxes[0].text, u"姓名不可含數字");
    EXPECT_EQ(f.table.RecordCount(), 3);
    // Mend the name and append with a click.
    f.edit(1)->setText(QStringLiteral("Amy"));
    QTest::mouseClick(f.button(K::cbkAppend), Qt::LeftButton);
    EXPECT_EQ(f.table.RecordCount(), 4);
    EXPECT_EQ(f.tableName(3), u"Amy");
    shot("kernel_appended");

    // Update by key, then query by click and step with the keys through the matches.
    f.edit(2)->setFocus();
    f.edit(2)->setText(QStringLiteral("13"));
    press(Qt::Key_F3);
    // The appended record, number 3, was still current when F3 posted the change. It is selected
    // here explicitly so that the amount is read from storage.
    f.table.SetRecNo(3);
    EXPECT_EQ(DelphiTrim(f.table.GetText(QStringLiteral("AMT"))), u"13");
    QTest::mouseClick(f.button(K::cbkClearShow), Qt::LeftButton);
    // The screen was cleared first, so the name is the only condition filled in. Ignoring case,
    // "a" matches records 2 and 3.
    f.edit(1)->setText(QStringLiteral("a"));
    QTest::mouseClick(f.button(K::cbkQuery), Qt::LeftButton);
    EXPECT_TRUE(f.kernel->InQuery());
    shot("kernel_query");
    const QString firstMatch = f.shown()[1];
    EXPECT_TRUE(firstMatch.contains(u'a', Qt::CaseInsensitive));
    f.edit(0)->setFocus();
    // Where the query itself lands is checked only loosely above. First pins the position to
    // record 2, and Next then has to reach record 3 within the matches.
    press(Qt::Key_F7);
    EXPECT_EQ(f.shown(), kThird) << "the first record whose name holds an a";
    press(Qt::Key_F9);
    EXPECT_EQ(f.shown()[1], u"Amy");
    press(Qt::Key_F6); // query off
    EXPECT_FALSE(f.kernel->InQuery());

    // Delete the shown record by key, answering Yes, then leave by key.
    f.ui.boxAnswers = {Ui::Yes};
    press(Qt::Key_F4);
    EXPECT_EQ(f.table.RecordCount(), 3);
    // Still visible after the delete, so it is F12 that closes the form.
    EXPECT_TRUE(f.form.isVisible());
    press(Qt::Key_F12);
    EXPECT_FALSE(f.form.isVisible());
}

} // namespace kalbrin
