/*
 * Overwrites buffers through explicit_bzero and switches core files off; the two Qt wipes go
 * through SecureWipe and leave the caller's object empty.
 */
#include "platform/secure_wipe.h"

#include <string.h>
#include <sys/resource.h>

namespace kalbrin {

void SecureWipe(void* data, std::size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

void WipeBytes(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        SecureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

void WipeText(QString& text)
{
    // size() counts 16-bit units, so it is scaled to bytes: six units wipe 12 bytes.
    if (!text.isEmpty() && text.isDetached())
        SecureWipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

bool DisableCoreDumps()
{
    const rlimit none{0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0;
}

} // namespace kalbrin
