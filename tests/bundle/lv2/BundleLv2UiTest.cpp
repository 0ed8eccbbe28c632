// The LV2's own window as a host embeds it (instance access, a parent window, idle calls): what
// changes in the plug-in reaches the host through the UI's write_function, since the plug-in never
// writes its input ports; only run() takes the ports' values, never port_event, which hosts send
// with every port's value as they make the UI, and later with values run() may have passed.
#include "AllocationCounter.h"
#include "EmbeddedLv2Ui.h"
#include "Lv2TestSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace lv2test;

TEST (BundleLv2Ui, ThePluginAndTheHostsPortsFollowEachOther)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    window.idle();
    EXPECT_TRUE (window.host.written.empty()) << "nothing has changed yet";

    // A state restored while the window is open (a preset the plug-in loads itself, say): every
    // changed value goes to its port, once.
    const auto moved = movedValues (*plugin);
    restoreValues (*plugin, moved);
    window.idle();
    std::map<uint32_t, float> expected;
    for (const auto& [symbol, value] : moved)
        expected[plugin->portIndex (symbol)] = value;
    EXPECT_EQ (window.host.written, expected);
    window.host.written.clear();
    window.idle();
    EXPECT_TRUE (window.host.written.empty()) << "nothing is written twice";

    // The host tells the UI of its ports, these still at their defaults, one moved, one no number:
    // no parameter moves, and nothing is written back.
    for (const auto& [symbol, value] : defaultValues (*plugin))
        window.portEvent (plugin->portIndex (symbol), value);
    window.portEvent (plugin->portIndex ("drive"), 18.0f);
    window.portEvent (plugin->portIndex ("mix"), std::numeric_limits<float>::quiet_NaN());
    window.idle();
    EXPECT_EQ (storedValues (*plugin), moved);
    EXPECT_TRUE (window.host.written.empty());

    // A port the host changes reaches the plug-in through run(), and is not written back.
    plugin->setControl ("texture", 70.0f);
    plugin->run();
    window.idle();
    auto held = moved;
    held["texture"] = 70.0f;
    EXPECT_EQ (storedValues (*plugin), held);
    EXPECT_TRUE (window.host.written.empty()) << "the host's own change is not written back";

    // The host's word on that port from before run() took the new value, told late: nothing moves.
    window.portEvent (plugin->portIndex ("texture"), 50.0f);
    window.idle();
    plugin->run();
    EXPECT_EQ (storedValues (*plugin), held);
}

// A knob let go and grabbed again between two of the host's idle calls: the host hears both
// gestures in their order, the second one held until the knob is let go.
TEST (BundleLv2Ui, GesturesReachTheHostInTheirOrder)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    window.idle();

    // The kinds heard for the drive port, a run of values as one.
    const auto drive = plugin->portIndex ("drive");
    const auto heard = [&]
    {
        std::string kinds;
        for (const auto& [kind, port] : window.host.events)
            if (port == drive && (kind != 'V' || kinds.empty() || kinds.back() != 'V'))
                kinds += kind;
        return kinds;
    };
    const auto idleUntilHeard = [&] (const std::string& expected)
    {
        window.idleUntil ([&] { return heard() == expected; });
        return heard();
    };

    window.mouse (ButtonPress, 635, 170);
    window.mouse (MotionNotify, 635, 140);
    window.mouse (ButtonRelease, 635, 140);
    window.mouse (ButtonPress, 635, 140);
    window.mouse (MotionNotify, 635, 110);
    EXPECT_EQ (idleUntilHeard ("BVEBV"), "BVEBV");
    EXPECT_GT (window.host.written[drive], 0.0f);
    window.mouse (ButtonRelease, 635, 110);
    EXPECT_EQ (idleUntilHeard ("BVEBVE"), "BVEBVE");
    EXPECT_EQ (storedValues (*plugin).at ("drive"), window.host.written[drive]);
}

// The host applies the editor's first value to its port late, in a cycle it runs just as the knob
// is grabbed again and turned further (its audio thread does not wait for the UI): what the host
// then hears is the editor's new value, not its own older one told back as the editor's.
TEST (BundleLv2Ui, AnOlderPortValueAppliedMeanwhileIsNotToldBackAsTheEditors)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    window.idle();
    const auto drive = plugin->portIndex ("drive");
    const auto ended = [&] (int gestures)
    {
        return std::count (window.host.events.begin(), window.host.events.end(), std::pair { 'E', drive }) == gestures;
    };

    window.mouse (ButtonPress, 635, 170);
    window.mouse (MotionNotify, 635, 140);
    window.mouse (ButtonRelease, 635, 140);
    ASSERT_TRUE (window.idleUntil ([&] { return ended (1); }));
    const auto first = window.host.written.at (drive);

    window.host.onTouch = [&] (uint32_t port, bool grabbed)
    {
        if (port == drive && grabbed)
        {
            plugin->setControl ("drive", first);
            plugin->run();
        }
    };
    window.mouse (ButtonPress, 635, 140);
    window.mouse (MotionNotify, 635, 110);
    window.mouse (ButtonRelease, 635, 110);
    ASSERT_TRUE (window.idleUntil ([&] { return ended (2); }));
    window.host.onTouch = nullptr;
    const auto second = window.host.written.at (drive);
    EXPECT_GT (second, first) << "the host heard its own older value back as the editor's";

    // The host applies that value too: the plug-in and the host agree on it.
    plugin->setControl ("drive", second);
    plugin->run();
    EXPECT_EQ (storedValues (*plugin).at ("drive"), second);
}

