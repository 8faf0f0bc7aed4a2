#include "platform/parallel_ranges.h"
#include "platform/processors.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace kalbrin;

namespace {

// The processors the test may run on, in order.
std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Narrows the calling thread to the first n of the allowed processors.
bool narrowTo(const std::vector<int>& cpus, size_t n)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < n; ++i)
        CPU_SET(cpus[i], &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

struct Sizes {
    int usable = 0;
    int pieces = 0; // RangePieces of a size that would take eight pieces on eight processors
};

Sizes sizesNow()
{
    return {UsableProcessors(), RangePieces(qint64(1) << 30, 1 << 20)};
}

// Under a mask of one or two processors, set in a thread of its own, the count is the mask's and
// the ranges are cut into no more pieces than that, however many processors the machine has.
TEST(UsableProcessors, FollowTheMaskOfTheThread)
{
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(UsableProcessors(), int(cpus.size()));
    for (size_t n : {size_t(1), size_t(2)}) {
        if (n > cpus.size())
            continue;
        Sizes seen;
        bool narrowed = false;
        std::thread([&] {
            narrowed = narrowTo(cpus, n);
            seen = sizesNow();
        }).join();
        ASSERT_TRUE(narrowed);
        EXPECT_EQ(seen.usable, int(n));
        EXPECT_EQ(seen.pieces, int(n));
    }
    // The test's own thread kept its mask.
    EXPECT_EQ(UsableProcessors(), int(cpus.size()));
}

// A child process whose mask is narrowed, as taskset narrows a program's, counts the mask's one
// processor, and so do the threads it starts.
TEST(UsableProcessors, FollowTheMaskOfAChildProcess)
{
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        if (!narrowTo(cpus, 1))
            ::_exit(2);
        int inThread = 0;
        std::thread([&] { inThread = UsableProcessors(); }).join();
        ::_exit(UsableProcessors() == 1 && inThread == 1 && RangePieces(qint64(1) << 30, 1 << 20) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
