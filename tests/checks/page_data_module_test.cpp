/*
 * Feeds small declarations to the data module and checks where their records end up and which
 * fatal lines are noted. The loading tests go through load(), which writes the text to a temporary
 * file, resets the messages and runs sfA01 over it; the record counts of the page layouts and the
 * FatalError members are then compared. The error code table needs no load, since a new
 * TdmAllPages already holds it. The module keeps its state between loads, so a test can load twice
 * on one object.
 */
#include "checks/page_data_module.h"
#include "checks/verify_pipeline.h"
#include "platform/delphi_text.h"
#include "records/struct_file.h"
#include "records/struct_record.h"
#include "support/scripted_ui.h"
#include "support/test_support.h"
#include "support/test_text.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kalbrin;

namespace {

// Loads declaration lines (already split into card and serial) into the module's layouts.
void load(TdmAllPages& pages, const QString& ban, const QByteArray& text, int fatalLinesBefore = 0)
{
    // The folder and its file go when load returns, so a test can look only at what the module has
    // taken into memory.
    QTemporaryDir dir;
    const QString file = dir.filePath(ban + QStringLiteral(".A01"));
    test::writeFile(file, text);
    pages.FatalErrorMessage.clear();
    pages.FatalErrorCount = fatalLinesBefore;
    pages.FatalError = false;
    // The number the lines are compared with; together with TxtExt it also gives the file name in
    // the messages, as in 【12345678.A01】.
    pages.FMainBAN = ban;
    pages.TxtExt = QStringLiteral(".A01");
    pages.Clear();
    pages.sfA01()->SetDataFileName(file);
    pages.sfA01()->Execute();
    pages.sfA01()->Close();
}

// The last two fields are mere filler: the tests depend on the number, card and serial alone.
QByteArray line(const QByteArray& ban, const QByteArray& card, const QByteArray& serial)
{
    return ban + "|" + card + "|" + serial + "|x|y\r\n";
}

TEST(PageDataModule, ErrorCodeTable)
{
    TdmAllPages pages;
    EXPECT_EQ(pages.srError()->Count(), 512);
    EXPECT_EQ(pages.srError()->RecordName(), QStringLiteral("TQEL_ERROR"));
    EXPECT_TRUE(IsFatalErrorCode(QStringLiteral("1201")));
    EXPECT_FALSE(IsFatalErrorCode(QStringLiteral("0122")));
    EXPECT_FALSE(IsFatalErrorCode(QStringLiteral("9999")));
    EXPECT_TRUE(IsFatalErrorCode(QStringLiteral(" 120")));

    // Exactly these codes do not block a filing.
    const QStringList soft = QStringLiteral("0103 0105 0107 0122 0301 0302 0303 0304 0305 0306 0308 0309 0311 0312 "
                                            "0313 0314 0316 0318 0410 0901 0911 1511 1512 1514 1515 1516 1517 AH02 "
                                            "1904 2101 2102 2103 2104")
                                 .split(u' ');
    // Needed besides the check of each row: a listed code that the table lacks would never come up
    // in the loop, and only the total of 33 shows it.
    int softRows = 0;
    TXField& flag = pages.srError()->FieldByName(u"FATAL_ERROR");
    TXField& code = pages.srError()->FieldByName(u"R_01");
    pages.srError()->First();
    while (!pages.srError()->Eof()) {
        const bool isSoft = flag.AsString() == QStringLiteral("N");
        softRows += isSoft;
        EXPECT_EQ(isSoft, soft.contains(code.AsString())) << code.AsString().toStdString();
        pages.srError()->Next();
    }
    EXPECT_EQ(softRows, 33);

    const QString text1214 = GetErrorText(QStringLiteral("1214"));
    EXPECT_EQ(text1214.size(), 900);
    EXPECT_EQ(text1214, QStringLiteral(":第Ｃ４頁資料型態檢查不符。").leftJustified(900, u' '));
    EXPECT_EQ(DelphiTrimRight(GetErrorText(QStringLiteral("1204"))),
              QStringLiteral(":第Ｃ４頁轉讓原因代號為\"1\"時，「成交總金額」不得為零。代號為5時，成交總金額不檢查。"));
    EXPECT_EQ(DelphiTrimRight(GetErrorText(QStringLiteral(" 120"))),
              QStringLiteral(":股東股份(股票、出資額)轉讓通報表"));

    // Must stand before the lookup of an unknown code, which shows a message box and returns an
    // empty text; the box is caught here.
    ScriptedUi ui;
    EXPECT_EQ(GetErrorText(QStringLiteral("9999")), QString());
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, QStringLiteral("找不錯誤代碼"));
    EXPECT_EQ(ui.boxes[0].icon, Ui::Icon::Error);

