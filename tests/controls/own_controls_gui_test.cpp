/*
 * Drives the library's own Qt controls as a user and a kernel panel would, and checks their text,
 * state, colours and pixels. The text rules (filtering, masks, money, ROC dates) are mostly run
 * from tables of rows against free functions, while the controls are built under a stack-owned
 * parent widget that deletes them. FakeKernel stands where a data panel would: a control created
 * as its child finds it as its link, reads fields from it and leaves traces in its public lists.
 * Changing the fake's flags sends no notice, so a test sets them first and then delivers a
 * KernelNotifyMessage by hand. Tests that expect a message box keep a ScriptedUi alive over the
 * call and read its boxes afterwards.
 */
#include "support/golden_image.h"
#include "support/gui_app.h"
#include "support/test_support.h"

#include "controls/grad_btn.h"
#include "controls/plain_text_view.h"
#include "controls/roc_date_entry.h"
#include "controls/vyx_bit_btn.h"
#include "controls/vyx_controls.h"
#include "platform/exception.h"
#include "support/modal_driver.h"
#include "support/scripted_ui.h"

#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <string_view>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

// A kernel panel with fixed fields and a record position the test sets.
class FakeKernel final : public QWidget, public VyxKernelLink {
public:
    // Type 1 is the non-numeric case in these tests: a query for "0" keeps the zero there, while
    // the ft… number types turn it into an empty condition.
    struct Field {
        QString text, label;
        int type = 1, maxLength = 0, percision = 0;
    };
    // The accessors index this map with operator[], so asking for an unknown field inserts one
    // with the defaults above (empty text, type 1, length 0) rather than failing. A misspelt field
    // name therefore shows up as empty text, not as an error.
    std::map<QString, Field> fields;
    // Both lists grow until a test clears them. Compare a whole list only after clearing it or on
    // a fresh kernel.
    QStringList queries, warnings;
    QString lastError;
    // The defaults describe an open, editable panel standing in the middle of its records, so a
    // test changes just the flag it is about.
    bool active = true, bof = false, eof = false, empty = false, canModify = true, inQuery = false, inClear = false;
    bool validator = false;
    QStringList actions;
    QString shortcut;

    QString GetFieldText(const QString& f) override { return fields[f].text; }
    void SetFieldText(const QString& f, const QString& v) override { fields[f].text = v; }
    int GetFieldType(const QString& f) override { return fields[f].type; }
    int GetFieldMaxLength(const QString& f) override { return fields[f].maxLength; }
    int GetFieldPercision(const QString& f) override { return fields[f].percision; }
    QString GetFieldLabel(const QString& f) override { return fields[f].label; }
    Qt::Alignment GetFieldAlignment(const QString&) override { return Qt::AlignRight; }
    // The answer is yes for whatever is passed, so no field check in these tests can fail on a
    // regular expression.
    bool IsRegExMatch(const QString&, const QString&) override { return true; }
    bool HasValidator() const override { return validator; }
    // Refuses whatever it is given and echoes the value in the message, so a test can tell which
    // text reached it: "7" comes back as "validator: 7". The validator flag decides whether
    // HasValidator announces it at all, and it is off by default.
    bool ValidateField(const QString&, const QString& v, QString& msg) override
    {
        msg = QStringLiteral("validator: ") + v;
        return false;
    }
    // Joins name and value into one entry, so an empty condition is still visible: field q with no
    // value gives "q=", which differs from no entry at all.
    void AddQueryFilter(const QString& f, const QString& v) override { queries << f + u'=' + v; }
    void Warning(QWidget*, const QString& msg) override { warnings << msg; }
    QString LastErrorMessage() const override { return lastError; }
    void SetLastErrorMessage(const QString& m) override { lastError = m; }
    bool Active() const override { return active; }
    bool Bof() const override { return bof; }
    bool Eof() const override { return eof; }
    bool IsEmpty() const override { return empty; }
    bool CanModify() const override { return canModify; }
    bool InQuery() const override { return inQuery; }
    void SetInQuery(bool q) override { inQuery = q; }
    bool InClear() const override { return inClear; }
    // Position 0 is the one the append button asks for; the other positions get an empty text and
    // so no bracketed suffix.
    QString ActionShortCutText(int position) const override { return position == 0 ? shortcut : QString(); }
    // Logs its name and reports success, as the other moves and edits do, so the order of entries
    // in actions is the order of the calls.
    bool DBAppend() override
    {
        actions << QStringLiteral("append");
        return true;
    }
    bool DBUpdate() override
    {
        actions << QStringLiteral("update");
        return true;
    }
    bool DBDelete() override
    {
        actions << QStringLiteral("delete");
        return true;
    }
    bool DBClearShow() override
    {
        actions << QStringLiteral("clear");
        return true;
    }
    bool DBFirst() override
    {
        actions << QStringLiteral("first");
        return true;
    }
    bool DBPrior() override
    {
        actions << QStringLiteral("prior");
        return true;
    }
    bool DBNext() override
    {
        actions << QStringLiteral("next");
        return true;
    }
    // The one action that throws. It gives the button tests a way into the error path, where the
    // message has to reach a box and the button has to come back.
    bool DBLast() override { throw Exception(QStringLiteral("no last record")); }
};

// ---------------------------------------------------------------------------------------------
// Input filter

