// The VST3's audio thread as a bare host drives it. The wrapper stores the values a host sends
// with the audio without telling any listener, and only tries JUCE's callback lock: a block
// allocates nothing, takes no lock that can wait and writes nowhere (a message posted to another
// thread's queue is a write), with the plug-in's window open or closed; the editor follows the
// values on its own timer.
#include "AllocationCounter.h"
#include "HeldLocks.h"
#include "RawVst3Host.h"
#include "Vst3HostFrame.h"
#include "../X11HostWindow.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace Steinberg;

namespace
{
    // Every parameter, the bypass among them, at one of four values, another in each block.
    std::vector<std::pair<Vst::ParamID, double>> allMoved (const rawvst3::Plugin& plugin, int block)
    {
        std::vector<std::pair<Vst::ParamID, double>> changes;
        for (size_t i = 0; i < plugin.parameters.size(); ++i)
            changes.emplace_back (plugin.parameters[i].id, (double) ((block + (int) i) % 4) / 3.0);
        return changes;
    }

    // The plug-in's view attached to the host's window through the host's frame, and drawn.
    IPlugView* openView (rawvst3::Plugin& plugin, x11window::HostWindow& host, rawvst3::HostFrame& frame)
    {
        auto* view = plugin.createView();
        if (view == nullptr)
            return nullptr;
        view->setFrame (&frame);
        if (view->attached (reinterpret_cast<void*> (host.window), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            ADD_FAILURE() << "the view refuses the host's window";
            view->release();
            return nullptr;
        }
        EXPECT_TRUE (frame.runUntil ([&] { return host.children (true) == 1 && host.colours() > 16; }))
            << host.children (true) << " windows shown, " << host.colours() << " colours";
        return view;
    }

    void closeView (IPlugView* view)
    {
        view->removed();
        view->setFrame (nullptr);
        view->release();
    }
}

// A host automating every parameter in every block, on an audio thread of its own, as a DAW plays
// a session, while its main loop serves the plug-in's window when it is open. Counted from the
// first block on a fresh audio thread, where anything made on first use would show.
TEST (AudioThread, NeitherAllocatesNorLocksNorWritesWithTheWindowOpenOrClosed)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "this build cannot count";

    for (const auto windowOpen : { false, true })
    {
        SCOPED_TRACE (windowOpen ? "window open" : "window closed");
        rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
        ASSERT_TRUE (plugin.isLoaded());
        rawvst3::HostFrame frame;
        std::unique_ptr<x11window::HostWindow> host;
        IPlugView* view = nullptr;
        if (windowOpen)
        {
            host = std::make_unique<x11window::HostWindow>();
            ASSERT_NE (host->display, nullptr) << "no X display";
            view = openView (plugin, *host, frame);
            ASSERT_NE (view, nullptr);
        }

        std::atomic<bool> done { false };
        AllocationCounter::Counts total;
        bool finite = true;
        std::thread audio ([&]
        {
            for (int block = 0; block < 380; ++block)
            {
                plugin.process (allMoved (plugin, block));
                total += plugin.counts;
                finite = finite && plugin.outputIsFinite();
            }
            done = true;
        });
        const auto finished = frame.runUntil ([&] { return done.load(); });
        audio.join();
        EXPECT_TRUE (finished);
        EXPECT_EQ (total.allocations, 0u);
        EXPECT_EQ (total.locks, 0u);
        EXPECT_EQ (total.writes, 0u);
        EXPECT_TRUE (finite);
        if (view != nullptr)
            closeView (view);
    }
}

// The editor learns a host's value that came with the audio, untold, from its own timer: the
// Drive knob is drawn anew.
TEST (AudioThread, TheOpenWindowFollowsTheValuesThatCameWithTheAudio)
{
    x11window::HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no X display";
    rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    rawvst3::HostFrame frame;
    auto* view = openView (plugin, host, frame);
    ASSERT_NE (view, nullptr);

    const auto drive = plugin.parameters[1].id;
    ASSERT_EQ (rawvst3::toAscii (plugin.parameters[1].title), "Drive");
    const auto knob = [&] { return host.pixels (548, 82, 174, 174); };
    const auto before = knob();
    plugin.process ({ { drive, 1.0 } });
    EXPECT_TRUE (frame.runUntil ([&] { return knob() != before; })) << "the Drive knob is drawn as it was";
    closeView (view);
}

// A block that finds JUCE's callback lock taken, as while another thread has processing
// suspended, is silence, and neither waits for the lock nor tells anything; the next block is
// processed.
TEST (AudioThread, ABlockThatFindsTheCallbackLockHeldIsSilenceWithoutWaiting)
{
    if (! HeldLocks::isAvailable())
        GTEST_SKIP() << "this build cannot hold the plug-in's locks";
    rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    const auto silent = [&]
    {
        for (const auto& channel : plugin.output)
            for (const auto sample : channel)
                if (sample != 0.0f)
                    return false;
        return true;
    };

    plugin.process (allMoved (plugin, 1));
    EXPECT_FALSE (silent());

    HeldLocks::holdAllFromThisThread (true);
    plugin.process (allMoved (plugin, 2));
    HeldLocks::holdAllFromThisThread (false);
    EXPECT_TRUE (silent());
    EXPECT_EQ (plugin.counts.locks, 0u);
    EXPECT_EQ (plugin.counts.allocations, 0u);
    EXPECT_EQ (plugin.counts.writes, 0u);

    plugin.process();
    EXPECT_FALSE (silent());
}
