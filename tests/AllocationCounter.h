#pragma once

#include <cstddef>

// Counts heap allocations made by the thread that armed it, while armed: other threads (JUCE's
// timer thread, for one) may allocate meanwhile without being counted. It replaces the C
// allocator, which operator new and JUCE's HeapBlock both end in; sanitizer builds bring their own
// allocator, so there it is not available.
namespace AllocationCounter
{
    bool isAvailable() noexcept;
    // Starts counting the calling thread's allocations.
    void arm() noexcept;
    // Stops counting and returns the number of allocations since arm().
    std::size_t disarm() noexcept;
}
