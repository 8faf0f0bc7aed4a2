#include "platform/free_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kalbrin;

namespace {

// Marks when it is destroyed; copies and moves share the mark and only the last one sets it.
struct Marked {
    explicit Marked(std::atomic<int>* mark) : mark(mark) {}
    Marked(Marked&& other) noexcept : mark(std::exchange(other.mark, nullptr)) {}
    Marked(const Marked&) = delete;
    ~Marked()
    {
        if (mark)
            mark->fetch_add(1);
    }
    std::atomic<int>* mark;
};

// What is given is freed in the background, each exactly once, and the wait ends only once all of
// it is.
TEST(FreeLater, TheWaitEndsOnceAllIsFreed)
{
    std::atomic<int> freed{0};
    for (int i = 0; i < 50; ++i)
        FreeLater(Marked(&freed));
    WaitForFreedMemory();
    EXPECT_EQ(freed.load(), 50);
}

// A child made by fork has no freeing thread: it frees at once and its wait does not hang.
TEST(FreeLater, AForkedChildFreesAtOnce)
{
    std::atomic<int> started{0};
    FreeLater(Marked(&started)); // the parent's thread is running
    WaitForFreedMemory();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);
        std::atomic<int> freed{0};
        FreeLater(Marked(&freed));
        WaitForFreedMemory();
        ::_exit(freed.load() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
