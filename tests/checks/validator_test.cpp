/*
 * Runs validation rules over small in-memory sources and checks which handlers were called, with
 * which values, and what outcome and result messages came back. People supplies a record table and
 * TestDataSet a dataset; addRule puts a rule into a TValidator, and the test then binds it to a
 * source and gives it a handler. Handlers report through locals they capture by reference, and
 * rules refer to sources by address, so both must stay alive while a run or check is going on. A
 * handler has two separate outputs, the pass flag and the results it adds, and many tests turn on
 * that difference.
 */
#include "checks/validator.h"

#include "platform/exception.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>

using namespace kalbrin;
using kalbrin::test::dataPath;
using kalbrin::test::readFile;
using kalbrin::test::writeFile;

namespace {

// A record table of three string fields.
class People {
public:
    // The two names can be told apart in the tests: the common name is what a result reports as
    // TableCommonName, and the last argument of each field definition is what it reports as
    // FieldDisplayLabel.
    explicit People(const QString& name = QStringLiteral("mpPeople"), const QString& common = QStringLiteral("人員"))
    {
        table.Name = name;
        table.CommonName = common;
        // Fields are defined before Open, and add() depends on their order: index 0 is ID, 1 is
        // NAME, 2 is AMT. A field put in between would shift the values add() writes.
        table.FieldDefs().Add(paLeft, ftString, u' ', true, QStringLiteral("ID"), 3, QStringLiteral("編號"));
        table.FieldDefs().Add(paLeft, ftString, u' ', true, QStringLiteral("NAME"), 10, QStringLiteral("姓名"));
        table.FieldDefs().Add(paLeft, ftString, u' ', true, QStringLiteral("AMT"), 5, QStringLiteral("金額"));
        table.Open();
    }
    // Appends and posts one record, filling the fields by position, and returns the object so that
    // calls can be chained.
    People& add(const QString& id, const QString& name, const QString& amt)
    {
        table.Append();
        table.Fields().Fields(0)->SetAsString(id);
        table.Fields().Fields(1)->SetAsString(name);
        table.Fields().Fields(2)->SetAsString(amt);
        table.Post();
        return *this;
    }
    // Public because rules are bound to its address. Tests declare a People object before the
    // validator that refers to it, so the table is destroyed after the validator.
    TMemoryParsing table;
};

// A dataset of rows of texts, records numbered from 1.
class TestDataSet final : public TValidateDataSet {
public:
    class Field final : public TValidateDataSetField {
    public:
        // Keeps the owner and a column number rather than a text, so one Field object serves every
        // row.
        Field(TestDataSet* owner, int column, QString name, QString label)
            : owner_(owner), column_(column), name_(std::move(name)), label_(std::move(label))
        {
        }
        QString FieldName() const override { return name_; }
        QString DisplayLabel() const override { return label_; }
        // Reads the row the owner stands on at the time of the call. Record numbers start at 1 and
        // the vector at 0, so recNo_ 2 reads rows_[1]; a record number outside the rows makes at()
        // throw instead of reading stray memory.
        QString AsString() const override { return owner_->rows_.at(owner_->recNo_ - 1).at(column_); }
        int DataType() const override { return ftString; }
        int Size() const override { return 20; }

    private:
        TestDataSet* owner_;
        int column_;
        QString name_;
        QString label_;
    };

    // Fields get an empty display label, which is why a result on such a field is expected to show
    // the field name instead. Each field stores this dataset's address, so the object must stay
    // where it was built.
    TestDataSet(QString name, const QStringList& fieldNames, std::vector<QStringList> rows)
        : name_(std::move(name)), rows_(std::move(rows))
    {
        for (int i = 0; i < fieldNames.size(); ++i)
            fields_.push_back(std::make_unique<Field>(this, i, fieldNames[i], QString()));
    }
    QString Name() const override { return name_; }
    int FieldCount() const override { return int(fields_.size()); }
    TValidateDataSetField* Fields(int index) const override { return fields_.at(index).get(); }
    int RecordCount() const override { return int(rows_.size()); }
    int RecNo() const override { return recNo_; }
    // Takes the number without a range check; a bad one shows up when a field is read next.
    void SetRecNo(int recNo) override { recNo_ = recNo; }

private:
    QString name_;
    std::vector<QStringList> rows_;
    std::vector<std::unique_ptr<Field>> fields_;
    // The one cursor shared by all fields: moving it changes what each of them returns.
    int recNo_ = 1;
};

// Uses the id as the default message id too, so a catalogue entry with the same code supplies the
// text of a result added without a code. Leaving out the field names matters for record rules: the
// DSREC rule further down has none and is handed every field of its source.
TValidateItem& addRule(TValidator& v, const QString& id, TValidateMode mode, const QString& fields = QString())
{
    TValidateItem& item = *v.ValidateItems().Add();
    item.SetValidateID(id);
    item.SetDefaultMsgID(id);
    item.SetValidateMode(mode);
    item.SetFieldNames(fields);
    return item;
}

// Records the first value of every call of the rule, and fails when the value is in `failOn`.
struct Recorder {
    QStringList seen;
    QStringList failOn;
    // The returned function holds a pointer to this Recorder, which must therefore outlive the
    // runs. It leaves the pass flag alone unless the value is listed in failOn, so a default
    // Recorder lets its rule pass. Calls that hand over no values are logged as "-", which makes
    // table and full level calls countable too.
    TValidateEvent handler()
    {
        return [this](TValidateItem& item, TValidator&, TValidateDatas& values, const QString&, bool& pass) {
            seen << (values.Count() ? values.Items(0)->Value : QStringLiteral("-"));
            if (failOn.contains(seen.back())) {
                pass = false;
                item.AddResult();
            }
        };
    }
};

} // namespace

