// The receipt files the upload keeps, listed and read back. The receipts are written here with Qt's
// own Base64, as the upload would write them.
#include "support/test_support.h"

#include "platform/exception.h"
#include "platform/registry.h"
#include "services/identity_numbers.h"
#include "services/startup_settings.h"
#include "upload/receipt_files.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kalbrin {
namespace {

// The literals hold Chinese text in UTF-8, so they are decoded as such.
QString str(const char* s)
{
    return QString::fromUtf8(s);
}

// The receipt file of a line: its Base64 on one line ending in CR LF.
QByteArray receiptBytes(const QString& line)
{
    // There are two line ends: the first is part of the encoded text, the second closes the Base64
    // line. The reader has to drop the inner one, or the tenth field would carry it.
    return (line.toUtf8() + "\r\n").toBase64() + "\r\n";
}

// Receipts and work files get separate folders, so that anything a read leaves behind shows up in
// the work folder.
class ReceiptFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registry::setFileName(tree.root() + str("registry.ini"));
        DataYear = str("114");
        folder = tree.root() + str("receipts/");
        work = tree.root() + str("work/");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(work));
    }
    // The registry's file name is global, so it is cleared here, before the tree that holds the
    // file is destroyed.
    void TearDown() override { Registry::setFileName({}); }
    void write(const QString& name, const QByteArray& bytes) { test::writeFile(folder + name, bytes); }

    test::ProgramTree tree;
    QString folder;
    QString work;
};

TEST_F(ReceiptFiles, FoldersAndThePdfName)
{
    EXPECT_EQ(ReceiptFormFolder(str("A01")), tree.paths().parentDir + str("UpLoad/Report/114/A01/"));
    EXPECT_EQ(ReceiptPdfFolder(str("A01")), tree.paths().parentDir + str("UpLoad/PDF/114/A01/"));
    // The year part is fixed, whatever the data year.
    DataYear = str("115");
    EXPECT_EQ(ReceiptPdfName(str("10000004"), str("A01")), str("114-10000004-A01-申報成功收執聯.pdf"));
}

TEST_F(ReceiptFiles, EachPdfTakesTheFirstFreeNameAndNoFileIsReplaced)
{
    const QString pdfs = ReceiptPdfFolder(str("A01"));
    const QString name = str("114-10000004-A01-申報成功收執聯");
    EXPECT_EQ(FreeReceiptPdfPath(pdfs, str("10000004"), str("A01")), pdfs + name + str(".pdf"));
    ASSERT_TRUE(QDir().mkpath(pdfs));
    test::writeFile(pdfs + name + str(".pdf"), "earlier");
    EXPECT_EQ(FreeReceiptPdfPath(pdfs, str("10000004"), str("A01")), pdfs + name + str("-2.pdf"));
    // A link whose file is gone still holds its name; another company's name is its own.
    ASSERT_TRUE(QFile::link(pdfs + str("gone.pdf"), pdfs + name + str("-2.pdf")));
    test::writeFile(pdfs + name + str("-3.pdf"), "earlier");
    EXPECT_EQ(FreeReceiptPdfPath(pdfs, str("10000004"), str("A01")), pdfs + name + str("-4.pdf"));
    EXPECT_EQ(FreeReceiptPdfPath(pdfs, str("04595252"), str("A01")), pdfs + str("114-04595252-A01-申報成功收執聯.pdf"));
}

TEST_F(ReceiptFiles, NoValueEndsItsFieldOrTheLine)
{
    const QStringList values{str("10000004"),  str("甲|乙公司"), str("A03"),    str("A01|0001"), str("114"),
                             str("S12\r\n34"), str("1140520"),   str("093015"), str("1"),        str("2")};
    const QByteArray line = ReceiptLine(values);
    EXPECT_EQ(line, str("10000004|甲｜乙公司|A03|A01｜0001|114|S12  34|1140520|093015|1|2\r\n").toUtf8());
    // Read back as the selection reads it: the ten fields in their places.
    write(str("10000004甲_乙公司.rpt"), line.toBase64() + "\r\n");
    const QStringList fields = ReadReceiptFields(folder, str("10000004甲_乙公司"), work);
    EXPECT_EQ(fields, (QStringList{str("10000004"), str("甲｜乙公司"), str("A03"), str("A01｜0001"), str("114"),
                                   str("S12  34"), str("1140520"), str("093015"), str("1"), str("2")}));
    // Values without either keep the line as it always was.
    const QStringList plain = str("10000004|Kalbrin Co., Ltd.|A03|A01-0001|114|S1234|1140520|093015|1|2").split(u'|');
    EXPECT_EQ(ReceiptLine(plain), (plain.join(u'|') + str("\r\n")).toUtf8());
}

