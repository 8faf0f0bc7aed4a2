// Arbitrary bytes as a kept receipt file: the receipt's fields or the reader's error, never a crash
// and never a file left in the work folder; a receipt that reads has ten fields or more and an
// eight-digit business number first. The bytes as a file name give a list item or none.
#include "platform/exception.h"
#include "services/identity_numbers.h"
#include "upload/receipt_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kalbrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In memory where the system offers it: every run writes files, and a disk is slow.
    static QTemporaryDir dir(
        (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/kalbrin_fuzz_XXXXXX"));
    static const QString folder = dir.filePath(QStringLiteral("Report/"));
    static const QString work = dir.filePath(QStringLiteral("work/"));
    static const bool made = QDir().mkpath(folder) && QDir().mkpath(work);
    if (!made)
        std::abort();
    const QString item = QStringLiteral("04595252甲公司");
    {
        QFile out(folder + item + QStringLiteral(".rpt"));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        const QStringList fields = ReadReceiptFields(folder, item, work);
        if (fields.size() < ReceiptFieldCount || fields.first().size() != 8 || !IsValidBAN(fields.first()))
            std::abort();
    } catch (const Exception&) {
    }
    if (!QDir(work).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        std::abort();

    const QString listed = ReceiptListItem(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!listed.isEmpty() && !IsValidBAN(QStringView(listed).left(8)))
        std::abort();
    return 0;
}
