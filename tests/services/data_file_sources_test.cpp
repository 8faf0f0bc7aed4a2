// The plain sources of the program's own data files.

#include "services/message_catalogue.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kalbrin;

TEST(DataFileSources, CatalogueHoldsTheProgramsMessagesAndKeys)
{
    TMessagesManager catalogue;
    catalogue.LoadFromCSVFile(QStringLiteral(KALBRIN_SOURCE_DIR "/resources/a01.csv"));
    for (const char* id : {"TAXE01", "TAXX00", "JCLASS", "JPATH"})
        EXPECT_FALSE(catalogue.GetMsgText(QLatin1String(id)).isEmpty()) << id;
    // Messages take the one argument their callers pass.
    for (const char* id : {"TAXE0101", "TAXE0102", "TAXX0000"})
        EXPECT_EQ(catalogue.GetMsgText(QLatin1String(id)).count(u"%s"_qs), 1) << id;
    EXPECT_TRUE(catalogue.GetMsgText(u"TAXE0101"_qs).contains(u"\r\n"_qs));
    EXPECT_EQ(catalogue.GetMsgText(u"DELEVEL"_qs), u"0"_qs);
    // No version recorded, so the first start records the program's own.
    EXPECT_TRUE(catalogue.GetMsgText(u"TAXVERSION"_qs).isEmpty());
    EXPECT_TRUE(catalogue.GetMsgText(u"TAXVERDATE"_qs).isEmpty());
}

TEST(DataFileSources, TaxOfficeRowsFitTheirColumns)
{
    const QByteArray bytes = test::readFile(QStringLiteral(KALBRIN_SOURCE_DIR "/resources/TaxAdd.csv"));
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    const QStringList rows = QString::fromUtf8(bytes).split(u"\r\n"_qs, Qt::SkipEmptyParts);
    const int sizes[] = {3, 24, 44, 20, 5, 2};
    QStringList codes;
    for (const QString& row : rows) {
        const QStringList cells = row.split(u',');
        ASSERT_EQ(cells.size(), 6) << row.toStdString();
        for (int i = 0; i < 6; ++i)
            EXPECT_LE(cells[i].size(), sizes[i]) << row.toStdString();
        codes << cells[0];
    }
    EXPECT_TRUE(codes.contains(u"A03"_qs));
}
