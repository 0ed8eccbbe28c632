#pragma once

#include <cstddef>

// Counts heap allocations made by any thread of the test program while armed. It replaces the C
// allocator, which operator new and JUCE's HeapBlock both end in; sanitizer builds bring their own
// allocator, so there it is not available.
namespace AllocationCounter
{
    bool isAvailable() noexcept;
    void arm() noexcept;
    // Stops counting and returns the number of allocations since arm().
    std::size_t disarm() noexcept;
}
