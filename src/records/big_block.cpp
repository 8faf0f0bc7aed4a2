#include "records/big_block.h"

#include <cstdint>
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
#ifdef __linux__
    if (mapped) {
        munmap(p, mapped);
        return;
    }
#endif
    std::free(p);
}

BigBlock allocateBigBlock(size_t size)
{
#ifdef __linux__
    if (size >= kHugePage) {
        const size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
        void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        // Keep the aligned part of the mapping and give back what lies before and after it.
        const auto base = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t start = (base + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        const uintptr_t end = base + length + kHugePage;
        if (start > base)
            munmap(raw, start - base);
        if (end > start + length)
            munmap(reinterpret_cast<void*>(start + length), end - (start + length));
        madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
        return BigBlock(reinterpret_cast<char*>(start), BigBlockFree{length});
    }
#endif
    void* p = std::malloc(size > 0 ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return BigBlock(static_cast<char*>(p));
}

} // namespace kalbrin