TEST(VyxEditFilter, ClassesWidthAndCase)
{
    using B = TVyxUseBig5Type;
    using namespace std::literals;
    struct Row {
        // A view with a length rather than a pointer, because one row holds a NUL. That row needs
        // the sv suffix: converted from a plain literal, the view would end at the NUL and the row
        // would test just "a".
        std::u16string_view in;
        int caret;
        B big5;
        TVyxValidTextType types;
        const char16_t* out;
        int outCaret;
    };
    const TVyxValidTextType all = kAllVyxTextTypes;
    // Each row gives text and caret before, the rules, then text and caret after. In the first,
    // "ab12中!Ｘ" with the caret at 7 loses a, b and "!", three characters before the caret, so it
    // ends at 4. Where the caret stands in mid-text, as in "a中bc" at 2, a dropped character moves
    // it by one and the text behind it doesn't count.
    const Row rows[] = {
        // Number-only with cubAllow: letters and half-width symbols go, Chinese and other wide characters stay.
        {u"ab12中!Ｘ", 7, B::cubAllow, VyxTextTypes({ceftNumber}), u"12中Ｘ", 4},
        // cubNo: full-width digits and letters arrive half-width; a Chinese character is dropped.
        {u"Ａｂ１中", 4, B::cubNo, all, u"Ab1", 3},
        // cubOnly: half-width goes to full width.
        {u"a9", 2, B::cubOnly, all, u"\uFF41\uFF19", 2},
        {u"\uFF41", 1, B::cubOnly, VyxTextTypes({ceftUpperCase}), u"\uFF21", 1},
        {u"a", 1, B::cubOnly, VyxTextTypes({ceftUpperCase}), u"", 0}, // admitted first, folded after
        // Upper case only folds lower case, wide forms included; lower only the other way.
        {u"ab\uFF41", 3, B::cubAllow, VyxTextTypes({ceftUpperCase}), u"AB\uFF21", 3},
        {u"AB\uFF23", 3, B::cubNo, VyxTextTypes({ceftLowerCase}), u"abc", 3},
        // U+FF3B goes to "[" by the letter range.
        {u"\uFF3B", 1, B::cubNo, all, u"[", 1},
        // Refused characters before the caret: the caret stays after the kept characters it followed.
        {u"中ab", 3, B::cubNo, all, u"ab", 2},
        {u"a中bc", 2, B::cubNo, all, u"abc", 1},
        // Blanks by class (the ideographic space is wide, so cubAllow keeps it); NUL always goes.
        {u"a b\u3000c", 5, B::cubAllow, VyxTextTypes({ceftLowerCase}), u"ab\u3000c", 4},
        {u"a b\u3000c", 5, B::cubNo, VyxTextTypes({ceftLowerCase}), u"abc", 3},
        {u"a\u0000b"sv, 3, B::cubAllow, all, u"ab", 2},
        // U+0080 is a single-byte character and needs a class.
        {u"\u0080x", 2, B::cubAllow, all, u"x", 1},
    };
    // FilterEditText takes the caret by reference and moves it, so each row works on its own copy
    // and both results are compared.
    for (const Row& r : rows) {
        int caret = r.caret;
        const QString in = QString::fromUtf16(r.in.data(), qsizetype(r.in.size()));
        EXPECT_EQ(FilterEditText(in, caret, r.big5, kVyxDefaultSymbols, r.types), QString::fromUtf16(r.out))
            << in.toStdString();
        EXPECT_EQ(caret, r.outCaret) << in.toStdString();
    }
}

TEST(VyxEditFilter, SymbolsDefaultsAndTypedInput)
{
    // The two symbol lists differ in length: the default string has 33 characters because "-"
    // occurs in it twice, while the table holds 32.
    EXPECT_EQ(kVyxTableSymbols.size(), 32);
    EXPECT_EQ(kVyxDefaultSymbols, QStringLiteral("!@#$%^&*()_+~{}:\"|<>?-=`[];'\\,.-/"));
    int caret = 3;
    // Only the listed symbols pass, full-width ones by their half-width form.
    EXPECT_EQ(FilterEditText(QStringLiteral("-\uFF0D+"), caret, TVyxUseBig5Type::cubAllow, QStringLiteral("-"),
                             VyxTextTypes({ceftSymbol})),
              QStringLiteral("-\uFF0D"));

    QWidget form;
    auto* edit = new TVyxEdit(&form);
    // Automatic formatting is switched off here and in the other edit tests, so the limits under
    // test are the ones set by hand.
    edit->SetAutoSetFormat(false);
    edit->SetUseBig5Type(TVyxUseBig5Type::cubNo);
    edit->SetValidTextType(VyxTextTypes({ceftUpperCase, ceftNumber}));
    edit->SetMaxLength(9);
    form.show();
    // "ab-1" leaves "AB1": the letters are folded to upper case and "-" is dropped, since the
    // symbol class isn't among the valid ones.
    QTest::keyClicks(edit, QStringLiteral("ab-1"));
    // Continues from "AB1". The wide ２ becomes 2, 中 is refused under cubNo, and 3 to 7 fill the
    // nine places, giving "AB1234567". The 8 and the x then find the field full and change neither
    // text nor cursor.
    for (QChar c : QStringLiteral("２中345678x")) // typed one at a time, as an input method would
        edit->insert(QString(c));
    EXPECT_EQ(edit->text(), QStringLiteral("AB1234567"));
    EXPECT_EQ(edit->cursorPosition(), 9);
    edit->SetMaxLength(0);
    EXPECT_EQ(edit->MaxLength(), 0);
}

TEST(VyxEdit, LoadingEmptiesSymbolsWithoutTheSymbolClassAndTakesNoInputMethod)
{
    QWidget form;
    auto* edit = new TVyxEdit(&form);
    edit->SetAutoSetFormat(false);
    edit->SetValidTextType(VyxTextTypes({ceftNumber}));
    // Everything is set before the form is shown, because showing it is what applies the loading
    // step: the symbols are still there before show() and gone after it.
    edit->SetImeMode(TImeMode::imDisable);
    edit->SetPasswordChar(u'*');
    EXPECT_FALSE(edit->ValidSymbols().isEmpty());
    form.show();
    EXPECT_TRUE(edit->ValidSymbols().isEmpty());
    EXPECT_FALSE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    // QLineEdit works out the input-method attribute afresh whenever its read-only state changes.
    // Going there and back would switch it on again unless the edit puts its own setting over it.
    edit->setReadOnly(true);
    edit->setReadOnly(false);
    EXPECT_FALSE(edit->testAttribute(Qt::WA_InputMethodEnabled));
    // Masking concerns display only: both ways of asking for the shown text give one star per
    // character, "12" as "**".
    edit->setText(QStringLiteral("12"));
    EXPECT_EQ(edit->ShownText(), QStringLiteral("**"));
    EXPECT_EQ(edit->displayText(), QStringLiteral("**"));
}

