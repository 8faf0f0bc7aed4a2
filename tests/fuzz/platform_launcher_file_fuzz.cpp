// The launcher's reading of its launcher file (TAX.xml) over arbitrary bytes: the program the file
// names, or the reader's error, never a crash; a file that reads names a folder and a program.
#include "platform/exception.h"
#include "platform/launcher_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const kalbrin::LauncherTarget target =
            kalbrin::ReadLauncherTarget(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        if (target.folder.isEmpty() || target.name.isEmpty())
            std::abort();
    } catch (const kalbrin::Exception&) {
    }
    return 0;
}
