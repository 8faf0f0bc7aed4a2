#include "records/big_block.h"

#include <cstdlib>
#include <new>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kalbrin {

namespace {
constexpr size_t kMapped = size_t(2) << 20;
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

namespace {

BigBlock allocate(size_t size, [[maybe_unused]] bool faultIn)
{
#ifdef __linux__
    // No huge pages are asked for: the blocks are mapped afresh for every load, and on a busy
    // machine the kernel's compaction for them costs more than the page faults they spare.
    if (size >= kMapped) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t length = (size + page - 1) / page * page;
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | (faultIn ? MAP_POPULATE : 0), -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return BigBlock(static_cast<char*>(p), BigBlockFree{length});
    }
#endif
    void* p = std::malloc(size > 0 ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return BigBlock(static_cast<char*>(p));
}

} // namespace

BigBlock allocateBigBlock(size_t size)
{
    return allocate(size, false);
}

BigBlockSupply::~BigBlockSupply()
{
    clear();
}

BigBlock BigBlockSupply::take(size_t size)
{
    if (next_.valid() && size == size_)
        return next_.get();
    clear();
    return allocateBigBlock(size);
}

void BigBlockSupply::prepare(size_t size)
{
    if (size < kMapped || next_.valid())
        return;
    size_ = size;
    try {
        next_ = std::async(std::launch::async, [size] { return allocate(size, true); });
    } catch (const std::system_error&) {
        // No thread to be had: the block is made when it is taken.
    }
}

void BigBlockSupply::clear()
{
    if (next_.valid()) {
        try {
            next_.get();
        } catch (const std::bad_alloc&) {
            // The block that could not be made is not wanted now.
        }
    }
}

} // namespace kalbrin
