// The editor as a CLAP host on X11 shows it: embedded in the host's window at a fixed 800x400,
// drawn by JUCE's messages that the host's timers dispatch, telling the host what it changes, and
// gone again when destroyed.
#include "AllocationCounter.h"
#include "ClapHostWindow.h"

using clapwindow::HostWindow;
using clapwindow::runTimersUntil;
using clapwindow::xErrors;

TEST (ClapEditor, EmbedsAFixed800x400WindowDrawnOnTheHostsTimersThatTellsTheHostItsChanges)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no X display";
    rawclap::Plugin plugin (KELVO_CLAP_MODULE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_FALSE (plugin.host.timers.empty()) << "the plug-in registers a timer for its messages";
    const auto* gui = plugin.gui;
    const auto* p = plugin.plugin;

    EXPECT_TRUE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_X11, true)) << "floating";
    EXPECT_FALSE (gui->is_api_supported (p, CLAP_WINDOW_API_WAYLAND, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (p, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (gui->create (p, CLAP_WINDOW_API_X11, false));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (p, &width, &height));
        EXPECT_EQ (width, 800u);
        EXPECT_EQ (height, 400u);
        EXPECT_FALSE (gui->can_resize (p));
        EXPECT_FALSE (gui->set_size (p, 900, 500));
        EXPECT_EQ (host.colours(), 1u) << "nothing drawn before it is shown";

        clap_window_t window { CLAP_WINDOW_API_X11, {} };
        window.x11 = host.window;
        ASSERT_TRUE (gui->set_parent (p, &window));
        ASSERT_TRUE (gui->show (p));
        EXPECT_TRUE (runTimersUntil (plugin, [&] { return host.children (true) == 1 && host.colours() > 16; }))
            << host.children (true) << " windows shown, " << host.colours() << " colours";

        // A turn of the wheel over the Drive knob reaches the host as one gesture with its value,
        // when the host flushes as it was asked to.
        const auto drive = plugin.idOf ("Drive");
        const auto before = plugin.valueOf (drive);
        const auto requests = plugin.host.flushRequests.load();
        host.turnWheel (635, 200);
        EXPECT_TRUE (runTimersUntil (plugin, [&] { return plugin.host.flushRequests > requests; })) << "no flush asked for";
        plugin.flush();
        const auto after = plugin.valueOf (drive);
        EXPECT_GT (after, before);
        const std::vector<rawclap::Sent> gesture { { CLAP_EVENT_PARAM_GESTURE_BEGIN, drive, 0.0 },
                                                  { CLAP_EVENT_PARAM_VALUE, drive, after },
                                                  { CLAP_EVENT_PARAM_GESTURE_END, drive, 0.0 } };
        EXPECT_EQ (plugin.sent, gesture);
        plugin.flush();
        EXPECT_TRUE (plugin.sent.empty()) << "sent once";

        ASSERT_TRUE (gui->hide (p));
        EXPECT_TRUE (runTimersUntil (plugin, [&] { return host.children (true) == 0; })) << "hidden";
        EXPECT_EQ (host.children (false), 1) << "kept while hidden";
        gui->destroy (p);
        EXPECT_TRUE (runTimersUntil (plugin, [&] { return host.children (false) == 0; })) << "destroyed";
    }
    EXPECT_EQ (xErrors, 0);
}

namespace
{
    // The editor made and shown in the host's window.
    bool showEditor (rawclap::Plugin& plugin, HostWindow& host)
    {
        const auto* gui = plugin.gui;
        clap_window_t window { CLAP_WINDOW_API_X11, {} };
        window.x11 = host.window;
        return gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false) && gui->set_parent (plugin.plugin, &window)
            && gui->show (plugin.plugin)
            && runTimersUntil (plugin, [&] { return host.children (true) == 1 && host.colours() > 16; });
    }

    // The kinds of the events sent, a run of values as one: B(egin), V(alue), E(nd).
    std::string gestures (const std::vector<rawclap::Sent>& sent)
    {
        std::string kinds;
        for (const auto& e : sent)
        {
            const auto kind = e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 'B' : e.type == CLAP_EVENT_PARAM_GESTURE_END ? 'E' : 'V';
            if (kind != 'V' || kinds.empty() || kinds.back() != 'V')
                kinds += kind;
        }
        return kinds;
    }
}