// The columns are id, message id, enabled flag, mode, field names split at ';', reference and
// description. Four lines give three rules: the C3 line ends after its third column and is
// skipped, while the second A1 line is kept although its id is taken. Message ids are trimmed and
// put in upper case, so " x " becomes X.
TEST(ValidatorRuleFile, ColumnsModesAndSkippedLines)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.csv"));
    writeFile(file, QByteArray("A1,taxe0101,n,record,F1;F2,REF,Desc\r\n"
                               "B2, x ,y,Record ,F3\r\n"
                               "C3,y,Y\r\n"
                               "A1,second,Y,VALUE\r\n"));
    TValidator v;
    // Present before loading to show that a load replaces the rules rather than adding to them.
    addRule(v, QStringLiteral("OLD"), vmValue);
    v.LoadFromCSVFile(file);
    ASSERT_EQ(v.ValidateItems().Count(), 3);
    const TValidateItem& a = *v.ValidateItems().GetItemByIndex(0);
    EXPECT_EQ(a.ValidateID(), u"A1");
    EXPECT_EQ(a.DefaultMsgID(), u"TAXE0101");
    EXPECT_FALSE(a.Enabled());
    EXPECT_EQ(a.ValidateMode(), vmRecord);
    EXPECT_EQ(a.FieldCount(), 2);
    EXPECT_EQ(a.FieldName(1), u"F2");
    EXPECT_EQ(a.DefaultRefence(), u"REF");
    EXPECT_EQ(a.Description(), u"Desc");
    const TValidateItem& b = *v.ValidateItems().GetItemByIndex(1);
    EXPECT_EQ(b.DefaultMsgID(), u"X");
    EXPECT_TRUE(b.Enabled());
    EXPECT_EQ(b.ValidateMode(), vmValue) << "a mode name with a trailing blank is no name";
    // The first of two equal ids is the one found.
    EXPECT_EQ(v.ValidateItems().GetItem(QStringLiteral("a1")), &a);
    // GetItem raises for an unknown id instead of returning null, and the message names the id
    // asked for.
    try {
        v.ValidateItems().GetItem(QStringLiteral("OLD"));
        FAIL() << "the rules before loading are gone";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), u"檢核邏輯(ValidateID=OLD)不存在.");
    }
    // A load that fails does not bring the earlier rules back: the list is empty afterwards, so a
    // and b must not be used past this point.
    EXPECT_THROW(v.LoadFromCSVFile(dir.filePath(QStringLiteral("missing.csv"))), Exception);
    EXPECT_EQ(v.ValidateItems().Count(), 0);
}

// The rule file and the result file of a run over a record table, against files written by hand.
TEST(ValidatorFiles, RunOverARecordTableMatchesTheGoldenFiles)
{
    People people;
    // Record 001 satisfies both record checks, 002 has no name and trips R01, and 003 has a
    // negative amount and trips R02.
    people.add(QStringLiteral("001"), QStringLiteral("王小明"), QStringLiteral("100"))
        .add(QStringLiteral("002"), QString(), QStringLiteral("50"))
        .add(QStringLiteral("003"), QStringLiteral("Lee, Ann"), QStringLiteral("-5"));
    TMessagesManager catalogue;
    catalogue.MsgItems().AddItem(QStringLiteral("TAXE0101"), QStringLiteral("姓名不可空白"));
    catalogue.MsgItems().AddItem(QStringLiteral("TAXW0201"), QStringLiteral("金額為%s"));
    catalogue.MsgItems().AddItem(QStringLiteral("TAXI0401"), QStringLiteral("共%d筆, 已檢核\n第二行"));

    TValidator v;
    // The catalogue has to be in place before the run, because a result takes its text when it is
    // added; without a catalogue it stays without text.
    v.SetMessagesManager(&catalogue);
    v.LoadFromCSVFile(dataPath(QStringLiteral("checks/validator/rules.csv")));
    ASSERT_EQ(v.ValidateItems().Count(), 4);
    TValidateItems& rules = v.ValidateItems();
    // The rule file carries ids, modes and field names but neither sources nor handlers, so these
    // are attached in code after loading, by id.
    rules.GetItem(QStringLiteral("R01"))->SetSourceParsing(&people.table);
    rules.GetItem(QStringLiteral("R02"))->SetSourceParsing(&people.table);
    rules.GetItem(QStringLiteral("R01"))->OnRunValidate = [](TValidateItem& item, TValidator&, TValidateDatas& values,
                                                             const QString&, bool& pass) {
        if (values.Values(QStringLiteral("NAME"))->Value.isEmpty()) {
            pass = false;
            item.AddResult();
        }
    };
    // An amount that is empty or no number converts to 0 and passes; "-5" gives -5 and fails. The
    // rule's reference is passed on as the argument that fills the %s of its message.
    rules.GetItem(QStringLiteral("R02"))->OnRunValidate = [](TValidateItem& item, TValidator&, TValidateDatas& values,
                                                             const QString& ref, bool& pass) {
        if (DelphiTrim(values.Values(QStringLiteral("AMT"))->Value).toInt() < 0) {
            pass = false;
            item.AddResult(QList<FormatArg>{ref})->Extension = QStringList{QStringLiteral("a b"), QStringLiteral("c")};
        }
    };
    // Fails without adding a result, so it can never account for one of the messages counted
    // below.
    rules.GetItem(QStringLiteral("R03"))->OnRunValidate = [](TValidateItem&, TValidator&, TValidateDatas&,
                                                             const QString&, bool& pass) { pass = false; };
    // The reverse of R03: it adds a message and leaves the pass flag alone. The table holds three
    // records, so the %d of its text becomes 3.
    rules.GetItem(QStringLiteral("R04"))->OnRunValidate = [&](TValidateItem& item, TValidator&, TValidateDatas&,
                                                              const QString&, bool&) {
        item.AddResult(QList<FormatArg>{qint64(people.table.RecordCount())});
    };

    EXPECT_FALSE(v.Validate());
    ASSERT_EQ(v.ResultMessages().Count(), 3) << v.ResultMessages().Text().toStdString();
    // The failing records are the second and third ones added, yet they are reported as 1 and 2: a
    // record table counts from 0 here, while rows of a dataset are reported from 1.
    EXPECT_EQ(v.ResultMessages().Items(0)->RecNo, 1);
    EXPECT_EQ(v.ResultMessages().Items(1)->RecNo, 2);

    QTemporaryDir dir;
    const QString results = dir.filePath(QStringLiteral("results.csv"));
    v.ResultMessages().SaveToCSVFile(results);
    // Both saved files are compared byte for byte, so a change in quoting, line ends or encoding
    // fails the test as much as a wrong value does.
    EXPECT_EQ(readFile(results), readFile(dataPath(QStringLiteral("checks/validator/results.csv"))));
    const QString listing = dir.filePath(QStringLiteral("listing.csv"));
    v.SaveToCSVFile(listing);
    EXPECT_EQ(readFile(listing), readFile(dataPath(QStringLiteral("checks/validator/rules_listing.csv"))));
}

