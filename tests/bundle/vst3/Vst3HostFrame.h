#pragma once

// The host's side of a plug-in's view on Linux: the frame the view sits in, which also offers
// the host's run loop (VST3 plug-ins find it there), and the host's main loop, which serves the
// file descriptors the plug-in registers on the thread that turns it.
#include "RawVst3Host.h"

#include <pluginterfaces/gui/iplugview.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace rawvst3
{
    class HostFrame : public IPlugFrame, public Linux::IRunLoop
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            if (sameIid (queried, IPlugFrame_iid) || sameIid (queried, FUnknown_iid))
                *obj = static_cast<IPlugFrame*> (this);
            else if (sameIid (queried, Linux::IRunLoop_iid))
                *obj = static_cast<Linux::IRunLoop*> (this);
            else
                *obj = nullptr;
            return *obj != nullptr ? kResultOk : kNoInterface;
        }
        // The frame lives as long as the test holds it.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        // The host's window keeps its size.
        tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultFalse; }

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            if (handler == nullptr)
                return kInvalidArgument;
            handlers.emplace_back (handler, fd);
            return kResultTrue;
        }
        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; }),
                            handlers.end());
            return kResultTrue;
        }
        // JUCE's plug-ins run their timers through their message queue's descriptor.
        tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kNotImplemented; }
        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kNotImplemented; }

        // Turns the host's main loop until `done`, for ten seconds at most: every descriptor that
        // has something to read is handed to its handler.
        bool runUntil (const std::function<bool()>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
            while (! done())
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                // A handler may register or unregister others while it runs.
                const auto serving = handlers;
                std::vector<pollfd> fds;
                for (const auto& h : serving)
                    fds.push_back ({ h.second, POLLIN, 0 });
                if (poll (fds.data(), (nfds_t) fds.size(), 5) <= 0)
                    continue;
                for (size_t i = 0; i < fds.size(); ++i)
                    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (serving[i]))
                        serving[i].first->onFDIsSet (serving[i].second);
            }
            return true;
        }

    private:
        using Handler = std::pair<Linux::IEventHandler*, Linux::FileDescriptor>;

        bool isRegistered (const Handler& h) const { return std::find (handlers.begin(), handlers.end(), h) != handlers.end(); }

        std::vector<Handler> handlers;
    };
}
