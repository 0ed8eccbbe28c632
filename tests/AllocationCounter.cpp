#include "AllocationCounter.h"

#include <cerrno>

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define KELVO_COUNT_ALLOCATIONS 1
#else
 #define KELVO_COUNT_ALLOCATIONS 0
#endif

namespace
{
    // Initial-exec thread-local storage of the program itself: reading it never allocates.
    thread_local bool armed = false;
    std::size_t count = 0;

    [[maybe_unused]] void noteAllocation() noexcept
    {
        if (armed)
            ++count;
    }
}

bool AllocationCounter::isAvailable() noexcept { return KELVO_COUNT_ALLOCATIONS != 0; }

void AllocationCounter::arm() noexcept
{
    count = 0;
    armed = true;
}

std::size_t AllocationCounter::disarm() noexcept
{
    armed = false;
    return count;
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

    void* malloc (std::size_t size) noexcept { noteAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) noexcept { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, std::size_t size) noexcept { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (std::size_t alignment, std::size_t size) noexcept { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept { noteAllocation(); return __libc_memalign (alignment, size); }
    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
    void free (void* p) noexcept { __libc_free (p); }
}
#endif
