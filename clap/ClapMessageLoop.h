#pragma once

#include <clap/host.h>
#include <clap/ext/timer-support.h>

// JUCE's messages (the editor's drawing and input, the processor's timers) dispatched on the
// host's main thread at each tick of a timer the host runs: the plug-in starts no thread of its own
// for them, and nothing of JUCE runs concurrently with the host's calls on that thread.
class ClapMessageLoop
{
public:
    // Without the host's timer-support nothing is dispatched on Linux: isRunning() tells. On
    // Windows the host's own message loop dispatches JUCE's messages.
    explicit ClapMessageLoop (const clap_host_t*);
    ~ClapMessageLoop();

    ClapMessageLoop (const ClapMessageLoop&) = delete;
    ClapMessageLoop& operator= (const ClapMessageLoop&) = delete;

    bool isRunning() const noexcept;
    bool isTimer (clap_id id) const noexcept { return isRunning() && id == timer; }
    void dispatchPendingMessages();

private:
    const clap_host_t* host;
    const clap_host_timer_support_t* timers = nullptr;
    clap_id timer = CLAP_INVALID_ID;
};
