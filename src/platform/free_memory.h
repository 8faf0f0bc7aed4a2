#pragma once

namespace kalbrin {

// Hands the heap's free pages back to the system. glibc keeps freed blocks for the process, so
// after a large file was checked or shown its memory would stay taken until the program ends.
void ReturnFreeMemory();

// Blocks of 512 KiB and more come from the system on their own and go back to it when freed. Left
// alone, the C library raises that limit once such a block is freed, and the large buffers of a
// later run then stay behind in the heap of the thread that made them.
void MapLargeBlocks();

} // namespace kalbrin
