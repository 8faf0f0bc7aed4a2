// Fuzzes the identity, date and text helpers: any input gives a result, or the documented
// exception for CompareVersion.
#include "services/identity_numbers.h"
#include "services/roc_dates.h"
#include "services/text_helpers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kalbrin;
    // One byte for the selector and at least one for the text.
    if (size < 2)
        return 0;
    const int selector = data[0];
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Only the first bar splits: "1|2|3" gives a = "1" and b = "2|3". Without a bar, b is empty.
    const qsizetype split = input.indexOf(u'|');
    const QString a = split < 0 ? input : input.left(split);
    const QString b = split < 0 ? QString() : input.mid(split + 1);

    (void)IsBadIdNo(a, selector & 1, qint64(selector % 12) - 2);
    (void)IsValidBAN(a);
    (void)IsValidRocYmd(a);
    (void)FormatRocDate(a, b);
    (void)IsStrongPassword(a);
    (void)StripChar(a, b.isEmpty() ? QChar(u'0') : b[0], selector % 8);
    (void)PadText(a, b, selector, selector & 2, selector & 4);
    (void)ReplaceEach(a, {b}, {a});
    (void)TextAfterLastDot(a);
    (void)UrlEscapeBase64(a);
    // Each throwing helper has its own try, so a refusal here does not skip the next call. Any
    // other exception type escapes and ends the run as a failure.
    try {
        (void)CompareVersion(a, b);
    } catch (const ListIndexError&) {
    }
    try {
        (void)ToFullWidthDigits(a);
    } catch (const ConversionError&) {
    }
    return 0;
}
