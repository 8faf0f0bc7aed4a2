#pragma once

namespace kalbrin {

// How many processors the calling thread, and so the threads it starts, may run on: those of its
// affinity mask (which taskset, a container's cpuset or the parent process may have narrowed),
// never fewer than one. std::thread::hardware_concurrency() counts every processor of the machine
// whatever the mask, so a pool sized by it runs several threads to a processor and starves the
// rest of the program; every pool of the program is sized by this instead. Read anew on each
// call, so a mask changed while the program runs counts from the next pool on.
int UsableProcessors();

} // namespace kalbrin