// A failing record does not end the run: with two records the handler is called twice even when it
// fails both times. A rule that is disabled or has no handler is not called and cannot make the
// run fail, whatever the "fails" column says.
TEST(ValidatorRun, OutcomeFollowsTheRules)
{
    struct Case {
        const char* name;
        bool enabled;
        bool handler;
        bool fails;
        bool result;
        int calls;
    };
    const Case cases[] = {
        {"fails on every record", true, true, true, false, 2},
        {"always passes", true, true, false, true, 2},
        {"disabled", false, true, true, true, 0},
        {"without handler", true, false, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        People people;
        people.add(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("1"))
            .add(QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("2"));
        TValidator v;
        TValidateItem& rule = addRule(v, QStringLiteral("R"), vmRecord, QStringLiteral("NAME"));
        rule.SetSourceParsing(&people.table);
        rule.SetEnabled(c.enabled);
        int calls = 0;
        if (c.handler)
            rule.OnRunValidate = [&](TValidateItem&, TValidator&, TValidateDatas&, const QString&, bool& pass) {
                ++calls;
                pass = !c.fails;
            };
        EXPECT_EQ(v.Validate(), c.result);
        EXPECT_EQ(calls, c.calls);
        // The running flag must be down again after a failed run as well as after a good one.
        EXPECT_FALSE(v.Running());
    }
}

// Every level of a full run in order, with the values each level hands over.
TEST(ValidatorRun, LevelsInOrderOverTablesAndDataSets)
{
    People t1(QStringLiteral("t1"), QStringLiteral("one"));
    t1.add(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("1"))
        .add(QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("2"));
    TestDataSet ds(QStringLiteral("ds"), {QStringLiteral("K"), QStringLiteral("V")},
                   {{QStringLiteral("k1"), QStringLiteral("v1")}});
    TValidator v;
    QStringList log;
    // Builds a handler that writes one line per call: tag, the validator's current mode, the
    // values in brackets, then the reference, as in "REC@Record[ID=1,NAME=a]!". The mode is read
    // from the validator, which shows that it follows the level being run. The tag is captured by
    // copy because the parameter is gone once logger returns.
    auto logger = [&](const QString& tag) {
        return [&log, tag](TValidateItem&, TValidator& val, TValidateDatas& values, const QString& ref, bool&) {
            QStringList vals;
            for (int i = 0; i < values.Count(); ++i)
                vals << values.Items(i)->FieldName + u'=' + DelphiTrim(values.Items(i)->Value);
            log << tag + u'@' + ValidateModeName(val.CurrentValidateMode()) + u'[' + vals.join(u',') + u']' + ref;
        };
    };
    addRule(v, QStringLiteral("FB"), vmFullBefore).OnRunValidate = logger(QStringLiteral("FB"));
    TValidateItem& tb = addRule(v, QStringLiteral("TB"), vmTableBefore);
    tb.SetSourceParsing(&t1.table);
    tb.OnRunValidate = logger(QStringLiteral("TB"));
    TValidateItem& rec = addRule(v, QStringLiteral("REC"), vmRecord, QStringLiteral("ID;NAME"));
    rec.SetSourceParsing(&t1.table);
    rec.SetDefaultRefence(QStringLiteral("!"));
    rec.OnRunValidate = logger(QStringLiteral("REC"));
    // Two fields are listed, but a field rule is handed just the first: the log expects NAME and
    // no ID.
    TValidateItem& fld = addRule(v, QStringLiteral("FLD"), vmField, QStringLiteral("NAME;ID"));
    fld.SetSourceParsing(&t1.table);
    fld.OnRunValidate = logger(QStringLiteral("FLD"));
    // Bound to the dataset without field names, so the values are all its fields, K and V.
    TValidateItem& dsRec = addRule(v, QStringLiteral("DSREC"), vmRecord);
    dsRec.SetSourceDataSet(&ds);
    dsRec.OnRunValidate = logger(QStringLiteral("DSREC"));
    TValidateItem& ta = addRule(v, QStringLiteral("TA"), vmTableAfter);
    ta.SetSourceDataSet(&ds);
    ta.OnRunValidate = logger(QStringLiteral("TA"));
    addRule(v, QStringLiteral("FA"), vmFullAfter).OnRunValidate = logger(QStringLiteral("FA"));
    addRule(v, QStringLiteral("VAL"), vmValue).OnRunValidate = logger(QStringLiteral("VAL"));

    EXPECT_TRUE(v.Validate());
    // Table passes come before dataset passes. Within a pass, the record rule and then the field
    // rule run on one record before the next record is taken, so REC and FLD alternate. The value
    // rule VAL does not appear at all.
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("FB@Full Before[]"),
                       QStringLiteral("TB@Table Before[]"),
                       QStringLiteral("REC@Record[ID=1,NAME=a]!"),
                       QStringLiteral("FLD@Field[NAME=a]"),
                       QStringLiteral("REC@Record[ID=2,NAME=b]!"),
                       QStringLiteral("FLD@Field[NAME=b]"),
                       QStringLiteral("DSREC@Record[K=k1,V=v1]"),
                       QStringLiteral("TA@Table After[]"),
                       QStringLiteral("FA@Full After[]"),
                   }));
    // Three rules are bound to t1 and two to ds, but a source is listed once however many rules
    // share it.
    EXPECT_EQ(v.SourceParsingList().Count(), 1);
    EXPECT_EQ(v.SourceDataSetList().Count(), 1);
    // The mode is not reset at the end of a run; it stays at the last level reached.
    EXPECT_EQ(v.CurrentValidateMode(), vmFullAfter);
}

