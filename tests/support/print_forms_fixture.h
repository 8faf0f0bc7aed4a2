#pragma once

// The program tree the media label and delivery form read from: the built tax-office table in
// the program folder, the communication data module that decrypts it, the page data module, and
// declarations loaded into its layouts.

#include "support/test_support.h"

#include "checks/field_separator.h"
#include "checks/page_data_module.h"
#include "records/struct_file.h"
#include "services/startup_settings.h"
#include "upload/tax_com.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kalbrin::test {

// A fixture declaration of tests/data/reports/forms: folder/10000004.A01.
inline QString formsDeclaration(const QString& folder)
{
    return dataPath(QStringLiteral("reports/forms/") + folder + QStringLiteral("/10000004.A01"));
}

class PrintFormsTree {
public:
    PrintFormsTree()
    {
        dmTAXCom = &taxCom;
        DataYear = QStringLiteral("114");
        TempDir = tree.paths().parentDir + QStringLiteral("Temp/");
        SysID = QStringLiteral("a01");
        EXPECT_TRUE(QFile::copy(builtDataFile(QStringLiteral("TaxAdd.dat")),
                                tree.paths().programDir + QStringLiteral("TaxAdd.dat")));
    }
    ~PrintFormsTree()
    {
        pages.Clear();
        dmTAXCom = nullptr;
        TempDir.clear();
        SysID.clear();
    }

    // Loads the declaration text as the print command does: the "|" after the twelfth character,
    // then the whole file into the page layouts.
    void load(const QByteArray& declaration)
    {
        const QString copy = tree.root() + QStringLiteral("loaded.A01");
        QFile::remove(copy);
        writeFile(copy, declaration);
        InsertFieldSeparator(copy);
        pages.sfA01()->Close();
        pages.sfA01()->SetDataFileName(copy);
        pages.Clear();
        pages.sfA01()->Execute();
        pages.sfA01()->Close();
    }

    ProgramTree tree;
    TdmTAXCom taxCom;
    TdmAllPages pages;
};

} // namespace kalbrin::test
