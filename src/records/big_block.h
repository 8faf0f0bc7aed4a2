#pragma once

// Large blocks for record and key storage. On Linux they are aligned so the kernel can back them with
// huge pages, which spares a page fault per 4 KiB while a large file is loaded.

#include <cstddef>
#include <memory>

namespace kalbrin {

struct BigBlockFree {
    void operator()(void* p) const noexcept;
};
using BigBlock = std::unique_ptr<char[], BigBlockFree>;

// Uninitialised storage of the given size; throws std::bad_alloc when there is none.
BigBlock allocateBigBlock(size_t size);

} // namespace kalbrin