// In the pass over one table a record rule of another table does not run.
TEST(ValidatorRun, EachRecordRuleSeesOnlyItsOwnTable)
{
    People t1(QStringLiteral("t1")), t2(QStringLiteral("t2"));
    t1.add(QStringLiteral("1"), QStringLiteral("a1"), QStringLiteral("1"))
        .add(QStringLiteral("2"), QStringLiteral("a2"), QStringLiteral("2"));
    t2.add(QStringLiteral("3"), QStringLiteral("b1"), QStringLiteral("3"));
    TValidator v;
    Recorder r1, r2;
    TValidateItem& rule1 = addRule(v, QStringLiteral("R1"), vmRecord, QStringLiteral("NAME"));
    rule1.SetSourceParsing(&t1.table);
    rule1.OnRunValidate = r1.handler();
    TValidateItem& rule2 = addRule(v, QStringLiteral("R2"), vmRecord, QStringLiteral("NAME"));
    rule2.SetSourceParsing(&t2.table);
    rule2.OnRunValidate = r2.handler();
    EXPECT_TRUE(v.Validate());
    EXPECT_EQ(r1.seen, (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
    EXPECT_EQ(r2.seen, (QStringList{QStringLiteral("b1")}));
}

// The rule quits on a1, so a2 is never seen and the pass over t2 does not happen, but the closing
// rule still runs once.
TEST(ValidatorRun, QuitFromAFailingRecordRuleStopsThePasses)
{
    People t1(QStringLiteral("t1")), t2(QStringLiteral("t2"));
    t1.add(QStringLiteral("1"), QStringLiteral("a1"), QStringLiteral("1"))
        .add(QStringLiteral("2"), QStringLiteral("a2"), QStringLiteral("2"));
    t2.add(QStringLiteral("3"), QStringLiteral("b1"), QStringLiteral("3"));
    TValidator v;
    Recorder r1, r2, after;
    TValidateItem& rule1 = addRule(v, QStringLiteral("R1"), vmRecord, QStringLiteral("NAME"));
    rule1.SetSourceParsing(&t1.table);
    rule1.OnRunValidate = [&](TValidateItem& item, TValidator& val, TValidateDatas& values, const QString& ref,
                              bool& pass) {
        // A fresh recording function is made for each call, but it writes to the same r1, so the
        // values add up there. The failure is set afterwards, so it is not overwritten by the
        // recorder.
        r1.handler()(item, val, values, ref, pass);
        pass = false;
        val.ValidateQuit();
    };
    TValidateItem& rule2 = addRule(v, QStringLiteral("R2"), vmRecord, QStringLiteral("NAME"));
    rule2.SetSourceParsing(&t2.table);
    rule2.OnRunValidate = r2.handler();
    addRule(v, QStringLiteral("FA"), vmFullAfter).OnRunValidate = after.handler();
    EXPECT_FALSE(v.Validate());
    EXPECT_EQ(r1.seen, QStringList{QStringLiteral("a1")});
    EXPECT_TRUE(r2.seen.isEmpty());
    EXPECT_EQ(after.seen.size(), 1);
}

// Which rules take part in a full run over three records of t1, one of t2 and two rows of ds: a
// rule bound to a source runs in that source's pass only, a rule with no source in every pass.
TEST(ValidatorRun, RulesTakePartByTheirSource)
{
    enum Source { None, T1, T2, Ds };
    struct Case {
        const char* name;
        TValidateMode mode;
        Source source;
        QStringList seen;
    };
    const QString none = QStringLiteral("-");
    // The sources hold three, one and two records, so a record or field rule with no source is
    // called 3 + 1 + 2 = 6 times, and a table rule with no source 3 times, once for each pass.
    // Without a source there is nothing to read NAME from, so those calls are logged as "-". Full
    // level rules run once, bound or not.
    const std::vector<Case> cases = {
        {"record rule of t1", vmRecord, T1, {u"a1"_qs, u"a2"_qs, u"a3"_qs}},
        {"record rule of the dataset", vmRecord, Ds, {u"d1"_qs, u"d2"_qs}},
        {"record rule of no source: every record of every pass", vmRecord, None, QStringList(6, none)},
        {"field rule of no source", vmField, None, QStringList(6, none)},
        {"table-before rule of no source: once a pass", vmTableBefore, None, QStringList(3, none)},
        {"table-after rule of no source", vmTableAfter, None, QStringList(3, none)},
        {"table-after rule of t2", vmTableAfter, T2, {none}},
        {"full-after rule of no source", vmFullAfter, None, {none}},
        {"full-before rule of t1", vmFullBefore, T1, {none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        People t1(QStringLiteral("t1")), t2(QStringLiteral("t2"));
        t1.add(u"1"_qs, u"a1"_qs, u"1"_qs).add(u"2"_qs, u"a2"_qs, u"2"_qs).add(u"3"_qs, u"a3"_qs, u"3"_qs);
        t2.add(u"4"_qs, u"b1"_qs, u"4"_qs);
        TestDataSet ds(QStringLiteral("ds"), {QStringLiteral("NAME")}, {{u"d1"_qs}, {u"d2"_qs}});
        TValidator v;
        // Value rules never run in a full run; they give each source its pass.
        addRule(v, QStringLiteral("S1"), vmValue).SetSourceParsing(&t1.table);
        addRule(v, QStringLiteral("S2"), vmValue).SetSourceParsing(&t2.table);
        addRule(v, QStringLiteral("S3"), vmValue).SetSourceDataSet(&ds);
        Recorder r;
        // Field names are given just to the modes that work on a record; table and full rules get
        // none and log "-".
        const bool perRecord = c.mode == vmRecord || c.mode == vmField;
        TValidateItem& rule = addRule(v, QStringLiteral("R"), c.mode, perRecord ? QStringLiteral("NAME") : QString());
        // Source None matches no branch and leaves the rule unbound, which is the case several
        // rows are about.
        if (c.source == T1)
            rule.SetSourceParsing(&t1.table);
        else if (c.source == T2)
            rule.SetSourceParsing(&t2.table);
        else if (c.source == Ds)
            rule.SetSourceDataSet(&ds);
        rule.OnRunValidate = r.handler();
        EXPECT_TRUE(v.Validate());
        EXPECT_EQ(r.seen, c.seen);
    }
}

// Where a failing rule calls ValidateQuit, and what ran: the passes stop, except that the first
// dataset's pass still begins after an interrupt in a table's pass; the closing rules run unless
// the opening ones were interrupted.
TEST(ValidatorRun, QuitStopsThePassesAtTheirTests)
{
    struct Case {
        const char* quitter;
        QStringList log;
    };
    // The first row is the uninterrupted run. With T1TB quitting, none of t1's records are visited
    // and t2 is skipped, yet D1TB still runs; D1R does not. D2R occurs in the first row alone, so
    // the pass over ds2 never begins after an interrupt.
    const std::vector<Case> cases = {
        {"",
         {u"FB"_qs, u"T1TB"_qs, u"T1R:a1"_qs, u"T1R:a2"_qs, u"T2R:b1"_qs, u"D1TB"_qs, u"D1R:d1"_qs, u"D2R:e1"_qs,
          u"FA"_qs}},
        {"FB", {u"FB"_qs}},
        {"T1TB", {u"FB"_qs, u"T1TB"_qs, u"D1TB"_qs, u"FA"_qs}},
        {"T1R", {u"FB"_qs, u"T1TB"_qs, u"T1R:a1"_qs, u"D1TB"_qs, u"FA"_qs}},
        {"T2R", {u"FB"_qs, u"T1TB"_qs, u"T1R:a1"_qs, u"T1R:a2"_qs, u"T2R:b1"_qs, u"D1TB"_qs, u"FA"_qs}},
        {"D1R", {u"FB"_qs, u"T1TB"_qs, u"T1R:a1"_qs, u"T1R:a2"_qs, u"T2R:b1"_qs, u"D1TB"_qs, u"D1R:d1"_qs, u"FA"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quitter);
        People t1(QStringLiteral("t1")), t2(QStringLiteral("t2"));
        t1.add(u"1"_qs, u"a1"_qs, u"1"_qs).add(u"2"_qs, u"a2"_qs, u"2"_qs);
        t2.add(u"3"_qs, u"b1"_qs, u"3"_qs);
        TestDataSet ds1(QStringLiteral("ds1"), {QStringLiteral("NAME")}, {{u"d1"_qs}});
        TestDataSet ds2(QStringLiteral("ds2"), {QStringLiteral("NAME")}, {{u"e1"_qs}});
        TValidator v;
        QStringList log;
        // An empty name matches no rule id, so in the first case nobody quits and the run must
        // succeed; in the others it must fail.
        const QString quitter = QString::fromLatin1(c.quitter);
        // Adds a rule that logs itself and quits if it is the chosen one. A null table and a null
        // dataset leave it unbound, as for FB and FA. The handler refers to log and quitter, which
        // live until the end of the loop body, after Validate has returned.
        auto rule = [&](const char* id, TValidateMode mode, TStreamParsing* table, TValidateDataSet* dataSet) {
            const bool perRecord = mode == vmRecord;
            TValidateItem& item =
                addRule(v, QString::fromLatin1(id), mode, perRecord ? QStringLiteral("NAME") : QString());
            if (table)
                item.SetSourceParsing(table);
            if (dataSet)
                item.SetSourceDataSet(dataSet);
            item.OnRunValidate = [&log, &quitter](TValidateItem& it, TValidator& val, TValidateDatas& values,
                                                  const QString&, bool& pass) {
                // The value is appended only when one was handed over: record rules log "T1R:a1",
                // table and full rules just their id.
                log << it.ValidateID() + (values.Count() ? u':' + DelphiTrim(values.Items(0)->Value) : QString());
                if (it.ValidateID() == quitter) {
                    pass = false;
                    val.ValidateQuit();
                }
            };
        };
        rule("FB", vmFullBefore, nullptr, nullptr);
        rule("T1TB", vmTableBefore, &t1.table, nullptr);
        rule("T1R", vmRecord, &t1.table, nullptr);
        rule("T2R", vmRecord, &t2.table, nullptr);
        rule("D1TB", vmTableBefore, nullptr, &ds1);
        rule("D1R", vmRecord, nullptr, &ds1);
        rule("D2R", vmRecord, nullptr, &ds2);
        rule("FA", vmFullAfter, nullptr, nullptr);
        EXPECT_EQ(v.Validate(), quitter.isEmpty());
        EXPECT_EQ(log, c.log);
    }
}

// Covers two ways a run can end by an exception: a rule naming a field its table lacks, and a
// handler that raises. Both times the closing event must fire and the running flag must drop.
TEST(ValidatorRun, FailuresEndTheRunAndStillCloseIt)
{
    People people;
    people.add(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("1"));
    TValidator v;
    int after = 0;
    // The closing event comes while the validator still counts as running; the flag goes down
    // after it.
    v.OnAfterValidate = [&](TValidator& val, bool&) {
        ++after;
        EXPECT_TRUE(val.Running());
    };
    // NOPE is not one of the fields People defines. The name is accepted when the rule is set up
    // and refused when it runs, with a message naming both rule and field.
    TValidateItem& rule = addRule(v, QStringLiteral("R"), vmRecord, QStringLiteral("NAME;NOPE"));
    rule.SetSourceParsing(&people.table);
    // Does nothing, so the exception can come only from looking up the field.
    rule.OnRunValidate = [](TValidateItem&, TValidator&, TValidateDatas&, const QString&, bool&) {};
    try {
        v.Validate();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), u"R: 預計要驗證的欄位名稱[NOPE]不存在.");
    }
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(v.Running());

    // A handler that raises: the error reaches the caller, the run is closed, its results stay.
    rule.SetFieldNames(QStringLiteral("NAME"));
    // The result is added before the error is raised, so that the test can tell whether results
    // survive it. The cast on the null source picks the table overload of ValidateField over the
    // dataset one.
    rule.OnRunValidate = [](TValidateItem& item, TValidator& val, TValidateDatas&, const QString&, bool&) {
        item.AddResult(QStringLiteral("taxe0001"));
        QString msg;
        // The field check refuses to run inside a full run.
        val.ValidateField(static_cast<TStreamParsing*>(nullptr), QStringLiteral("NAME"), QString(), msg);
    };
    try {
        v.Validate();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), u"TValidator不允許在執行Validate()時，同時執行ValidateField().");
    }
    // The count goes from 1 to 2: the second run was closed once as well.
    EXPECT_EQ(after, 2);
    EXPECT_FALSE(v.Running());
    // Blanks around the code are ignored by the search, and index 0 is the result added just
    // before the error.
    EXPECT_EQ(v.ResultMessages().Find(QStringLiteral(" taxe0001 ")), 0);
}

// Loose values carry no field names and are named by their position, "0" and "1". An empty
// reference falls back to the rule's default one.
TEST(ValidatorValues, LooseValuesAndGivenValues)
{
    TValidator v;
    QStringList seen;
    TValidateItem& rule = addRule(v, QStringLiteral("V"), vmValue);
    rule.SetDefaultRefence(QStringLiteral("dflt"));
    rule.OnRunValidate = [&](TValidateItem&, TValidator&, TValidateDatas& values, const QString& ref, bool& pass) {
        for (int i = 0; i < values.Count(); ++i)
            seen << values.Items(i)->FieldName + u'=' + values.Items(i)->Value;
        seen << ref;
        // Fails for exactly two values, so the number of values passed decides the expected
        // outcome below.
        pass = values.Count() != 2;
    };
    // The id is found regardless of case, but an empty list of loose values passes without calling
    // the handler.
    EXPECT_TRUE(v.ValidateValues(QStringLiteral("v"), QStringList{}, QString()));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(v.ValidateValues(QStringLiteral("V"), {QStringLiteral("x"), QStringLiteral("y")}, QString()));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("0=x"), QStringLiteral("1=y"), QStringLiteral("dflt")}));
    EXPECT_THROW(v.ValidateValues(QStringLiteral("none"), {QStringLiteral("x")}, QString()), Exception);

    // Given values run the rule whatever its mode and state.
    rule.SetValidateMode(vmRecord);
    rule.SetEnabled(false);
    seen.clear();
    TValidateDatas given(&v);
    given.Add(new TValidateData(&given, QStringLiteral("F"), QStringLiteral("z"), QString(), 0));
    // One value, so the handler passes. Its field name F is kept, and the reference given takes
    // the place of the default.
    EXPECT_TRUE(v.ValidateValues(QStringLiteral("V"), given, QStringLiteral("r")));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("F=z"), QStringLiteral("r")}));
    // Two values would make the handler fail, so a true outcome shows it was not called.
    EXPECT_TRUE(v.ValidateValues(QStringLiteral("V"), {QStringLiteral("x"), QStringLiteral("y")}, QString()))
        << "a disabled rule does not take part in a value run";
}

