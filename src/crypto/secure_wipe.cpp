/*
 * Overwrites memory with explicit_bzero, which the compiler may not drop as a dead store.
 */
#include "crypto/secure_wipe.h"

#include <string.h>

namespace kalbrin {

void SecureWipe(void* data, std::size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

void SecureWipe(QByteArray& bytes)
{
    // On a shared array data() would detach first, and only the fresh copy would be overwritten.
    if (!bytes.isEmpty() && bytes.isDetached())
        SecureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

} // namespace kalbrin
