#include "records/big_block.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kalbrin {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

void BigBlockFree::operator()(void* p) const noexcept
{
    std::free(p);
}

BigBlock allocateBigBlock(size_t size)
{
    void* p = nullptr;
    if (size >= kHugePage) {
        if (posix_memalign(&p, kHugePage, size) != 0)
            p = nullptr;
#ifdef __linux__
        if (p)
            madvise(p, size, MADV_HUGEPAGE);
#endif
    } else {
        p = std::malloc(size > 0 ? size : 1);
    }
    if (!p)
        throw std::bad_alloc();
    return BigBlock(static_cast<char*>(p));
}

} // namespace kalbrin
