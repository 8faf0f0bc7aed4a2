#include "checks/page_data_module.h"
#include "records/data_parsing.h"
#include "reports/tax_offices.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

// The tax-office road of the delivery form and the receipt report, as they take it.
struct Office {
    bool found = false;
    QString name;    // R_02, trimmed
    QString address; // R_03, trimmed
    QString branch;  // R_04, trimmed
};

Office lookUp(const QString& file, const QString& code)
{
    const std::optional<TaxOfficeRow> row = FindTaxOffice(file, code);
    return row ? Office{true, row->office, row->address, row->branch} : Office{};
}

} // namespace

TEST(TaxAddTable, IsDefinedAsTheFormsReadIt)
{
    TdmAllPages dm;
    TMemoryParsing& t = *dm.mpTaxAdd();
    EXPECT_EQ(t.RecordFormatName(), QStringLiteral("TaxAdd.Dat"));
    EXPECT_TRUE(t.WideCharFormat());
    EXPECT_FALSE(t.pureTxtFile);
    EXPECT_EQ(t.RecordSize(), 98);
    QStringList names;
    t.GetFieldNames(names);
    EXPECT_EQ(names, (QStringList{u"R_01"_qs, u"R_02"_qs, u"R_03"_qs, u"R_04"_qs, u"R_05"_qs, u"NL"_qs}));
    EXPECT_EQ(t.FieldDefs().Items(0)->DisplayLabel, u"稽徵所代碼"_qs);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(t.FieldDefs().Items(i)->DisplayLabel, u"各區稽徵所"_qs);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.FieldDefs().Items(i)->Alignment, paLeft);
        EXPECT_EQ(t.FieldDefs().Items(i)->FillChar, u' ');
        EXPECT_EQ(t.FieldDefs().Items(i)->FieldType(), ftString);
    }
}

TEST(TaxAddTable, FixtureRoad)
{
    TdmAllPages dm;
    const QString file = test::dataPath(QStringLiteral("records/tax_add_small.csv"));
    struct Case {
        QString code;
        Office expected;
    };
    const std::vector<Case> cases = {
        {u"B01"_qs, {true, u"第一國稅局"_qs, u"第一街1號"_qs, u"甲分局"_qs}},
        // The first of a run of equal codes.
        {u"A03"_qs, {true, u"第二國稅局"_qs, u"第二街2號"_qs, u"乙分局"_qs}},
        {u"C07"_qs, {true, u"第三國稅局"_qs, u"第三街3號"_qs, u"丁分局"_qs}},
        {u"Z99"_qs, {}},
        // A code is compared whole and as written.
        {u"B0"_qs, {}},
        {u"b01"_qs, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const Office got = lookUp(file, c.code);
        EXPECT_EQ(got.found, c.expected.found);
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.address, c.expected.address);
        EXPECT_EQ(got.branch, c.expected.branch);
        // Closed again and empty: the next use loads anew.
        EXPECT_FALSE(dm.mpTaxAdd()->Active());
        EXPECT_EQ(dm.mpTaxAdd()->RecordCount(), 0);
    }
}

TEST(TaxAddTable, ProgramTableRoad)
{
    TdmAllPages dm;
    const QString file = QStringLiteral(KALBRIN_SOURCE_DIR "/resources/TaxAdd.csv");
    const Office a03 = lookUp(file, QStringLiteral("A03"));
    EXPECT_TRUE(a03.found);
    EXPECT_EQ(a03.name, u"財政部臺北國稅局"_qs);
    EXPECT_EQ(a03.branch, u"中正分局"_qs);
    const Office h01 = lookUp(file, QStringLiteral("H01"));
    EXPECT_TRUE(h01.found);
    EXPECT_EQ(h01.branch, u"臺中分局"_qs);
    EXPECT_FALSE(lookUp(file, QStringLiteral("a03")).found);
}
