#include "platform/parallel_ranges.h"
#include "platform/processors.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace kalbrin;

namespace {

// Pieces of a size that would take eight on eight processors.
int piecesNow()
{
    return RangePieces(qint64(1) << 30, 1 << 20);
}

// Under a mask of one or two processors, set in a thread of its own, the count is the mask's and
// the ranges are cut into no more pieces than that, however many processors the machine has.
TEST(UsableProcessors, FollowTheMaskOfTheThread)
{
    const std::vector<int> cpus = test::allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(UsableProcessors(), int(cpus.size()));
    for (size_t n : {size_t(1), size_t(2)}) {
        int usable = 0, pieces = 0;
        if (!test::runOnProcessors(n, [&] {
                usable = UsableProcessors();
                pieces = piecesNow();
            }))
            continue; // fewer processors than that to be had
        EXPECT_EQ(usable, int(n));
        EXPECT_EQ(pieces, int(n));
    }
    // The test's own thread kept its mask.
    EXPECT_EQ(UsableProcessors(), int(cpus.size()));
}

// A child process whose mask is narrowed, as taskset narrows a program's, counts the mask's one
// processor, and so do the threads it starts.
TEST(UsableProcessors, FollowTheMaskOfAChildProcess)
{
    const std::vector<int> cpus = test::allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[0], &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            ::_exit(2);
        int inThread = 0;
        std::thread([&] { inThread = UsableProcessors(); }).join();
        ::_exit(UsableProcessors() == 1 && inThread == 1 && piecesNow() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