// Checks a new text for one field before it is stored: the handler sees the new text, while the
// record still holds the old one. The message comes back through msg and no results stay behind.
TEST(ValidatorEdits, FieldCheck)
{
    People people;
    people.add(QStringLiteral("1"), QStringLiteral("old"), QStringLiteral("1"));
    TMessagesManager catalogue;
    // The blanks around the text are there to be trimmed: the message expected below is "bad x".
    catalogue.MsgItems().AddItem(QStringLiteral("E1"), QStringLiteral("  bad %s  "));
    TValidator v;
    v.SetMessagesManager(&catalogue);
    Recorder second;
    TValidateItem& other = addRule(v, QStringLiteral("OTHER"), vmField, QStringLiteral("ID;NAME"));
    other.SetSourceParsing(&people.table);
    other.OnRunValidate = second.handler();
    TValidateItem& rule = addRule(v, QStringLiteral("E1"), vmField, QStringLiteral("NAME"));
    rule.SetSourceParsing(&people.table);
    rule.OnRunValidate = [](TValidateItem& item, TValidator&, TValidateDatas& values, const QString&, bool& pass) {
        pass = values.Items(0)->Value != u"x";
        if (!pass) {
            TValidateResult* r = item.AddResult(QList<FormatArg>{values.Items(0)->Value});
            EXPECT_EQ(r->FieldNames(), u"NAME");
            EXPECT_EQ(r->FieldDisplayLabel, u"姓名");
            EXPECT_EQ(r->FieldData, u"old") << "the table's own value, not the new text";
            EXPECT_EQ(r->TableCommonName, u"人員");
        }
    };
    // Filled beforehand to show that a passing check empties the message instead of leaving the
    // last one standing.
    QString msg = QStringLiteral("stale");
    EXPECT_TRUE(v.ValidateField(&people.table, QStringLiteral("name"), QStringLiteral("ok"), msg));
    EXPECT_TRUE(msg.isEmpty());
    EXPECT_FALSE(v.ValidateField(&people.table, QStringLiteral("NAME"), QStringLiteral("x"), msg));
    EXPECT_EQ(msg, u"bad x");
    EXPECT_EQ(v.ResultMessages().Count(), 0) << "the field check's results are not kept";
    EXPECT_TRUE(second.seen.isEmpty()) << "a field listed second is never handed to its rule";
    // The same field name and the failing text, but a source no rule is bound to: rules are
    // matched by source as well as by field.
    TestDataSet ds(QStringLiteral("ds"), {QStringLiteral("NAME")}, {{QStringLiteral("q")}});
    EXPECT_TRUE(v.ValidateField(&ds, QStringLiteral("NAME"), QStringLiteral("x"), msg)) << "another source";
    // A handler that raises: the error reaches the caller and the results still go.
    rule.OnRunValidate = [](TValidateItem& item, TValidator&, TValidateDatas&, const QString&, bool&) {
        item.AddResult();
        throw Exception(QStringLiteral("boom"));
    };
    EXPECT_THROW(v.ValidateField(&people.table, QStringLiteral("NAME"), QStringLiteral("x"), msg), Exception);
    EXPECT_EQ(v.ResultMessages().Count(), 0);
}

