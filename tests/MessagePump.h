#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// JUCE is built without modal loops for the plug-in and for the hosting library, so
// runDispatchLoopUntil does not exist; this is the call with which JUCE's own dispatch loop hands
// out one message.
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Hands out messages until `done` holds or the deadline passes; returns whether it holds.
inline bool pumpMessagesUntil (const std::function<bool()>& done, juce::uint32 timeoutMs = 2000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}
