#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
#define HALVO_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVO_UNDER_TSAN 1
#endif
#endif

namespace
{
// Per thread, so that other threads' locks (the message thread's, a
// sanitizer's) are not counted.
thread_local int counting = 0;
thread_local std::size_t calls = 0;

[[maybe_unused]] void note()
{
    if (counting > 0)
        ++calls;
}
} // namespace

#ifndef HALVO_UNDER_TSAN

// The functions below interpose glibc's for the whole test binary, so JUCE,
// the standard library and every other library are counted alike. Each calls
// the next definition after this binary's, looked up at its first call.
namespace
{
template <typename Function>
Function next (std::atomic<Function>& cached, const char* name)
{
    auto f = cached.load (std::memory_order_relaxed);
    if (f == nullptr)
    {
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cached.store (f, std::memory_order_relaxed);
    }
    return f;
}

// Counts the call and passes it on with its arguments.
#define HALVO_COUNTED(result, name, parameters, arguments)                                                             \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        static std::atomic<result (*) parameters> real { nullptr };                                                    \
        note();                                                                                                        \
        return next (real, #name) arguments;                                                                           \
    }
} // namespace

HALVO_COUNTED (int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
HALVO_COUNTED (int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
HALVO_COUNTED (int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
HALVO_COUNTED (int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
HALVO_COUNTED (int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
HALVO_COUNTED (int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
HALVO_COUNTED (int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t), (c, m, t))
HALVO_COUNTED (int,
               pthread_cond_clockwait,
               (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const timespec* t),
               (c, m, k, t))
HALVO_COUNTED (int, sem_wait, (sem_t * s), (s))
HALVO_COUNTED (int, sem_timedwait, (sem_t * s, const timespec* t), (s, t))
HALVO_COUNTED (int, sem_clockwait, (sem_t * s, clockid_t k, const timespec* t), (s, k, t))

bool LockCounter::works()
{
    return true;
}

#else

bool LockCounter::works()
{
    return false;
}

#endif

LockCounter::LockCounter() : start (calls)
{
    ++counting;
}

LockCounter::~LockCounter()
{
    --counting;
}

std::size_t LockCounter::count() const
{
    return calls - start;
}