// Each knob's value box shows its text, drawn in the typeface the plug-in carries: run also where
// the system offers no font JUCE can find (JUCE_FONT_PATH at an empty place), where the system's
// typeface would leave every box empty.
TEST (ClapEditor, ValueBoxesShowTheirTexts)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no X display";
    rawclap::Plugin plugin (KELVO_CLAP_MODULE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_TRUE (showEditor (plugin, host));
    // The boxes above the knobs, 80x20 at the top of each knob's bounds, centred.
    const struct { const char* knob; int x, y, width; } knobs[] = {
        { "Input", 79, 82, 174 }, { "Drive", 548, 82, 174 }, { "Texture", 121, 292, 80 }, { "Color", 241, 292, 80 },
        { "Oversample", 360, 292, 80 }, { "Mix", 480, 292, 80 }, { "Output", 599, 292, 80 },
    };
    const auto textPixels = [&host] (int x, int y)
    {
        int bright = 0;
        for (const auto pixel : host.pixels (x, y, 80, 20))
            bright += ((pixel >> 16) & 0xff) > 200 && ((pixel >> 8) & 0xff) > 200 && (pixel & 0xff) > 200;
        return bright;
    };
    for (const auto& k : knobs)
    {
        const auto x = k.x + (k.width - 80) / 2;
        EXPECT_TRUE (runTimersUntil (plugin, [&] { return textPixels (x, k.y) >= 5; }))
            << k.knob << "'s value box holds " << textPixels (x, k.y) << " pixels of white text";
    }
    plugin.gui->destroy (plugin.plugin);
}

// A host automating every parameter on its audio thread while the window is open, as a DAW plays
// a session: the plug-in only stores the values, and the editor follows them on its own timer.
// Counted from the first call on a fresh audio thread, where anything made on first use would
// show.
TEST (ClapEditor, WhileOpenTheAudioThreadNeitherAllocatesNorLocksNorWrites)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "this build cannot count";
    HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no X display";
    rawclap::Plugin plugin (KELVO_CLAP_MODULE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_TRUE (showEditor (plugin, host));

    const auto& p = plugin.parameters;
    std::atomic<bool> done { false };
    AllocationCounter::Counts total;
    std::thread audio ([&]
    {
        for (int block = 0; block < 380; ++block)
        {
            std::vector<rawclap::Change> changes;
            for (size_t i = 0; i < p.size(); ++i)
                changes.push_back ({ (uint32_t) (i * 30), p[i].id,
                                     p[i].min_value + (p[i].max_value - p[i].min_value) * ((block + (int) i) % 4) / 3.0 });
            plugin.process (changes);
            total += plugin.counts;
        }
        done = true;
    });
    const auto finished = runTimersUntil (plugin, [&] { return done.load(); });
    audio.join();
    EXPECT_TRUE (finished);
    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_EQ (total.writes, 0u);
    EXPECT_TRUE (plugin.outputIsFinite());
    plugin.gui->destroy (plugin.plugin);
}

// A knob released and grabbed again between two flushes: the host hears both gestures in their
// order, the second one still open until the knob is let go.
TEST (ClapEditor, GesturesReachTheHostInTheirOrder)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr) << "no X display";
    rawclap::Plugin plugin (KELVO_CLAP_MODULE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_TRUE (showEditor (plugin, host));
    plugin.flush();

    // Each gesture's begin, value and end asks the host for a flush.
    const auto requested = [&] (int n)
    {
        const auto before = plugin.host.flushRequests.load();
        return [&plugin, before, n] { return plugin.host.flushRequests >= before + n; };
    };
    const auto drive = plugin.idOf ("Drive");
    auto fiveRequests = requested (5);
    host.button (ButtonPress, 635, 170);
    host.drag (635, 140);
    host.button (ButtonRelease, 635, 140);
    host.button (ButtonPress, 635, 140);
    host.drag (635, 110);
    EXPECT_TRUE (runTimersUntil (plugin, fiveRequests)) << plugin.host.flushRequests;
    plugin.flush();
    EXPECT_EQ (gestures (plugin.sent), "BVEBV");
    ASSERT_FALSE (plugin.sent.empty());
    EXPECT_EQ (plugin.sent.back().value, plugin.valueOf (drive));
    EXPECT_GT (plugin.valueOf (drive), 0.0);

    auto oneRequest = requested (1);
    host.button (ButtonRelease, 635, 110);
    EXPECT_TRUE (runTimersUntil (plugin, oneRequest));
    plugin.flush();
    EXPECT_EQ (gestures (plugin.sent), "E");
    plugin.gui->destroy (plugin.plugin);
}

// Without the host's timers nothing would ever draw the editor: the plug-in says so at once.
TEST (ClapEditor, RefusedToAHostWithoutTimers)
{
    rawclap::Plugin plugin (KELVO_CLAP_MODULE, 48000.0, 256, true, false);
    ASSERT_TRUE (plugin.isLoaded());
    EXPECT_FALSE (plugin.gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false));
}
