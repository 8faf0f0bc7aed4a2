#include "checks/error_list.h"
#include "checks/field_separator.h"
#include "checks/page_data_module.h"
#include "checks/page_rules.h"
#include "checks/verify_pipeline.h"
#include "records/record_store.h"
#include "records/struct_file.h"
#include "records/struct_record.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

using namespace kalbrin;

namespace {

TEST(PageRuleTexts, NumberAndCharacterTests)
{
    const struct {
        const char16_t* text;
        bool bad, negativeMark, nonAscii;
    } cases[] = {
        {u"", false, false, false},    {u"          ", false, false, false}, {u"-12.5     ", false, false, false},
        {u"12-5", true, false, false}, {u"--5", true, false, false},         {u"12J", true, true, false},
        {u"12!", true, true, false},   {u"12S", true, false, false},         {u"１２", true, false, true},
        {u"1 2", true, false, false},  {u"1.2.3", false, false, false},
    };
    for (const auto& c : cases) {
        const QString t = QString::fromUtf16(c.text);
        EXPECT_EQ(IsBadNumberText(t), c.bad) << t.toStdString();
        EXPECT_EQ(HasNegativeDigitMark(t), c.negativeMark) << t.toStdString();
        EXPECT_EQ(HasNonAsciiChar(t), c.nonAscii) << t.toStdString();
    }
    EXPECT_TRUE(IsDigitsOrDots(u""));
    EXPECT_FALSE(IsDigitsOrDots(u"11 "));
    EXPECT_TRUE(IsBlankText(u"  \t"));
    EXPECT_FALSE(IsBlankText(u"　"));
}

// Every fixture folder whose declaration reaches the page rules (or whose checker text is given):
// load it as the verify run would and compare the checker's list, taken over into the window's
// list, with the expected text.
TEST(PageRules, GoldenFixtures)
{
    TdmAllPages pages;
    const QDir root(test::dataPath(QStringLiteral("pagechecks")));
    int checked = 0;
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(root.filePath(name));
        if (!dir.exists(QStringLiteral("kind.txt")))
            continue;
        const QString kind =
            QString::fromUtf8(test::readFile(dir.filePath(QStringLiteral("kind.txt")))).section(u' ', 0, 0);
        QString expectedFile = dir.filePath(QStringLiteral("checker.txt"));
        if (!QFile::exists(expectedFile)) {
            if (kind != QStringLiteral("RuleErrors") && kind != QStringLiteral("Clean"))
                continue;
            expectedFile = dir.filePath(QStringLiteral("expected.txt"));
        }
        const QStringList declarations = dir.entryList({QStringLiteral("*.A01")});
        ASSERT_EQ(declarations.size(), 1) << name.toStdString();
        QTemporaryDir work;
        const QString copy = work.filePath(declarations[0]);
        ASSERT_TRUE(QFile::copy(dir.filePath(declarations[0]), copy));
        InsertFieldSeparator(copy);
        pages.Clear();
        pages.FMainBAN = declarations[0].section(u'.', 0, 0);
        pages.TxtExt = QStringLiteral(".A01");
        pages.sfA01()->SetDataFileName(copy);
        pages.sfA01()->Execute();
        pages.sfA01()->Close();

        TQEL_PAGE120 checker;
        checker.SetData(pages.srPage12C1(), pages.srPage12C2());
        checker.Verify();
        TError window;
        window.InportError(checker.ClassError());
        EXPECT_EQ(window.ComposeErrorStr(), QString::fromUtf8(test::readFile(expectedFile))) << name.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// A declaration large enough for the records to be looked at by several threads: the generator
// (an independent script) breaks the zero-shares rule on every 997th detail card, and exactly those
// lines are found, the slices' edges included; alike when the probe was made ahead, and when a
// probe made ahead was stopped at once (every record is then tested in full).
TEST(PageRules, LargeDeclarationFindsExactlyTheBrokenLines)
{
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("12345675.A01"));
    ASSERT_EQ(test::generateDeclaration(file, 70000, 997), QString());
    InsertFieldSeparator(file);
    TdmAllPages pages;
    pages.FMainBAN = QStringLiteral("12345675");
    pages.TxtExt = QStringLiteral(".A01");
    pages.sfA01()->SetDataFileName(file);
    pages.sfA01()->Execute();
    pages.sfA01()->Close();
    ASSERT_EQ(pages.srPage12C2()->Count(), 70000);

    const auto findings = [&pages](std::optional<bool> stoppedProbe) {
        TQEL_PAGE120 checker;
        checker.SetData(pages.srPage12C1(), pages.srPage12C2());
        if (stoppedProbe) {
            const std::atomic<bool> stop{*stoppedProbe};
            checker.SetProbed(ProbeDetailRecords(*pages.srPage12C2(), &stop));
        }
        checker.Verify();
        TError window;
        window.InportError(checker.ClassError());
        return window.ComposeErrorStr();
    };
    const QString text = findings(std::nullopt);
    EXPECT_EQ(findings(false), text);
    EXPECT_EQ(findings(true), text);

    // Each line probed from the values it is split into ahead, as the load's threads probe it,
    // gives the very entry the probe of the stored record gives.
    const std::vector<char> entries = ProbeDetailRecords(*pages.srPage12C2());
    ASSERT_EQ(entries.size(), size_t(70000));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), 1), 70000 / 997);
    const DetailSplitProbe splitProbe(*pages.srPage12C2());
    const SplitShape shape = pages.srPage12C2()->CompactShape();
    const QList<QByteArray> lines = test::readFile(file).split('\n');
    std::vector<char> fromSplits;
    for (qsizetype i = 2; i < lines.size() && lines[i].size() > 1; ++i) {
        const QByteArray line = lines[i].chopped(1); // the CR
        std::vector<quint16> ends(size_t(shape.fieldCount));
        QByteArray values(line.size(), Qt::Uninitialized);
        RecordSplit split;
        split.record = line.constData();
        split.recordSize = line.size();
        split.shape = shape;
        split.ends = ends.data();
        split.values = values.constData();
        split.valuesSize = RecordStore::splitValues(line, shape, true, ends.data(), values.data());
        fromSplits.push_back(splitProbe.Passes(split) ? 0 : 1);
    }
    EXPECT_EQ(fromSplits, entries);
    QList<int> found;
    const QRegularExpression line(QStringLiteral("第 (\\d+) +行　　【轉讓股數】為0或空白"));
    for (auto it = line.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(1).toInt());
    QList<int> expected;
    for (int k = 997; k <= 70000; k += 997)
        expected.append(k + 2); // detail card k is on line k + 2, after the header and summary cards
    EXPECT_EQ(found, expected);
    // Nothing else is found.
    EXPECT_EQ(text.count(QStringLiteral(" 行　　")), expected.size());
}

} // namespace
