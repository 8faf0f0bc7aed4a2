// Fuzzes the definition check with arbitrary file content against the built-in definitions: any
// content gives a result code or a kalbrin::Exception, and a result other than 0 hands over a text.
#include "checks/definition_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto definitions = kalbrin::LoadFormatDefinition(QStringLiteral("QEL_DEF_114"));
    // In memory where the system offers it: the check takes a file name, and a disk is slow.
    static QTemporaryDir dir(
        (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/kalbrin_fuzz_XXXXXX"));
    if (!definitions || !dir.isValid())
        std::abort();
    const QString file = dir.filePath(QStringLiteral("12345675.A01"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The first input byte picks the filter and whether fields are checked.
    static const QString filters[] = {QStringLiteral("A01"), QString(), QStringLiteral("X00"), QStringLiteral("C00")};
    const int pick = size > 0 ? data[0] : 0;
    try {
        int calls = 0;
        const int result = kalbrin::CheckMediaFileFormat(file, definitions.get(), (pick & 4) == 0, filters[pick & 3],
                                                         [&](QObject*, const QString& msg) {
                                                             if (msg.isEmpty() || !msg.endsWith(QStringLiteral("\r\n")))
                                                                 std::abort();
                                                             ++calls;
                                                         });
        if (result != 0 && result != 1 && result != 2 && result != 3 && result != 5)
            std::abort();
        if ((result == 0) != (calls == 0))
            std::abort();
    } catch (const kalbrin::Exception&) {
    }
    return 0;
}
