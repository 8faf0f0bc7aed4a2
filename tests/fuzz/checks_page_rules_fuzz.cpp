// Any bytes as a declaration: the "|" insertion, the load with its loading check, and the page
// rules must end without fault whatever the file holds (the load may refuse with an error).

#include "checks/error_list.h"
#include "checks/field_separator.h"
#include "checks/page_data_module.h"
#include "checks/page_rules.h"
#include "checks/verify_pipeline.h"
#include "platform/exception.h"
#include "records/struct_file.h"
#include "records/struct_record.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static kalbrin::TdmAllPages pages;
    static kalbrin::TQEL_PAGE120 checker;
    static kalbrin::TError window;

    // A few records reach every rule; longer inputs would only slow the bounded run down.
    if (size > 1024)
        return 0;
    const QString file = dir.filePath(QStringLiteral("12345675.A01"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    kalbrin::InsertFieldSeparator(file);
    pages.Clear();
    pages.FatalErrorMessage.clear();
    pages.FatalErrorCount = 0;
    pages.FatalError = false;
    pages.FMainBAN = QStringLiteral("12345675");
    pages.TxtExt = QStringLiteral(".A01");
    pages.sfA01()->SetDataFileName(file);
    try {
        pages.sfA01()->Execute();
    } catch (const kalbrin::Exception&) {
        // A defined refusal (text that is not UTF-8, for one); the rules still run on what loaded.
    }
    pages.sfA01()->Close();

    // As the window runs it: one checker and one list, cleared before each run.
    checker.Clear();
    checker.SetData(pages.srPage12C1(), pages.srPage12C2());
    checker.Verify();
    window.Clear();
    window.InportError(checker.ClassError());
    (void)window.ComposeErrorStr();
    return 0;
}
