#pragma once

// Makes the calling thread find every mutex held by another thread when it only tries one
// (pthread_mutex_trylock, which a plug-in loaded into the test binds to as well): a lock that a
// test cannot reach inside a plug-in, such as JUCE's callback lock, held as a host's other
// threads would hold it. Where allocations cannot be counted (AllocationCounter), it is not
// available either.
namespace HeldLocks
{
    bool isAvailable() noexcept;
    // From now on the calling thread's tries fail (true), or succeed as usual again (false).
    void holdAllFromThisThread (bool shouldHold) noexcept;
}
