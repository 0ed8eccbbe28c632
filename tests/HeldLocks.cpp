/*
 * Defines pthread_mutex_trylock in the test program itself, so that calls bound to it either
 * report EBUSY or go on to the next definition, found with dlsym, as a flag of the calling thread
 * says.
 */
#include "HeldLocks.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define KELVO_HOLD_LOCKS 1
#else
 #define KELVO_HOLD_LOCKS 0
#endif

namespace
{
    thread_local bool held = false;
}

bool HeldLocks::isAvailable() noexcept { return KELVO_HOLD_LOCKS != 0; }

void HeldLocks::holdAllFromThisThread (bool shouldHold) noexcept { held = shouldHold; }

#if KELVO_HOLD_LOCKS
extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    using TryLock = int (*) (pthread_mutex_t*);
    static std::atomic<TryLock> next { nullptr };
    // Relaxed order is enough: threads racing here look up and store the same pointer.
    auto tryLock = next.load (std::memory_order_relaxed);
    if (tryLock == nullptr)
    {
        tryLock = reinterpret_cast<TryLock> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
        next.store (tryLock, std::memory_order_relaxed);
    }
    return held ? EBUSY : tryLock (mutex);
}
#endif