// Checks a record as it would look after an edit: values named in the call replace those of the
// table, and the others are read from it.
TEST(ValidatorEdits, RecordCheckReplacesTheEditedValues)
{
    People people;
    people.add(QStringLiteral("1"), QStringLiteral("old"), QStringLiteral("7"));
    TMessagesManager catalogue;
    catalogue.MsgItems().AddItem(QStringLiteral("E1"), QStringLiteral("first"));
    catalogue.MsgItems().AddItem(QStringLiteral("E2"), QStringLiteral("second"));
    TValidator v;
    v.SetMessagesManager(&catalogue);
    QStringList seen;
    // Two rules alike except for the id, both failing on every call, so the log shows whether the
    // second is reached.
    for (const char* id : {"E1", "E2"}) {
        TValidateItem& rule = addRule(v, QString::fromLatin1(id), vmRecord, QStringLiteral("NAME;AMT"));
        rule.SetSourceParsing(&people.table);
        rule.OnRunValidate = [&](TValidateItem& item, TValidator&, TValidateDatas& values, const QString& ref,
                                 bool& pass) {
            seen << item.ValidateID() + u':' + DelphiTrim(values.Items(0)->Value) + u',' +
                        DelphiTrim(values.Items(1)->Value) + u',' + ref;
            pass = false;
            item.AddResult();
        };
    }
    QString msg;
    // The list is read as name and value pairs. NAME becomes "new"; ID becomes "9", but the rules
    // do not list it; the last entry has no partner and has no effect. AMT is not in the list, so
    // the table's 7 is used, which gives "E1:new,7,ref".
    EXPECT_FALSE(v.ValidateRecord(&people.table,
                                  {QStringLiteral("name"), QStringLiteral("new"), QStringLiteral("ID"),
                                   QStringLiteral("9"), QStringLiteral("odd")},
                                  msg, QStringLiteral("ref")));
    EXPECT_EQ(seen, QStringList{QStringLiteral("E1:new,7,ref")}) << "the first rule with results ends the check";
    EXPECT_EQ(msg, u"first");
    EXPECT_EQ(v.ResultMessages().Count(), 0);
}

