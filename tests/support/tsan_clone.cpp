// Built into the test programs of the tsan preset only.
//
// The thread checker's runtime of this compiler treats every clone() as a fork: it resets its own
// state in the child. QProcess starts its children with clone(CLONE_VM | CLONE_VFORK), where the
// child shares the parent's memory until it execs, so that reset lands in the parent and the
// runtime stops on a failed internal check at the next test that starts a helper program (the
// loopback servers, the fixture generators). Such a clone runs only the toolkit's uninstrumented
// code up to exec while the parent waits, as a vfork would: it goes to the C library's clone
// unseen, and every other clone still goes through the runtime.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, int* parentTid, void* tls,
                                   pid_t* childTid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list more;
    va_start(more, arg);
    int* parentTid = va_arg(more, int*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    if (!(flags & CLONE_VM))
        return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto libcClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
#endif
