#pragma once

// Large blocks for record and key storage. On Linux a block of 2 MiB or more is mapped from the
// system on its own and goes back to the system when it is freed: the heap would keep it for the
// life of the process.

#include <cstddef>
#include <future>
#include <memory>

namespace kalbrin {

struct BigBlockFree {
    size_t mapped = 0; // the length of a mapped block; 0 for one from the heap
    void operator()(void* p) const noexcept;
};
using BigBlock = std::unique_ptr<char[], BigBlockFree>;

// Storage of at least this many bytes that is no longer wanted goes back to the system from a
// thread of its own (FreeLater), so that the one that drops it does not wait.
constexpr size_t kFreeLaterBytes = size_t(16) << 20;

// Uninitialised storage of the given size; throws std::bad_alloc when there is none.
BigBlock allocateBigBlock(size_t size);

// Blocks of one size, each made ready by a thread of its own while the one before is filled: a
// mapped block's pages are faulted in there, so the owner does not wait for the system to hand
// them out page by page. A block not made ready is made when it is taken.
class BigBlockSupply {
public:
    BigBlockSupply() = default;
    ~BigBlockSupply();
    BigBlockSupply(const BigBlockSupply&) = delete;
    BigBlockSupply& operator=(const BigBlockSupply&) = delete;
    BigBlockSupply(BigBlockSupply&&) noexcept = default;
    BigBlockSupply& operator=(BigBlockSupply&& other) noexcept
    {
        clear();
        size_ = other.size_;
        next_ = std::move(other.next_);
        return *this;
    }

    // A block of the size: the one made ready when it has that size.
    BigBlock take(size_t size);
    // Starts making a block of the size ready, unless one is (a small one is made when taken).
    void prepare(size_t size);
    // Drops the block made ready, if any.
    void clear();

private:
    size_t size_ = 0;
    std::future<BigBlock> next_;
};

} // namespace kalbrin
