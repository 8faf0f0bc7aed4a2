#include "platform/processors.h"

#include <sched.h>

#include <cerrno>
#include <thread>

namespace kalbrin {

int UsableProcessors()
{
    // The mask is as large as the kernel's; a machine of more processors than the default set
    // holds needs a larger one.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size_t(size));
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size_t(size));
        CPU_ZERO_S(bytes, set);
        const int rc = sched_getaffinity(0, bytes, set);
        const int error = errno;
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (rc == 0)
            return count > 0 ? count : 1;
        if (error != EINVAL)
            break;
    }
    // No mask to be had: the processors the system counts.
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? int(all) : 1;
}

} // namespace kalbrin
