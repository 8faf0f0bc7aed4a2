#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace kalbrin {

// Hands the heap's free pages back to the system. glibc keeps freed blocks for the process, so
// after a large file was checked or shown its memory would stay taken until the program ends.
void ReturnFreeMemory();

// Blocks of 512 KiB and more come from the system on their own and go back to it when freed. Left
// alone, the C library raises that limit once such a block is freed, and the large buffers of a
// later run then stay behind in the heap of the thread that made them.
void MapLargeBlocks();

// Frees what is given in a thread of its own, then hands the heap's free pages back to the system
// (ReturnFreeMemory), while the caller goes on: giving a few hundred megabytes back takes the
// system tens of milliseconds. What is given must own its memory alone.
void FreeHeldLater(std::shared_ptr<void> held);
template <class T> void FreeLater(T&& what)
{
    FreeHeldLater(std::make_shared<std::decay_t<T>>(std::forward<T>(what)));
}
// Waits until everything given to FreeLater is freed; also done before the program ends.
void WaitForFreedMemory();

} // namespace kalbrin