TEST(ValidatorResults, FindCountTextAndRecordDetails)
{
    TestDataSet ds(QStringLiteral("dsPeople"), {QStringLiteral("K"), QStringLiteral("V")},
                   {{QStringLiteral("k1"), QStringLiteral("v1")}, {QStringLiteral("k2"), QStringLiteral("v2")}});
    TMessagesManager catalogue;
    catalogue.MsgItems().AddItem(QStringLiteral("TAXE0101"), QStringLiteral("one\ntwo "));
    TValidator v;
    TValidateItem& rule = addRule(v, QStringLiteral("TAXE0101"), vmRecord, QStringLiteral("V"));
    rule.SetSourceDataSet(&ds);
    // Adds two results for each row, the first under the rule's own code, and never touches the
    // pass flag. Two rows therefore give four results while the run still succeeds.
    rule.OnRunValidate = [](TValidateItem& item, TValidator&, TValidateDatas&, const QString&, bool&) {
        item.AddResult();
        item.AddResult(QStringLiteral("taxx0000"));
    };
    EXPECT_TRUE(v.Validate());
    ASSERT_EQ(v.ResultMessages().Count(), 4);
    // Results are kept in the order they were added: 0 and 1 belong to the first row, so 2 is the
    // first result of the second row.
    const TValidateResult& r = *v.ResultMessages().Items(2);
    EXPECT_EQ(r.TableCommonName, u"dsPeople");
    EXPECT_EQ(r.RecNo, 2);
    EXPECT_EQ(r.FieldDisplayLabel, u"V") << "a dataset field's display name";
    EXPECT_EQ(r.FieldData, u"v2");
    EXPECT_TRUE(r.MsgText.isEmpty()) << "no catalogue, no text";
    // Counts by the type letter in the code, in either case: two results have a TAXE code and two
    // a TAXX one.
    EXPECT_EQ(v.ResultMessages().CalcTypeCount(u'e'), 2);
    EXPECT_EQ(v.ResultMessages().CalcTypeCount(u'X'), 2);
    EXPECT_EQ(v.ResultMessages().Find(QStringLiteral("  taxx0000 ")), 1);
    // A search needs the whole code; the beginning of one does not match.
    EXPECT_EQ(v.ResultMessages().Find(QStringLiteral("TAXX")), -1);

    // Setting a catalogue late does not fill in results that exist already; Update looks the text
    // up again for one of them, in any case of the code. The text is split at the line break and
    // the trailing blank dropped.
    v.SetMessagesManager(&catalogue);
    v.ResultMessages().Items(0)->Update(QStringLiteral("taxe0101"));
    EXPECT_EQ(v.ResultMessages().Items(0)->MsgText, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    v.ResultMessages().Delete(1);
    // Ten characters are the two lines of the first result with their line ends: 3 + 2 + 3 + 2.
    // Three results are left after the deletion, so index 9 is out of range.
    EXPECT_EQ(v.ResultMessages().Text().left(10), QStringLiteral("one\r\ntwo\r\n"));
    EXPECT_THROW(v.ResultMessages().Delete(9), ListIndexError);
}

// Blanks, commas, quotes and tabs force quoting, and a quote inside is doubled. An empty entry
// among others is just nothing between two commas, but a list of one empty entry is written as a
// pair of quotes, so it differs from an empty list.
TEST(ValidatorResults, CommaTextQuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(CommaText({QStringLiteral("a"), QString(), QStringLiteral("b c"), QStringLiteral("x,y"),
                         QStringLiteral("say \"hi\""), QStringLiteral("tab\t"), QStringLiteral("中文")}),
              QStringLiteral("a,,\"b c\",\"x,y\",\"say \"\"hi\"\"\",\"tab\t\",中文"));
    EXPECT_EQ(CommaText({QString()}), QStringLiteral("\"\""));
    EXPECT_EQ(CommaText({}), QString());
}

TEST(ValidatorCatalogue, ImportAddsValueRulesForNewCodes)
{
    TMessagesManager catalogue;
    catalogue.MsgItems().AddItem(QStringLiteral("M1"), QStringLiteral("one"));
    catalogue.MsgItems().AddItem(QStringLiteral("m2"), QStringLiteral("two"));
    TValidator v;
    // Without a catalogue the import adds nothing and reports 0 rather than raising.
    EXPECT_EQ(v.ImportItemsFromMessageManager(), 0);
    v.SetMessagesManager(&catalogue);
    addRule(v, QStringLiteral("M1"), vmRecord);
    // M1 already has a rule and is left as it is, a record rule; only m2 is new, hence 1.
    EXPECT_EQ(v.ImportItemsFromMessageManager(), 1);
    ASSERT_EQ(v.ValidateItems().Count(), 2);
    const TValidateItem& added = *v.ValidateItems().GetItemByIndex(1);
    // The rule id keeps the catalogue's spelling while the message id is put in upper case;
    // lookups ignore case, so M2 finds the rule.
    EXPECT_EQ(added.ValidateID(), u"m2");
    EXPECT_EQ(added.DefaultMsgID(), u"M2");
    EXPECT_EQ(added.ValidateMode(), vmValue);
    EXPECT_EQ(v.ValidateItems().GetItem(QStringLiteral("M2")), &added);
    // The column comes first and the row second, both from 0: row 1 is the imported rule, row 0
    // the one added by hand.
    EXPECT_EQ(v.ValidateItems().CellText(3, 1), u"two");
    EXPECT_EQ(v.ValidateItems().CellText(5, 0), u"Record");
}

// A rule has one source at most: setting a dataset drops the table, and the validator's source
// lists follow at once. Copied rules bring their source, fields and handler along.
TEST(ValidatorItems, SourcesExcludeEachOtherAndCopiesKeepEverything)
{
    People people;
    TestDataSet ds(QStringLiteral("ds"), {QStringLiteral("K")}, {});
    TValidator v;
    // Blanks around each name are removed. Neither A nor B is a field of People, which does not
    // matter as long as the rule is not run over that table.
    TValidateItem& rule = addRule(v, QStringLiteral("R"), vmField, QStringLiteral(" A ; B "));
    EXPECT_EQ(rule.FieldNames(), u"A;B");
    rule.SetSourceParsing(&people.table);
    EXPECT_EQ(v.SourceParsingList().Count(), 1);
    rule.SetSourceDataSet(&ds);
    EXPECT_EQ(rule.SourceParsing(), nullptr);
    EXPECT_EQ(v.SourceParsingList().Count(), 0);
    EXPECT_EQ(v.SourceDataSetList().Items(0), &ds);
    rule.OnRunValidate = [](TValidateItem&, TValidator&, TValidateDatas&, const QString&, bool& pass) { pass = false; };
    TValidator copy;
    // The copy enters the dataset in its own source list, so it can run without the validator the
    // rules came from. The dataset itself is shared, not copied.
    copy.SetValidateItems(v.ValidateItems());
    const TValidateItem& c = *copy.ValidateItems().GetItem(QStringLiteral("r"));
    EXPECT_EQ(c.SourceDataSet(), &ds);
    EXPECT_EQ(c.FieldNames(), u"A;B");
    EXPECT_EQ(copy.SourceDataSetList().Count(), 1);
    // An empty set of given values still calls the handler, unlike an empty list of loose values,
    // so the false outcome can come only from the copied handler.
    TValidateDatas values(&copy);
    EXPECT_FALSE(copy.ValidateValues(QStringLiteral("R"), values, QString())) << "the handler came along";
}
