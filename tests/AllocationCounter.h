#pragma once

#include <cstddef>

// Counts what a real-time thread must not do, made by the thread that armed it, while armed: heap
// allocations, mutex locks and writes to files, pipes and sockets (how a message reaches another
// thread's queue). Other threads (JUCE's timer thread, the message thread) may do all of these
// meanwhile without being counted. It replaces the C allocator, which operator new and JUCE's
// HeapBlock both end in, and the C library's pthread_mutex_lock and write, which a plug-in loaded
// into the test binds to as well; sanitizer builds bring their own allocator, so there it is not
// available.
namespace AllocationCounter
{
    struct Counts
    {
        std::size_t allocations = 0, locks = 0, writes = 0;

        Counts& operator+= (const Counts& other) noexcept
        {
            allocations += other.allocations;
            locks += other.locks;
            writes += other.writes;
            return *this;
        }
    };

    bool isAvailable() noexcept;
    // Starts counting the calling thread's doings.
    void arm() noexcept;
    // Stops counting and returns the number of allocations since arm().
    std::size_t disarm() noexcept;
    // Stops counting and returns all that was counted since arm().
    Counts disarmAll() noexcept;
}
