/*
 * Puts counting versions of the allocator, pthread_mutex_lock and write in front of the C
 * library's own. Each passes through note(), which counts only on a thread whose `armed` flag is
 * set, and then does the real work. arm() and disarm() or disarmAll() must be called on the same
 * thread, around the code under test.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define KELVO_COUNT_ALLOCATIONS 1
 #include <dlfcn.h>
 #include <pthread.h>
 #include <sys/types.h>
#else
 #define KELVO_COUNT_ALLOCATIONS 0
#endif

namespace
{
    // Initial-exec thread-local storage of the program itself: reading it never allocates.
    thread_local bool armed = false;
    // One set for the whole process, without a lock: only one thread may be armed at a time.
    AllocationCounter::Counts counts;

    // Takes the member to raise. Without the replacements below nothing calls it, hence
    // maybe_unused.
    [[maybe_unused]] void note (std::size_t AllocationCounter::Counts::*what) noexcept
    {
        if (armed)
            ++(counts.*what);
    }
}

// Where this is false the counts stay zero whatever the code does, so a test must ask before it
// trusts a zero.
bool AllocationCounter::isAvailable() noexcept { return KELVO_COUNT_ALLOCATIONS != 0; }

void AllocationCounter::arm() noexcept
{
    // Cleared before the flag goes up, so nothing from an earlier run is left in.
    counts = {};
    armed = true;
}

std::size_t AllocationCounter::disarm() noexcept
{
    return disarmAll().allocations;
}

AllocationCounter::Counts AllocationCounter::disarmAll() noexcept
{
    armed = false;
    return counts;
}

#if KELVO_COUNT_ALLOCATIONS
// glibc lets a program replace its allocator; these forward to glibc's own implementation.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size) noexcept { note (&AllocationCounter::Counts::allocations); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) noexcept { note (&AllocationCounter::Counts::allocations); return __libc_calloc (n, size); }
    // Counts one allocation per call, whether or not the block moves.
    void* realloc (void* p, std::size_t size) noexcept { note (&AllocationCounter::Counts::allocations); return __libc_realloc (p, size); }
    void* memalign (std::size_t alignment, std::size_t size) noexcept { note (&AllocationCounter::Counts::allocations); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept { note (&AllocationCounter::Counts::allocations); return __libc_memalign (alignment, size); }
    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        note (&AllocationCounter::Counts::allocations);
        *result = __libc_memalign (alignment, size);
        // Reports failure by its return value, unlike the functions above, which return null.
        return *result != nullptr ? 0 : ENOMEM;
    }
    void free (void* p) noexcept { __libc_free (p); }

    // The C library's own write under its other name.
    ssize_t __write (int, const void*, std::size_t);

    // The C library's own lock, looked up at the first call (glibc's lookup takes no lock through
    // this symbol).
    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        using Lock = int (*) (pthread_mutex_t*);
        // Threads that race through the first call find the same address and store it twice, so
        // relaxed order is enough.
        static std::atomic<Lock> next { nullptr };
        auto lock = next.load (std::memory_order_relaxed);
        if (lock == nullptr)
        {
            // RTLD_NEXT looks past this definition; a plain lookup could find this function again
            // and recurse without end.
            lock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
            next.store (lock, std::memory_order_relaxed);
        }
        // Counted before the wait, so a lock nobody else holds counts as well.
        note (&AllocationCounter::Counts::locks);
        return lock (mutex);
    }

    ssize_t write (int fd, const void* buffer, std::size_t size) { note (&AllocationCounter::Counts::writes); return __write (fd, buffer, size); }
}
#endif
