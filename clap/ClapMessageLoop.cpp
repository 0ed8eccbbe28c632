#include "ClapMessageLoop.h"

#include <juce_events/juce_events.h>

#if defined (_WIN32)
// On Windows JUCE's messages go to a hidden window of its own on the thread that made its message
// manager, the host's main thread, whose own message loop delivers them, with every other window's:
// no timer is needed, and none is dispatched here, inside a call of the host's.
ClapMessageLoop::ClapMessageLoop (const clap_host_t* clapHost) : host (clapHost) {}

ClapMessageLoop::~ClapMessageLoop() = default;

bool ClapMessageLoop::isRunning() const noexcept { return true; }

void ClapMessageLoop::dispatchPendingMessages() {}
#else
// JUCE's own Linux message pump, which its plug-in wrappers run on a thread of theirs.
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

bool ClapMessageLoop::isRunning() const noexcept { return timer != CLAP_INVALID_ID; }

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
#endif
