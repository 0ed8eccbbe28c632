#pragma once

// A CLAP host's own X11 window, the plug-in's window embedded in it, and the host's main loop,
// which runs the plug-in's timers.
#include "RawClapHost.h"
#include "../X11HostWindow.h"

#include <chrono>
#include <functional>
#include <thread>

namespace clapwindow
{
    using x11window::HostWindow;
    using x11window::xErrors;

    // Runs the host's timers (its main loop) until `done`, for ten seconds at most.
    inline bool runTimersUntil (rawclap::Plugin& plugin, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            plugin.runTimers();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }
}