    EXPECT_EQ(pages.ExecVersion, QStringLiteral("11500")); // version 115.0
}

TEST(PageDataModule, RoutesByCardAndSerial)
{
    TdmAllPages pages;
    load(pages, QStringLiteral("12345675"),
         line("12345675", "A00", "0000") + line("12345675", "000", "0000") + line("12345675", "000", "0001") +
             line("12345675", "A00", "0001") + "12345675\r\n");
    // 1 + 1 + 3 makes the five lines of the text, so no record is lost or stored twice.
    EXPECT_EQ(pages.srPage12C0()->Count(), 1);
    EXPECT_EQ(pages.srPage12C1()->Count(), 1);
    EXPECT_EQ(pages.srPage12C2()->Count(), 3); // the record without "|" has no card: a detail card
    EXPECT_EQ(pages.srGarbage()->Count(), 0);
    EXPECT_FALSE(pages.FatalError);
    EXPECT_EQ(pages.FatalErrorMessage, QString());
    pages.Clear();
    EXPECT_EQ(pages.srPage12C2()->Count(), 0);
}

TEST(PageDataModule, ForeignBusinessNumbers)
{
    TdmAllPages pages;
    QByteArray text;
    for (int i = 1; i <= 6; ++i)
        text += line("12345678", "000", "000" + QByteArray::number(i));
    // A foreign line placed seventh, so the message has to carry its line number, set to the right
    // in four places.
    text += line("87654321", "000", "0007");
    load(pages, QStringLiteral("12345678"), text);
    EXPECT_TRUE(pages.FatalError);
    EXPECT_EQ(pages.FatalErrorCount, 1);
    EXPECT_EQ(pages.FatalErrorMessage,
              QStringLiteral("　第　   7　行【12345678.A01】檔案：「統一編號」資料與檔名不符，無法審核！\r\n"));
    // The record is still loaded and routed.
    EXPECT_EQ(pages.srPage12C2()->Count(), 7);

    // Lines of fewer than two "|" are judged by their first eight characters.
    load(pages, QStringLiteral("12345678"), "12345678|A000000\r\n1234567X|0\r\n");
    // The first line agrees in its eight characters although a single "|" follows; the second
    // differs in the eighth, X against 8, and is the one noted.
    EXPECT_EQ(pages.FatalErrorCount, 1);
    EXPECT_TRUE(pages.FatalErrorMessage.startsWith(QStringLiteral("　第　   2　行")));
}

TEST(PageDataModule, StopsAfterSeventyFatalLines)
{
    TdmAllPages pages;
    QByteArray text = line("12345678", "A00", "0000");
    for (int i = 0; i < 75; ++i)
        text += line("87654321", "000", QByteArray::number(1000 + i));
    load(pages, QStringLiteral("12345678"), text);
    EXPECT_EQ(pages.FatalErrorCount, 70);
    const QStringList lines = pages.FatalErrorMessage.split(QStringLiteral("\r\n"));
    // 70 messages, an empty line, the note and the end of the text.
    ASSERT_EQ(lines.size(), 73);
    EXPECT_TRUE(lines[69].startsWith(QStringLiteral("　第　  71　行")));
    EXPECT_EQ(lines[70], QString());
    EXPECT_EQ(lines[71], QStringLiteral("　　格式錯誤資料超過７０筆，以下資料行數不詳列！"));
    // Records 1 to 71 were offered; the 72nd asked for the stop and was not.
    EXPECT_EQ(pages.srPage12C2()->Count(), 70);

    // A line noted before the load (the file name's check digit) counts towards the 70.
    load(pages, QStringLiteral("12345678"), text, 1);
    EXPECT_EQ(pages.FatalErrorCount, 70);
    EXPECT_EQ(pages.FatalErrorMessage.count(QStringLiteral("資料與檔名不符")), 69);
}

} // namespace
