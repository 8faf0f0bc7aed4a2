#pragma once

namespace kalbrin {

// Hands the heap's free pages back to the system. glibc keeps freed blocks for the process, so
// after a large file was checked or shown its memory would stay taken until the program ends.
void ReturnFreeMemory();

} // namespace kalbrin