// ---------------------------------------------------------------------------------------------
// Field checks and error texts

TEST(VyxEditChecks, ErrorTextsAndMasks)
{
    // The flags stand for blank, wrong format and duplicate, in that order. Reasons that apply are
    // joined by 且 in the same order, and a single reason stands without it, as the next case
    // shows.
    EXPECT_EQ(BuildFieldErrorText(QStringLiteral("名稱"), true, true, true),
              QStringLiteral("【名稱】不可為空白且格式錯誤且已有重複，請重新輸入！"));
    EXPECT_EQ(BuildFieldErrorText(QStringLiteral("名稱"), false, true, false),
              QStringLiteral("【名稱】格式錯誤，請重新輸入！"));
    // The ideographic space counts as blank like the ordinary one, so a field filled with either
    // is as empty as one with no text.
    EXPECT_TRUE(IsBlankText(QStringLiteral("\u3000 \u3000")));
    EXPECT_TRUE(IsBlankText(QString()));
    EXPECT_FALSE(IsBlankText(QStringLiteral(" x")));

    // Lower-case letters are not treated alike: e is folded to E, but c is dropped. From "9c-CCxe!
    // c" the two small c, the hyphen and the x go, which leaves 9, C, C, E, "!" and the space.
    EXPECT_EQ(NormaliseCheckMask(QStringLiteral("9c-CCxe! c")), QStringLiteral("9CCE! "));
    struct Row {
        const char16_t* value;
        const char16_t* mask;
        bool match;
    };
    // The value has to fill the mask: "1" fails "99" and an empty text fails "9". A 9 takes a
    // half-width digit, so U+FF11 is refused, a space stands for itself, E takes "a" but not "1",
    // and "!" takes a character from the symbol list passed in.
    const Row rows[] = {
        {u"12 a", u"99 E", true}, {u"12 1", u"99 E", false}, {u"1", u"99", false},
        {u"", u"9", false},       {u"中x", u"CC", true},     {u"ab", u"CC", false},
        {u"-", u"!", true},       {u"x", u"!", false},       {u"\uFF11", u"9", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MatchesCheckMask(QString::fromUtf16(r.value), QString::fromUtf16(r.mask), kVyxDefaultSymbols),
                  r.match)
            << QString::fromUtf16(r.value).toStdString() << " / " << QString::fromUtf16(r.mask).toStdString();
}

TEST(VyxEditChecks, HasErrorByRuleWithAndWithoutKernel)
{
    FakeKernel kernel;
    kernel.fields[QStringLiteral("f")] = {QStringLiteral("old"), QStringLiteral("金額"), ftInteger};
    auto* edit = new TVyxEdit(&kernel);
    edit->SetAutoSetFormat(false);
    edit->SetValidTextType(kAllVyxTextTypes);
    // Binding to a field comes after the edit has its kernel parent. From here on the kernel
    // supplies the field's type, its label for the messages and its old value.
    edit->SetVyxDataField(QStringLiteral("f"));
    ASSERT_EQ(edit->VyxKernel(), &kernel);
    struct Row {
        int type;
        bool checkEmpty;
        const char16_t* mask;
        const char16_t* value;
        const char16_t* error; // empty: no error
    };
    // 9999999999 is above 2147483647, the largest 32-bit value, so an ftInteger field refuses it
    // and ftLargeint takes it. Currency text may carry its thousands commas. An empty text passes
    // on a number field as long as checkEmpty is off, and mask "999" asks for three digits, so
    // "12" is a format error.
    const Row rows[] = {
        {ftInteger, true, u"", u"\u3000\u3000", u"【金額】不可為空白，請重新輸入！"},
        {ftInteger, false, u"", u"", u""},
        {ftInteger, false, u"", u"12a", u"【金額】格式錯誤，請重新輸入！"},
        {ftInteger, false, u"", u"9999999999", u"【金額】格式錯誤，請重新輸入！"},
        // A large-integer field takes 64-bit values.
        {ftLargeint, false, u"", u"9999999999", u""},
        {ftFloat, false, u"", u"12.5", u""},
        {ftCurrency, false, u"", u"1,234.5", u""},
        {1, false, u"999", u"12", u"【金額】格式錯誤，請重新輸入！"},
        {1, false, u"999", u"123", u""},
    };
    for (const Row& r : rows) {
        kernel.fields[QStringLiteral("f")].type = r.type;
        edit->SetCheckEmpty(r.checkEmpty);
        edit->SetCheckMask(QString::fromUtf16(r.mask));
        edit->setText(QString::fromUtf16(r.value));
        EXPECT_EQ(edit->HasError(), *r.error != 0) << QString::fromUtf16(r.value).toStdString();
        // Rows that pass often follow rows that failed, so this also proves that a passing check
        // leaves no earlier message behind in the kernel.
        EXPECT_EQ(kernel.lastError, QString::fromUtf16(r.error)) << QString::fromUtf16(r.value).toStdString();
    }
    // The check handler sees the kernel's value as the old one; the validator speaks last.
    edit->SetCheckMask(QString());
    QString seenOld;
    // The handler leaves its message and error arguments alone, so the failure below comes from
    // the validator. By then the edit itself holds "7"; "old" can come only from the kernel's
    // field.
    edit->OnCheckData = [&](QWidget*, const QString&, const QString& oldValue, const QString&, QString&, bool&) {
        seenOld = oldValue;
    };
    kernel.validator = true;
    edit->setText(QStringLiteral("7"));
    EXPECT_TRUE(edit->HasError());
    EXPECT_EQ(seenOld, QStringLiteral("old"));
    EXPECT_EQ(kernel.lastError, QStringLiteral("validator: 7"));

    // Without a kernel only the handler decides.
    QWidget form;
    // The edit is empty and marked as required, yet reports no error. The built-in rules need a
    // kernel, so on a plain form the handler has to do the blank test itself.
    auto* alone = new TVyxEdit(&form);
    alone->SetCheckEmpty(true);
    EXPECT_FALSE(alone->HasError());
    alone->OnCheckData = [](QWidget*, const QString&, const QString&, const QString& v, QString& msg, bool& err) {
        err = v.isEmpty();
        msg = QStringLiteral("x");
    };
    EXPECT_TRUE(alone->HasError());
}

TEST(VyxEditChecks, QueryConditionsByFieldType)
{
    FakeKernel kernel;
    auto* edit = new TVyxEdit(&kernel);
    edit->SetAutoSetFormat(false);
    edit->SetVyxDataField(QStringLiteral("q"));
    kernel.show();
    struct Row {
        int type;
        const char16_t* text;
        const char16_t* condition;
    };
    // A number field that holds zero adds an empty condition: "0" and "0.0" both become "q=". 0.25
    // is not zero and stays, 5000000000 passes untouched by 32-bit limits, and on the non-numeric
    // type 1 the text "0" is a real value and gives "q=0".
    const Row rows[] = {
        {ftInteger, u"0", u"q="}, {ftInteger, u"15", u"q=15"},      {ftFloat, u"12.5", u"q=12.5"},
        {ftFloat, u"0.0", u"q="}, {ftCurrency, u"0.25", u"q=0.25"}, {ftLargeint, u"5000000000", u"q=5000000000"},
        {1, u"0", u"q=0"},
    };
    for (const Row& r : rows) {
        kernel.fields[QStringLiteral("q")].type = r.type;
        edit->setText(QString::fromUtf16(r.text));
        // AddQueryFilter appends, and the comparison is with a list of exactly one entry, so the
        // entry of the row before has to go first.
        kernel.queries.clear();
        TKernelNotifyMessage m{KernelCollectQuery};
        edit->KernelNotifyMessage(m);
        EXPECT_EQ(kernel.queries, QStringList{QString::fromUtf16(r.condition)}) << r.type;
    }
    // The check answers through the message itself: a blank text in a required field comes back
    // with result 1 and param 0. The caller has to read both after the call.
    TKernelNotifyMessage check{KernelCheckData, 5};
    edit->SetCheckEmpty(true);
    edit->setText(QString());
    edit->KernelNotifyMessage(check);
    EXPECT_EQ(check.result, 1);
    EXPECT_EQ(check.param, 0);
}

// ---------------------------------------------------------------------------------------------
// Money

TEST(VyxEditMoney, FormatsAndKeepsTheAmountOnRepeatedExits)
{
    struct Row {
        const char16_t* text;
        int percision;
        const char16_t* out;
    };
    // Halves round away from zero, on the negative side too: -1234.565 with two places gives
    // -1,234.57. A precision of -1 gives no decimals, so 999.5 becomes 1,000. At most four
    // decimals survive and the rest is padded: 1.23456 with five places is first 1.2346, then
    // 1.23460. Text that isn't a number counts as zero, and blanks around one are ignored.
    const Row rows[] = {
        {u"1234567", 0, u"1,234,567"},
        {u"1,234,567", 0, u"1,234,567"},
        {u"1234.5", 2, u"1,234.50"},
        {u"-1234.565", 2, u"-1,234.57"},
        {u"0.4", 0, u"0"},
        {u"999.5", -1, u"1,000"},
        {u"abc", 0, u"0"},
        {u"", 2, u"0.00"},
        {u" 12 ", 0, u"12"},
        {u"1.23456", 5, u"1.23460"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FormatMoneyText(QString::fromUtf16(r.text), r.percision), QString::fromUtf16(r.out))
            << QString::fromUtf16(r.text).toStdString();

    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* money = new TVyxEdit(&form);
    auto* other = new TVyxEdit(&form);
    layout->addWidget(money);
    layout->addWidget(other);
    money->SetAutoSetFormat(false);
    money->SetIsMoney(true);
    money->SetPercision(0);
    money->SetAlignment(Qt::AlignRight);
    form.show();
    // Focus events reach a widget only in the active window, and the formatting under test happens
    // when the field loses the focus.
    QApplication::setActiveWindow(&form);
    // The second pass types nothing. It enters and leaves a field that already reads "1,234,567",
    // so the formatter has to read back its own commas; text it can't read would end as "0".
    for (int pass = 0; pass < 2; ++pass) {
        money->setFocus();
        if (pass == 0)
            QTest::keyClicks(money, QStringLiteral("1234567"));
        other->setFocus();
        EXPECT_EQ(money->text(), QStringLiteral("1,234,567")) << pass;
    }
    EXPECT_EQ(money->ShownText(), QStringLiteral("1,234,567"));
}

// ---------------------------------------------------------------------------------------------
// Caption and label

TEST(VyxCaption, FollowsItsControlAndNamesIt)
{
    // Stands before the controls so that the box raised by the refused control further down is
    // recorded.
    ScriptedUi scripted;
    QWidget form;
    auto* caption = new TVyxCaption(&form);
    EXPECT_EQ(caption->text(), QStringLiteral("Untitled:"));
    auto* edit = new TVyxEdit(&form);
    edit->setObjectName(QStringLiteral("edtName"));
    edit->setGeometry(100, 50, 80, 24);
    caption->SetFollowControl(edit);
    // Without a kernel the caption falls back on the control's object name and adds a colon. A
    // label that comes from the kernel, as at the end of this test, is shown as it is.
    EXPECT_EQ(caption->text(), QStringLiteral("edtName:"));
    EXPECT_EQ(edit->FollowCaption(), caption);
    // In the starting layout the caption sits to the left, its right edge 6 pixels from the
    // control, and both are centred on the same height: 50 plus half of 24 is 62. On top, it
    // shares the control's left edge and keeps the same gap of 6 above it.
    EXPECT_EQ(caption->x(), 100 - caption->width() - 6);
    EXPECT_EQ(caption->y(), 50 + 12 - caption->height() / 2);
    caption->SetCaptionLayout(TCaptionLayout::clCaptionTop);
    EXPECT_EQ(caption->pos(), QPoint(100, 50 - caption->height() - 6));
    form.show(); // a hidden control's moves are reported once it shows
    edit->move(120, 80);
    EXPECT_EQ(caption->pos(), QPoint(120, 80 - caption->height() - 6));
    // The enabled state is followed as well as the position, so the caption greys with its
    // control.
    edit->setEnabled(false);
    EXPECT_FALSE(caption->isEnabled());

    // Another kind is refused and the binding stays.
    auto* plain = new QLabel(&form);
    caption->SetFollowControl(plain);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].icon, Ui::Icon::Error);
    EXPECT_TRUE(scripted.boxes[0].text.startsWith(QStringLiteral("FollowControl型別必須為TVyxLabel, TVyxEdit,")));
    EXPECT_EQ(caption->FollowControl(), edit);

    // A second caption takes the control over; deleting the control unbinds.
    auto* second = new TVyxCaption(&form);
    // The link is one to one and held on both sides. A takeover has to clear the first caption's
    // pointer as well as set the edit's; otherwise two captions would move with one control. When
    // the edit is deleted, the caption's pointer must go back to null, or the next use would reach
    // a dead widget.
    second->SetFollowControl(edit);
    EXPECT_EQ(caption->FollowControl(), nullptr);
    EXPECT_EQ(edit->FollowCaption(), second);
    delete edit;
    EXPECT_EQ(second->FollowControl(), nullptr);

    // A kernel gives the field label.
    FakeKernel kernel;
    kernel.fields[QStringLiteral("ban")].label = QStringLiteral("統一編號");
    auto* label = new TVyxLabel(&kernel);
    // The data field is named before the caption is bound, so the kernel's label can be looked up
    // at the moment of binding.
    label->SetVyxDataField(QStringLiteral("ban"));
    auto* kc = new TVyxCaption(&kernel);
    kc->SetFollowControl(label);
    EXPECT_EQ(kc->text(), QStringLiteral("統一編號"));
}

