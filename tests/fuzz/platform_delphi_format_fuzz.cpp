// Fuzzes the Format-style pattern reader: any pattern gives a text or a kalbrin::Exception.
#include "platform/delphi_text.h"
#include "platform/exception.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString pattern = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        (void)kalbrin::DelphiFormat(pattern, {QStringLiteral("a"), qint64(-12), 2.5});
    } catch (const kalbrin::Exception&) {
    }
    return 0;
}
