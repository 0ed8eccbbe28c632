#include "ClapMessageLoop.h"

#include <juce_events/juce_events.h>

// JUCE's own message pump (X11's events and JUCE's messages on Linux, where its plug-in wrappers run
// it on a thread of theirs; the thread's window messages on Windows).
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr uint32_t periodMs = 16;
    // Bounds one tick, so that a flood of messages cannot hold up the host's main thread.
    constexpr int maximumMessagesPerTick = 256;
}

ClapMessageLoop::ClapMessageLoop (const clap_host_t* clapHost) : host (clapHost)
{
    timers = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));
    if (timers == nullptr || timers->register_timer == nullptr || ! timers->register_timer (host, periodMs, &timer))
        timer = CLAP_INVALID_ID;
}

ClapMessageLoop::~ClapMessageLoop()
{
    if (isRunning() && timers->unregister_timer != nullptr)
        timers->unregister_timer (host, timer);
}

void ClapMessageLoop::dispatchPendingMessages()
{
    for (int i = 0; i < maximumMessagesPerTick && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
        ;
}
