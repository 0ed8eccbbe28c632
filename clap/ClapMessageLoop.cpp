#include "ClapMessageLoop.h"

#include "JuceMessages.h"

#if defined (_WIN32)
// On Windows JUCE's messages go to a hidden window of its own on the thread that made its message
// manager, the host's main thread, whose own message loop delivers them, with every other window's:
// no timer is needed, and none is dispatched here, inside a call of the host's.
ClapMessageLoop::ClapMessageLoop (const clap_host_t* clapHost) : host (clapHost) {}

ClapMessageLoop::~ClapMessageLoop() = default;

bool ClapMessageLoop::isRunning() const noexcept { return true; }

#else
namespace
{
    constexpr uint32_t periodMs = 16;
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

#endif

void ClapMessageLoop::dispatchPendingMessages()
{
    jucemessages::dispatchPending();
}