TEST(VyxLabel, ShowsAndWritesItsKernelField)
{
    FakeKernel kernel;
    kernel.fields[QStringLiteral("name")].text = QStringLiteral("甲公司");
    auto* label = new TVyxLabel(&kernel);
    label->SetVyxDataField(QStringLiteral("name"));
    // The text arrives as soon as the field is named; neither a show nor a message is needed.
    EXPECT_EQ(label->text(), QStringLiteral("甲公司"));
    kernel.show();
    label->setText(QStringLiteral("乙公司"));
    // Rewrite carries the label's text into the field, clear empties the label alone. With
    // updating disallowed the label still takes 丙, but the rewrite is ignored. That the field then
    // still reads 乙公司 shows also that the clear before it wrote nothing.
    TKernelNotifyMessage rewrite{KernelRewriteData};
    label->KernelNotifyMessage(rewrite);
    EXPECT_EQ(kernel.fields[QStringLiteral("name")].text, QStringLiteral("乙公司"));
    TKernelNotifyMessage clear{KernelClearData};
    label->KernelNotifyMessage(clear);
    EXPECT_TRUE(label->text().isEmpty());
    label->SetAllowUpdate(false);
    label->setText(QStringLiteral("丙"));
    label->KernelNotifyMessage(rewrite);
    EXPECT_EQ(kernel.fields[QStringLiteral("name")].text, QStringLiteral("乙公司"));
}

