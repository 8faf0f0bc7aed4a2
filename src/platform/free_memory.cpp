#include "platform/free_memory.h"

#include <condition_variable>
#include <cstdlib> // defines __GLIBC__ with the C library
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kalbrin {

void ReturnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void MapLargeBlocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 512 << 10);
#endif
}

namespace {

// The thread that frees, made when first wanted. It is never destroyed: it waits for work until
// the process ends, and the program waits for it to be idle before it does.
struct Freer {
    std::mutex mutex;
    std::condition_variable work, idle;
    std::deque<std::shared_ptr<void>> held;
    bool busy = false;
    bool threadless = false;
    const pid_t owner = ::getpid(); // a child made by fork has no such thread: it frees at once
    bool freesAtOnce() const { return threadless || ::getpid() != owner; }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return !held.empty(); });
            std::shared_ptr<void> next = std::move(held.front());
            held.pop_front();
            busy = true;
            lock.unlock();
            next.reset();
            lock.lock();
            if (held.empty()) {
                lock.unlock();
                ReturnFreeMemory();
                lock.lock();
                busy = !held.empty();
                if (!busy)
                    idle.notify_all();
            }
        }
    }
};

Freer& freer()
{
    static Freer* const f = [] {
        auto* made = new Freer;
        try {
            std::thread([made] { made->run(); }).detach();
            std::atexit(WaitForFreedMemory);
        } catch (const std::system_error&) {
            made->threadless = true; // no thread to be had: what is given is freed at once
        }
        return made;
    }();
    return *f;
}

} // namespace

void FreeHeldLater(std::shared_ptr<void> held)
{
    Freer& f = freer();
    if (f.freesAtOnce()) {
        held.reset();
        ReturnFreeMemory();
        return;
    }
    const std::lock_guard<std::mutex> lock(f.mutex);
    f.held.push_back(std::move(held));
    f.work.notify_one();
}

void WaitForFreedMemory()
{
    Freer& f = freer();
    if (f.freesAtOnce())
        return;
    std::unique_lock<std::mutex> lock(f.mutex);
    f.idle.wait(lock, [&f] { return f.held.empty() && !f.busy; });
}

} // namespace kalbrin
