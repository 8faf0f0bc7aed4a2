#pragma once

// Large blocks for record and key storage. On Linux a block of 2 MiB or more is mapped from the
// system on its own and goes back to the system when it is freed: the heap would keep it for the
// life of the process.

#include <cstddef>
#include <memory>

namespace kalbrin {

struct BigBlockFree {
    size_t mapped = 0; // the length of a mapped block; 0 for one from the heap
    void operator()(void* p) const noexcept;
};
using BigBlock = std::unique_ptr<char[], BigBlockFree>;

// Uninitialised storage of the given size; throws std::bad_alloc when there is none.
BigBlock allocateBigBlock(size_t size);

} // namespace kalbrin