TEST_F(ReceiptFiles, OnlyReceiptsOfValidBusinessNumbersAreListedEachOnceByTheirWholeName)
{
    // A precondition of the "Wrong digit" row: that file must be left out for its number alone.
    ASSERT_FALSE(IsValidBAN(u"10000005"));
    // A listed name is a valid eight-digit number, any text or none, and ".rpt" in lower case at
    // the very end. So "10000004.rpt" is kept, while "1000004.rpt" has only seven digits.
    for (const char* name : {"10000004測試公司.rpt", "10000004Kalbrin Co., Ltd..rpt", "04595252A.b.rpt",
                             "04595252A.c.rpt", "10000005Wrong digit.rpt", "10000004Other.txt", "10000004Upper.RPT",
                             "10000004Tail.rpt.bak", "1000004.rpt", "10000004.rpt"})
        write(str(name), "x");
    // A folder whose name fits the pattern is not a receipt.
    ASSERT_TRUE(QDir().mkpath(folder + str("04595252Folder.rpt")));
    // Only the final ".rpt" is removed. Cutting at the first dot would turn both "04595252A.b" and
    // "04595252A.c" into "04595252A". The list is expected in sorted order.
    EXPECT_EQ(ReceiptListItems(folder), (QStringList{str("04595252A.b"), str("04595252A.c"), str("10000004"),
                                                     str("10000004Kalbrin Co., Ltd."), str("10000004測試公司")}));
    // A folder that does not exist gives an empty list and no error.
    EXPECT_EQ(ReceiptListItems(folder + str("missing/")), QStringList());
}

TEST_F(ReceiptFiles, AReceiptReadsBackAsItsTenFieldsAndLeavesNothingInTheWorkFolder)
{
    const QString line = str("10000004|Kalbrin Co., Ltd. 台北 分公司|A03|A01-0001|114|S1234|1140520|093015|1|2");
    write(str("10000004Kalbrin Co., Ltd. 台北 分公司.rpt"), receiptBytes(line));
    // The receipt is named as the list shows it, without ".rpt".
    const QStringList fields = ReadReceiptFields(folder, str("10000004Kalbrin Co., Ltd. 台北 分公司"), work);
    // Only the bar separates fields, so the spaces inside the company name survive.
    EXPECT_EQ(fields, line.split(u'|'));
    EXPECT_EQ(fields.value(1), str("Kalbrin Co., Ltd. 台北 分公司"));
    EXPECT_EQ(test::filesBelow(work), QStringList());
    // The receipt stays as it was.
    EXPECT_EQ(test::readFile(folder + str("10000004Kalbrin Co., Ltd. 台北 分公司.rpt")), receiptBytes(line));
}

TEST_F(ReceiptFiles, AReceiptThatCannotBeReadRaisesAndLeavesNothingInTheWorkFolder)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"not Base64", "this is not base64!\r\n"},
        {"not UTF-8", QByteArray("\xff\xfe|a|b|c|d|e|f|g|h|i\r\n").toBase64() + "\r\n"},
        {"nine fields", receiptBytes(str("10000004|a|b|c|d|e|f|g|h"))},
        {"no business number", receiptBytes(str("../../x|a|b|c|d|e|f|g|h|i"))},
        {"a padded business number", receiptBytes(str(" 10000004|a|b|c|d|e|f|g|h|i"))},
        {"empty", QByteArray()},
        // A receipt is a few hundred bytes: a well-formed one over a mebibyte is none.
        {"over a mebibyte", receiptBytes(str("10000004|") + QString(800 * 1024, u'x') + str("|b|c|d|e|f|g|h|i"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write(str("10000004Bad.rpt"), row.bytes);
        EXPECT_THROW(ReadReceiptFields(folder, str("10000004Bad"), work), Exception);
        EXPECT_EQ(test::filesBelow(work), QStringList());
    }
    EXPECT_THROW(ReadReceiptFields(folder, str("10000004Missing"), work), Exception);
    EXPECT_EQ(test::filesBelow(work), QStringList());
}

// A receipt of 600 MB once took 3.7 GB before it was refused: now it is refused unread.
TEST_F(ReceiptFiles, AnOversizedReceiptIsRefusedUnreadAtLittleCost)
{
    test::writeSparseFile(folder + str("10000004Big.rpt"), qint64(600) << 20);
    const test::ChildRun child = test::runInChild([&] {
        try {
            ReadReceiptFields(folder, str("10000004Big"), work);
        } catch (const Exception& e) {
            return e.message();
        }
        return str("read");
    });
    EXPECT_TRUE(child.finished) << child.result.toStdString();
    EXPECT_EQ(child.result, str("收執聯檔案內容不正確:") + folder + str("10000004Big.rpt"));
    EXPECT_LT(child.growthKiB, 16 * 1024);
    EXPECT_EQ(test::filesBelow(work), QStringList());
}

} // namespace
} // namespace kalbrin
