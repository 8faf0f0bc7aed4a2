#pragma once

// A program tree for the receipts: the built tax-office table in the program folder, the data
// modules that decrypt and hold it, the upload folder in the tree, and receipt files written the
// way the upload writes them (here with Qt's own Base64).

#include "support/test_support.h"

#include "checks/page_data_module.h"
#include "platform/registry.h"
#include "services/startup_settings.h"
#include "upload/tax_com.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kalbrin::test {

class ReceiptTree {
public:
    ReceiptTree()
    {
        Registry::setFileName(tree.root() + QStringLiteral("registry.ini"));
        dmTAXCom = &taxCom;
        DataYear = QStringLiteral("114");
        TempDir = tree.paths().parentDir + QStringLiteral("Temp/");
        SysID = QStringLiteral("a01");
        EXPECT_TRUE(QFile::copy(builtDataFile(QStringLiteral("TaxAdd.dat")),
                                tree.paths().programDir + QStringLiteral("TaxAdd.dat")));
    }
    ~ReceiptTree()
    {
        dmTAXCom = nullptr;
        TempDir.clear();
        SysID.clear();
        Registry::setFileName({});
    }

    QString receiptFolder() const { return tree.paths().parentDir + QStringLiteral("UpLoad/Report/114/A01/"); }
    QString pdfFolder() const { return tree.paths().parentDir + QStringLiteral("UpLoad/PDF/114/A01/"); }
    QString programTemp() const { return tree.paths().programDir + QStringLiteral("Temp"); }

    // Writes the receipt of the line as <first field><second field>.rpt; returns its list item.
    QString writeReceipt(const QString& line) const
    {
        const QStringList f = line.split(u'|');
        return writeReceiptFile(f.value(0) + f.value(1), (line.toUtf8() + "\r\n").toBase64() + "\r\n");
    }
    QString writeReceiptFile(const QString& item, const QByteArray& bytes) const
    {
        EXPECT_TRUE(QDir().mkpath(receiptFolder()));
        writeFile(receiptFolder() + item + QStringLiteral(".rpt"), bytes);
        return item;
    }

    ProgramTree tree;
    TdmTAXCom taxCom;
    TdmAllPages pages;
};

} // namespace kalbrin::test