// ---------------------------------------------------------------------------------------------
// Gradient button

QMouseEvent mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    // The global position is just the local one again, not a true place on the screen, so an event
    // made here can't test code that maps from screen coordinates.
    return QMouseEvent(type, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
}

TEST(GradBtn, PressDragOffAndBackAndRelease)
{
    QWidget form;
    auto* b = new TGradBtn(QStringLiteral("確定"), &form);
    b->setGeometry(10, 10, 100, 30);
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    form.show();
    // Kept before the press, because the pressed look swaps the two colours in the button itself.
    // Each way out of the press has to swap them back exactly once, or the button would stay
    // reversed.
    const TColor begin = b->BeginColor(), end = b->EndColor();

    auto press = mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    QApplication::sendEvent(b, &press);
    EXPECT_TRUE(b->IsPressedLook());
    EXPECT_EQ(b->BeginColor(), end); // swapped while held
    // x 200 lies outside the 100 pixel wide button. A move names no button of its own and carries
    // the left one as held, which is what makes it a drag and not a hover.
    auto off = mouse(QEvent::MouseMove, {200, 5}, Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(b, &off);
    EXPECT_FALSE(b->IsPressedLook());
    EXPECT_EQ(b->BeginColor(), begin);
    auto back = mouse(QEvent::MouseMove, {6, 6}, Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(b, &back);
    EXPECT_TRUE(b->IsPressedLook());
    auto offAgain = mouse(QEvent::MouseMove, {200, 5}, Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(b, &offAgain);
    // Released outside, so no click may follow. The left button is named as the one that changed
    // and no longer appears among the held ones.
    auto release = mouse(QEvent::MouseButtonRelease, {200, 5}, Qt::LeftButton, Qt::NoButton);
    QApplication::sendEvent(b, &release);
    EXPECT_FALSE(b->IsPressedLook());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(b->BeginColor(), begin);

    // A full click at the centre after the abandoned drag shows that no pressed state was left
    // over.
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->IsPressedLook());
    EXPECT_EQ(b->BeginColor(), begin);
}

TEST(GradBtn, KeyboardAndAcceleratorClicksLeaveTheColours)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* first = new TGradBtn(QStringLiteral("&Close"), &form);
    auto* second = new TGradBtn(QStringLiteral("a&&b"), &form);
    layout->addWidget(first);
    layout->addWidget(second);
    QStringList clicked;
    QObject::connect(first, &QPushButton::clicked, [&] { clicked << QStringLiteral("first"); });
    QObject::connect(second, &QPushButton::clicked, [&] { clicked << QStringLiteral("second"); });
    form.show();
    QApplication::setActiveWindow(&form);
    // Tab, the Alt shortcut and the focus checks depend on an active window, so the test stops
    // here if it never becomes one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Caption2 is the text without its accelerator marks: a single "&" vanishes and a doubled one
    // stands for one real "&".
    EXPECT_EQ(first->Caption2(), QStringLiteral("Close"));
    EXPECT_EQ(second->Caption2(), QStringLiteral("a&b"));
    const TColor begin = first->BeginColor();
    first->setFocus();
    QTest::keyClick(&form, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Return);
    QTest::keyClick(second, Qt::Key_Space);
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    // Return and Space each click the second button, which has the focus, and Alt+C clicks the
    // first without needing it. The colour swap belongs to the mouse press, so none of these may
    // leave a trace in BeginColor.
    EXPECT_EQ(clicked, (QStringList{QStringLiteral("second"), QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_EQ(first->BeginColor(), begin);
    EXPECT_EQ(second->BeginColor(), begin);

    // A right-button press gives the focus and nothing else.
    second->setFocus();
    QTest::mousePress(first, Qt::RightButton);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_FALSE(first->IsPressedLook());
    QTest::mouseRelease(first, Qt::RightButton);
    EXPECT_EQ(clicked.size(), 3);
}

// Pixels of the ring two pixels in from the edge that the focus changed by more than a quarter.
int ringPixelsChanged(const QImage& focused, const QImage& unfocused)
{
    // QRect built from two points includes both corners. For a 130 by 36 image it runs from 2 to
    // 127 across and from 2 to 33 down, that is 126 by 32 pixels.
    const QRect r(QPoint(2, 2), QPoint(focused.width() - 3, focused.height() - 3));
    int changed = 0;
    auto count = [&](int x, int y) { changed += test::pixelsDiffer(focused.pixel(x, y), unfocused.pixel(x, y)); };
    for (int x = r.left(); x <= r.right(); ++x) {
        count(x, r.top());
        count(x, r.bottom());
    }
    // Starts below the top row and stops above the bottom one, because the corners were already
    // counted there. Each pixel of the ring therefore counts once.
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        count(r.left(), y);
        count(r.right(), y);
    }
    return changed;
}

// Tabbing onto a button in the dialogs' colours draws an unbroken ring that stands out from the
// gradient, and tabbing off takes it away again; the button's look is otherwise the same.
TEST(GradBtn, FocusShowsAsAnUnbrokenRingOnTheDialogColours)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* first = new TGradBtn(QStringLiteral("確定"), &form);
    auto* second = new TGradBtn(QStringLiteral("取消"), &form);
    // Both buttons get the same size and colours. The fixed size matters most, since the number of
    // ring pixels expected below is worked out from it.
    for (TGradBtn* b : {first, second}) {
        b->setFixedSize(130, 36);
        b->SetBtnFrameSize(2);
        b->SetBtnHiliteClr(rgb(0, 255, 255));
        b->SetBtnShadowClr(rgb(0, 0, 160));
        b->SetBeginColor(rgb(0, 128, 255));
        b->SetEndColor(rgb(202, 255, 255));
        layout->addWidget(b);
    }
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    first->setFocus();
    // The first button holds the focus while this picture of the second is taken, so it can serve
    // as the reference for both later comparisons.
    const QImage unfocused = second->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    const QImage focused = second->grab().toImage();
    // Two rows of 126 and two columns of 30 without corners make 312 pixels, and all of them must
    // differ, so a dotted focus line would fail. The sum holds at a device pixel ratio of 1;
    // scaled, the grabbed image would be larger.
    const int ring = 2 * (130 - 4) + 2 * (36 - 6);
    EXPECT_EQ(ringPixelsChanged(focused, unfocused), ring);
    // The ring alone is 312 of 4680 pixels, about 7 percent. The limit of 20 percent leaves some
    // room but fails if the focus repaints the whole face.
    EXPECT_LT(test::differingShare(focused, unfocused), 0.2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_FALSE(second->hasFocus());
    // Exactly zero: losing the focus has to restore each pixel, with no remainder of the ring.
    EXPECT_EQ(test::differingShare(second->grab().toImage(), unfocused), 0.0);
}

TEST(GradBtn, FrameSizeLimitAndModalResult)
{
    TGradBtn b;
    // The size comes first because the limit on the frame is worked out from the height at the
    // time of the call.
    b.resize(75, 25);
    b.SetBtnFrameSize(8); // 25 div 2 - 5 = 7
    // A size over the limit is refused, not cut down to it: after asking for 8 the frame is still
    // 1, not 7.
    EXPECT_EQ(b.BtnFrameSize(), 1);
    b.SetBtnFrameSize(7);
    EXPECT_EQ(b.BtnFrameSize(), 7);
    b.SetPresets(TPreset::GoldCoast); // a designer aid: nothing at run time
    EXPECT_EQ(b.Presets(), TPreset::None);
    EXPECT_EQ(b.GradientStyle(), TGradientStyle::gsElliptic);

    QDialog dialog;
    auto* ok = new TGradBtn(QStringLiteral("OK"), &dialog);
    ok->SetModalResult(1);
    bool handlerSawOpenDialog = false;
    QObject::connect(ok, &QPushButton::clicked, [&] { handlerSawOpenDialog = dialog.isVisible(); });
    // Arranged before exec(), which doesn't return until the dialog closes. The click has to come
    // from inside that modal loop.
    test::WhenModal([&](QWidget*) { QTest::mouseClick(ok, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), 1);
    // The clicked handlers run before the modal result closes the dialog, so a handler may still
    // work with an open window.
    EXPECT_TRUE(handlerSawOpenDialog);
}

// ---------------------------------------------------------------------------------------------
// Action button and warning hint

TEST(VyxBitBtn, PlainButtonIsDisabledWhileItsHandlerRuns)
{
    QWidget form;
    auto* b = new TVyxBitBtn(QStringLiteral("取消"), &form);
    EXPECT_EQ(b->width(), 108);
    // Starts as true so that a handler that never ran can't pass for one that saw the button
    // disabled.
    bool enabledInside = true;
    QStringList order;
    b->OnClick = [&] {
        enabledInside = b->isEnabled();
        order << QStringLiteral("click");
    };
    b->AfterClick = [&](QObject*, TVyxBitBtnKind) { order << QStringLiteral("after"); };
    b->click();
    EXPECT_FALSE(enabledInside);
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(order, (QStringList{QStringLiteral("click"), QStringLiteral("after")}));

    // BeforeClick can stop it; AfterClick still runs and the button comes back.
    order.clear();
    b->BeforeClick = [](QObject*, TVyxBitBtnKind, bool& can) { can = false; };
    b->click();
    EXPECT_EQ(order, QStringList{QStringLiteral("after")});
    EXPECT_TRUE(b->isEnabled());

    // An error in the handler is shown, and the button still comes back.
    ScriptedUi scripted;
    b->BeforeClick = nullptr;
    // The exception has to be caught inside the click and turned into a box; escaping, it would
    // leave the button disabled and end the test. BeforeClick is cleared first, since it would
    // otherwise stop the click before this handler.
    b->OnClick = [] { throw Exception(QStringLiteral("壞了")); };
    b->click();
    EXPECT_TRUE(b->isEnabled());
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("壞了"));
}

TEST(VyxBitBtn, KernelStateRulesAndText)
{
    using K = TVyxBitBtnKind;
    struct Row {
        K kind;
        bool active, bof, eof, empty, canModify;
        bool enabled;
    };
    // Append needs an active kernel that can be modified. Delete, query and last are off on an
    // empty set, first at the beginning and next at the end. Quit and custom don't depend on the
    // kernel, so they stay on even with the flags against them.
    const Row rows[] = {
        {K::cbkAppend, true, false, false, false, true, true},
        {K::cbkAppend, true, false, false, false, false, false},
        {K::cbkAppend, false, false, false, false, true, false},
        {K::cbkDelete, true, false, false, true, true, false},
        {K::cbkQuery, true, false, false, true, true, false},
        {K::cbkFirst, true, true, false, false, true, false},
        {K::cbkPrior, true, false, false, false, true, true},
        {K::cbkNext, true, false, true, false, true, false},
        {K::cbkLast, true, false, false, true, true, false},
        {K::cbkQuit, true, true, true, true, false, true},
        {K::cbkCustom, false, true, true, true, false, true},
    };
    for (const Row& r : rows) {
        FakeKernel kernel;
        auto* b = new TVyxBitBtn(&kernel);
        b->SetKind(r.kind);
        kernel.show();
        ASSERT_EQ(b->VyxKernel(), &kernel);
        // The flags are set after the show, so the enabled state checked below comes from the
        // reset message and not from what the button found when it first appeared.
        kernel.active = r.active, kernel.bof = r.bof, kernel.eof = r.eof, kernel.empty = r.empty,
        kernel.canModify = r.canModify;
        TKernelNotifyMessage m{KernelResetState};
        b->KernelNotifyMessage(m);
        EXPECT_EQ(b->isEnabled(), r.enabled) << int(r.kind);
        // The requested state and the kernel's permission both count.
        b->SetEnabled(false);
        EXPECT_FALSE(b->isEnabled());
        b->SetEnabled(true);
        EXPECT_EQ(b->isEnabled(), r.enabled);
    }

    FakeKernel kernel;
    auto* clear = new TVyxBitBtn(&kernel);
    clear->SetKind(K::cbkClearShow);
    EXPECT_EQ(clear->text(), QStringLiteral("清除"));
    kernel.inClear = true;
    // The flag changed without a notice, so the text has to be composed again to turn from 清除 to
    // 顯示.
    clear->ComposeText();
    EXPECT_EQ(clear->text(), QStringLiteral("顯示"));
    // Set before the next button gets its kind, because the shortcut is worked into the text at
    // that point.
    kernel.shortcut = QStringLiteral("F2");
    auto* append = new TVyxBitBtn(&kernel);
    append->SetKind(K::cbkAppend);
    EXPECT_EQ(append->text(), QStringLiteral("新增[F2]"));
    auto* quit = new TVyxBitBtn(&kernel);
    quit->SetKind(K::cbkQuit);
    EXPECT_EQ(quit->ModalResult(), 3);

    // Actions go to the kernel; an error in one still re-enables the button.
    ScriptedUi scripted;
    kernel.show();
    auto* query = new TVyxBitBtn(&kernel);
    query->SetKind(K::cbkQuery);
    // The click changes the kernel's query flag. The button's own active look is checked after the
    // change message, which in a real panel has to come from the kernel.
    query->click();
    EXPECT_TRUE(kernel.inQuery);
    TKernelNotifyMessage changed{KernelQueryChanged};
    query->KernelNotifyMessage(changed);
    EXPECT_TRUE(query->Active());
    append->click();
    // One entry for two clicks: the query went through SetInQuery and logged no action.
    EXPECT_EQ(kernel.actions, QStringList{QStringLiteral("append")});
    auto* last = new TVyxBitBtn(&kernel);
    last->SetKind(K::cbkLast);
    last->click();
    EXPECT_TRUE(last->isEnabled());
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("no last record"));
}

TEST(WarningHint, StandsThreePixelsAboveItsControlAndGoesWithIt)
{
    QWidget form;
    // The form stands at the top of the screen and the edit just 4 pixels down, which leaves no
    // room for the hint above it and forces the case checked below.
    form.setGeometry(100, 0, 300, 200);
    auto* edit = new TVyxEdit(&form);
    edit->setGeometry(20, 4, 100, 24);
    form.show();
    // Screen positions are compared next, so the window has to be in place before the hint is
    // positioned.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ShowControlWarning(edit, QStringLiteral("【稅籍編號】格式錯誤，請重新輸入！"), false);
    TWarningWindow& hint = WarningWindow();
    EXPECT_TRUE(hint.isVisible());
    const QPoint top = edit->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(hint.x(), top.x());
    // Near the top of the screen the hint still stands above the control, partly off the screen.
    EXPECT_EQ(hint.geometry().bottom() + 1, top.y() - 3);
    EXPECT_LT(hint.y(), 0);
    EXPECT_LE(hint.width(), 400 + 16);
    edit->hide();
    // Gives the event loop a moment, so the hint may go away through a queued event and need not
    // do so within hide().
    QTest::qWait(50);
    EXPECT_FALSE(hint.isVisible());

    EXPECT_THROW(ShowControlWarning(nullptr, QStringLiteral("x"), false), Exception);
    EXPECT_THROW(hint.ShowWarning(0, 0, QStringLiteral("x"), nullptr), Exception);

    ScriptedUi scripted;
    // The edit was hidden above to dismiss the hint and has to be visible again for this case.
    // With the last argument true the warning comes as a box, and the hint must stay hidden.
    edit->show();
    ShowControlWarning(edit, QStringLiteral("msg"), true);
    ASSERT_EQ(scripted.boxes.size(), 1);
    EXPECT_EQ(scripted.boxes[0].icon, Ui::Icon::Warning);
    EXPECT_EQ(scripted.boxes[0].text, QStringLiteral("msg"));
    EXPECT_FALSE(hint.isVisible());
}

// ---------------------------------------------------------------------------------------------
// ROC date

TEST(RocDate, ValueText)
{
    struct Row {
        const char* year;
        const char* month;
        const char* day;
        int kind;
        const char* text;
    };
    // The text is the year in three digits, then month and day in two. A Gregorian year loses
    // 1911, so 2025 gives 114, and 1900 gives -11, written "-011". A blank year stays 000 even
    // with the Gregorian kind, and parts that can't be read count as zero. Nothing checks the
    // calendar: month 13 and day 40 pass through, and year 1000 simply takes four digits.
    const Row rows[] = {
        {"114", "5", "1", 0, "1140501"},
        {"2025", "12", "31", kGregorianYearKind, "1141231"},
        {"", "", "", 0, "0000000"},
        {"", "3", "4", kGregorianYearKind, "0000304"},
        {"99", "1", "1", 1, "0990101"},
        {"114", "13", "40", 0, "1141340"},
        {" 114", "+5", "x", 0, "1140500"},
        {"$1F", "5", "1", 0, "0000501"},
        {"1900", "1", "1", kGregorianYearKind, "-0110101"},
        {"1000", "1", "1", 0, "10000101"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RocDateText(
                      {QString::fromLatin1(r.year), QString::fromLatin1(r.month), QString::fromLatin1(r.day), r.kind}),
                  QString::fromLatin1(r.text))
            << r.year << "/" << r.month << "/" << r.day;
}

// ---------------------------------------------------------------------------------------------
// Large-text view

// Tabbing into the view marks its edge in the highlight colour; tabbing out takes the mark away.
TEST(PlainTextView, ShowsThatItHasTheFocus)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* button = new QPushButton(QStringLiteral("列印"), &form);
    auto* view = new PlainTextView(&form);
    view->setPlainText(u"第一行\r\n第二行\r\n");
    view->setFixedSize(300, 120);
    layout->addWidget(button);
    layout->addWidget(view);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    button->setFocus();
    // Read after the window became active, because a widget's palette answers for its current
    // state and an inactive window may have another highlight colour.
    const QColor mark = view->palette().color(QPalette::Highlight);
    // Looks at the two top and two bottom rows over the full width, and a single pixel of another
    // colour makes it false. An empty image would count as marked, as 0 equals 0; the check before
    // the first Tab rules that out.
    const auto marked = [&] {
        const QImage image = view->viewport()->grab().toImage();
        int edge = 0, count = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y : {0, 1, image.height() - 2, image.height() - 1}) {
                ++count;
                edge += QColor(image.pixel(x, y)) == mark ? 1 : 0;
            }
        return edge == count;
    };
    EXPECT_FALSE(marked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_TRUE(marked());
    // The view has to pass Tab on rather than keep it as input, or keyboard users could not get
    // out of it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_FALSE(view->hasFocus());
    EXPECT_FALSE(marked());
}

} // namespace
} // namespace kalbrin