// A session or preset restored with its ports left at their defaults, then the window opened, as
// jalv and Ardour open it (every port's value sent to the new UI): the restored sound stays, sample
// for sample that of the same restore without a window.
TEST (BundleLv2Ui, OpeningTheWindowKeepsARestoredState)
{
    auto plugin = load(), unseen = load();
    ASSERT_TRUE (plugin != nullptr && unseen != nullptr);
    const auto moved = movedValues (*plugin);
    restoreValues (*plugin, moved);
    restoreValues (*unseen, moved);
    plugin->run();
    unseen->run();

    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    for (const auto& p : plugin->parameters())
        window.portEvent (plugin->portIndex (p.symbol), plugin->control (p.symbol));
    window.idle();

    for (int block = 0; block < 4; ++block)
    {
        plugin->run();
        unseen->run();
        ASSERT_EQ (plugin->output, unseen->output) << "block " << block;
    }
    EXPECT_EQ (storedValues (*plugin), moved);
}

// A state restored where no window saw it (before any window, after one closed, or just before one
// closed without an idle call), then the host sets a port, run() applies it, and a window opens,
// whose writes the host applies: the host's newer value stays, and the host's ports end holding
// what the plug-in holds, no restored value the host has since changed put back over its own.
TEST (BundleLv2Ui, AWindowOpenedTellsWhatThePluginHoldsNow)
{
    enum class Restore { none, beforeAnyWindow, afterAWindowClosed, asAWindowClosed };
    const std::pair<Restore, const char*> cases[] { { Restore::none, "no restore" },
                                                    { Restore::beforeAnyWindow, "restored before any window" },
                                                    { Restore::afterAWindowClosed, "restored after a window closed" },
                                                    { Restore::asAWindowClosed, "restored just before a window closed" } };
    for (const auto& [restore, name] : cases)
    {
        SCOPED_TRACE (name);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        auto held = restore == Restore::none ? defaultValues (*plugin) : movedValues (*plugin);
        if (restore == Restore::afterAWindowClosed || restore == Restore::asAWindowClosed)
        {
            EmbeddedUi earlier (*plugin);
            ASSERT_TRUE (earlier.isOpen());
            earlier.idle();
            if (restore == Restore::asAWindowClosed)
                restoreValues (*plugin, held);
        }
        if (restore == Restore::beforeAnyWindow || restore == Restore::afterAWindowClosed)
            restoreValues (*plugin, held);
        plugin->run();
        plugin->setControl ("texture", 70.0f);
        plugin->run();
        held["texture"] = 70.0f;

        EmbeddedUi window (*plugin);
        ASSERT_TRUE (window.isOpen());
        window.idle();
        for (const auto& p : plugin->parameters())
            if (const auto written = window.host.written.find (plugin->portIndex (p.symbol)); written != window.host.written.end())
                plugin->setControl (p.symbol, written->second);
        plugin->run();

        EXPECT_EQ (storedValues (*plugin), held);
        for (const auto& [symbol, value] : held)
            EXPECT_EQ (plugin->control (symbol), value) << symbol << ": the host's port and the plug-in differ";
    }
}

// A host automating every port on its audio thread while the window is open: run() only stores
// the values, and the editor follows them on its own timer. Counted from the first call on a fresh
// audio thread.
TEST (BundleLv2Ui, WhileOpenRunNeitherAllocatesNorLocksNorWrites)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "this build cannot count";
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    window.idle();

    const auto parameters = plugin->parameters();
    std::atomic<bool> done { false };
    AllocationCounter::Counts total;
    std::thread audio ([&]
    {
        for (int block = 0; block < 380; ++block)
        {
            for (size_t i = 0; i < parameters.size(); ++i)
            {
                const auto& p = parameters[i];
                plugin->setControl (p.symbol, p.minimum + (p.maximum - p.minimum) * (float) ((block + (int) i) % 4) / 3.0f);
            }
            AllocationCounter::arm();
            plugin->run();
            total += AllocationCounter::disarmAll();
        }
        done = true;
    });
    const auto finished = window.idleUntil ([&] { return done.load(); }, 20);
    audio.join();
    EXPECT_TRUE (finished);
    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_EQ (total.writes, 0u);
    EXPECT_TRUE (plugin->outputIsFinite());
}
