// The LV2 bundle through its state interface, its preset, its latency and activation, as an LV2
// host drives it. Its state is the processor's own saved state, as text in JUCE's base-64 form. Built
// with AddressSanitizer, the fuzz test also proves that nothing reads outside what the host hands
// over.
#include "AllocationCounter.h"
#include "EmbeddedLv2Ui.h"
#include "Lv2TestSupport.h"
#include "StateMutator.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;

using namespace lv2test;

namespace
{
    // Runs blocks until the latency port reads what is expected: the plug-in reports a new latency
    // from its message thread, so this polls until a deadline and says what it last read.
    template <typename Expected>
    ::testing::AssertionResult latencyBecomes (rawlv2::Plugin& plugin, Expected isExpected, const std::string& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;)
        {
            plugin.run();
            if (isExpected (plugin.latency))
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "the latency port still reads " << plugin.latency << " after 20 s, not "
                                                     << expected;
            std::this_thread::sleep_for (1ms);
        }
    }

    ::testing::AssertionResult latencyBecomes (rawlv2::Plugin& plugin, float expected)
    {
        return latencyBecomes (plugin, [&] (float latency) { return latency == expected; }, std::to_string (expected));
    }
}

TEST (BundleLv2, SavedSettingsSurviveARestoreIntoAnotherInstance)
{
    auto source = load();
    auto target = load();
    ASSERT_TRUE (source != nullptr && target != nullptr);

    const auto defaults = source->store();
    ASSERT_EQ (defaults.type, source->map (LV2_ATOM__String));
    ASSERT_EQ (encode (decode (textOf (defaults))), textOf (defaults));

    const auto moved = movedValues (*source);
    restoreValues (*source, moved);
    const auto saved = source->store();
    EXPECT_NE (textOf (saved), textOf (defaults));

    ASSERT_EQ (target->restore (saved), LV2_STATE_SUCCESS);
    EXPECT_EQ (target->store().value, saved.value);
    EXPECT_EQ (storedValues (*target), moved);

    // The values reach the sound, though the ports stayed at their defaults.
    for (int block = 0; block < 8; ++block)
    {
        source->run();
        target->run();
        ASSERT_EQ (source->output, target->output) << "block " << block;
    }
}

// A state that lilv saved from an earlier build of the plug-in, with every control moved
// (saved-state.lv2: the port values and the plug-in's own state, as a host's session or a user's
// preset holds them), reopens with those values in the ports and in the plug-in, and sounds as the
// same values set through the ports do. The plug-in's own state alone (the port values taken out
// of a copy) gives the same: hosts that restore no ports depend on it.
TEST (BundleLv2, AStateSavedByAnEarlierBuildReopens)
{
    const Values saved { { "input", 3.5f }, { "drive", 12.25f }, { "texture", 80.0f }, { "color", 2.0f },
                         { "oversample", 3.0f }, { "mix", 70.0f }, { "output", -4.5f } };
    const std::filesystem::path fixture (KELVO_LV2_SAVED_STATE);
    const auto withoutPorts = std::filesystem::temp_directory_path() / ("kelvo-saved-state-" + std::to_string (::getpid()));
    std::filesystem::create_directories (withoutPorts);
    std::filesystem::copy_file (fixture / "manifest.ttl", withoutPorts / "manifest.ttl", std::filesystem::copy_options::overwrite_existing);
    {
        std::ifstream in (fixture / "state.ttl");
        const std::string text ((std::istreambuf_iterator<char> (in)), {});
        const auto ports = text.find ("\tlv2:port ["), state = text.find ("\tstate:state [");
        ASSERT_TRUE (ports != std::string::npos && state > ports) << "the fixture's port values";
        std::ofstream (withoutPorts / "state.ttl") << text.substr (0, ports) << text.substr (state);
    }

    for (const auto& folder : { fixture, withoutPorts })
    {
        SCOPED_TRACE (folder.string());
        auto reopened = load();
        auto setByPorts = load();
        ASSERT_TRUE (reopened != nullptr && setByPorts != nullptr);
        ASSERT_TRUE (reopened->loadState ((folder / "state.ttl").string()));
        EXPECT_EQ (storedValues (*reopened), saved);
        for (const auto& [symbol, value] : saved)
        {
            if (folder == fixture)
            {
                EXPECT_EQ (reopened->control (symbol), value) << symbol << "'s port";
            }
            setByPorts->setControl (symbol, value);
        }
        for (int block = 0; block < 16; ++block)
        {
            reopened->run();
            setByPorts->run();
            ASSERT_EQ (reopened->output, setByPorts->output) << "block " << block;
        }
    }
    std::filesystem::remove_all (withoutPorts);
}

// A saved text that does not decode is refused with an error the host can report, and the
// plug-in keeps what it had.
TEST (BundleLv2, RefusesATextThatDoesNotDecode)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    restoreValues (*plugin, movedValues (*plugin));
    const auto kept = plugin->store();
    const auto text = textOf (kept);
    const auto body = text.substr (text.find ('.'));

    // A byte count beyond what the characters carry, a negative one, no count at all.
    for (const auto& bad : { "99999999999999" + body, std::to_string (body.size()) + body, "-1" + body,
                             text.substr (0, text.find ('.')) })
    {
        EXPECT_NE (plugin->restore (textProperty (*plugin, kept.key, bad)), LV2_STATE_SUCCESS) << bad;
        EXPECT_EQ (plugin->store().value, kept.value) << bad;
    }
}

// The bundle's "Default" preset, loaded as hosts load presets (lilv's state API), takes the
// plug-in back to a fresh instance: values, the ports the host shows, latency and sound.
TEST (BundleLv2, DefaultPresetResetsEverything)
{
    auto plugin = load();
    auto fresh = load();
    ASSERT_TRUE (plugin != nullptr && fresh != nullptr);
    const auto presets = plugin->presets();
    ASSERT_EQ (presets.count ("Default"), 1u);

    const auto moved = movedValues (*plugin);
    setControls (*plugin, moved);
    ASSERT_TRUE (latencyBecomes (*plugin, [] (float latency) { return latency > 0; }, "more than 0 when oversampled"));
    ASSERT_EQ (storedValues (*plugin), moved);

    ASSERT_TRUE (plugin->loadPreset (presets.at ("Default")));
    EXPECT_TRUE (latencyBecomes (*plugin, 0.0f));
    const auto defaults = defaultValues (*plugin);
    EXPECT_EQ (storedValues (*plugin), defaults);
    for (const auto& [symbol, value] : defaults)
        EXPECT_EQ (plugin->control (symbol), value) << symbol << ": the preset sets the port";

    // What the moved settings left in filters and delay lines dies away in silence; from then on
    // the same input gives the same samples.
    for (auto* instance : { plugin.get(), fresh.get() })
    {
        instance->level = 0.0f;
        for (int block = 0; block < 400; ++block)
            instance->run();
        instance->level = 0.25f;
        instance->phase = 0;
    }
    for (int block = 0; block < 20; ++block)
    {
        plugin->run();
        fresh->run();
        ASSERT_EQ (plugin->output, fresh->output) << "block " << block;
    }
}

// At every oversampling choice the latency port reads the oversampler's delay (0 at "OFF"), and
// the host's bypass (the "enabled" port off) passes the input delayed by exactly that latency, so
// that the host's compensation holds either way.
TEST (BundleLv2, LatencyPortAndHostBypassAtEveryFactor)
{
    const float latencies[] = { 0.0f, 4.0f, 6.0f, 6.0f, 6.0f };
    for (int choice = 0; choice < 5; ++choice)
    {
        SCOPED_TRACE ("oversampling choice " + std::to_string (choice));
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->setControl ("oversample", (float) choice);
        ASSERT_TRUE (latencyBecomes (*plugin, latencies[choice]));
        const auto latency = (size_t) plugin->latency;

        plugin->setControl ("enabled", 0.0f);
        plugin->run();
        for (int block = 0; block < 3; ++block)
        {
            const auto previousInput = plugin->input;
            plugin->run();
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < rawlv2::Plugin::blockSize; ++i)
                    ASSERT_EQ (plugin->output[c][i], i >= latency ? plugin->input[c][i - latency]
                                                                  : previousInput[c][rawlv2::Plugin::blockSize - latency + i])
                        << "channel " << c << ", sample " << i << " of block " << block;
        }
    }
}

// The latency port tells, in each run(), the latency of the audio that run() wrote, with no message
// thread involved: blocks run back to back (an offline render's pace) after the host changes the
// Oversample port, from every factor to every other, read the new latency from the first block on,
// and the host's bypass delays the audio by that latency from the same block.
TEST (BundleLv2, TheLatencyPortTellsTheLatencyOfEachBlocksAudio)
{
    const float latencies[] = { 0.0f, 4.0f, 6.0f, 6.0f, 6.0f };
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to)
        {
            if (to == from)
                continue;
            SCOPED_TRACE ("oversampling choice " + std::to_string (from) + ", then " + std::to_string (to));
            auto plugin = load();
            ASSERT_NE (plugin, nullptr);
            plugin->setControl ("oversample", (float) from);
            plugin->setControl ("enabled", 0.0f);
            for (int block = 0; block < 4; ++block)
                plugin->run();
            ASSERT_EQ (plugin->latency, latencies[from]);

            plugin->setControl ("oversample", (float) to);
            const auto latency = (size_t) latencies[to];
            for (int block = 0; block < 40; ++block)
            {
                const auto previousInput = plugin->input;
                plugin->run();
                ASSERT_EQ (plugin->latency, latencies[to]) << "block " << block << " after the change";
                for (size_t c = 0; c < 2; ++c)
                    for (size_t i = 0; i < rawlv2::Plugin::blockSize; ++i)
                        ASSERT_EQ (plugin->output[c][i], i >= latency ? plugin->input[c][i - latency]
                                                                      : previousInput[c][rawlv2::Plugin::blockSize - latency + i])
                            << "channel " << c << ", sample " << i << " of block " << block << " after the change";
            }
        }
}

// LV2 asks activate() to reset the plug-in's history: after a deactivation, the next blocks are
// what a fresh instance gives for the same input, whatever colour filters, oversamplers and the
// bypass delay line held, and nothing is allocated on the way.
TEST (BundleLv2, ActivationStartsAfresh)
{
    const struct { float color, oversample; bool enabled; } cases[] = {
        { 1.0f, 0.0f, true }, // the colour filters alone
        { 0.0f, 3.0f, true }, // the oversampler alone
        { 3.0f, 4.0f, true }, // both
        { 2.0f, 2.0f, false }, // the host's bypass: the delay line
    };
    for (const auto& c : cases)
    {
        const auto where = "colour " + std::to_string (c.color) + ", oversample " + std::to_string (c.oversample)
                         + (c.enabled ? "" : ", bypassed");
        auto used = load();
        auto fresh = load();
        ASSERT_TRUE (used != nullptr && fresh != nullptr);
        // Settings restored, then activated, as a host opens a session.
        for (auto* instance : { used.get(), fresh.get() })
        {
            restoreValues (*instance, { { "color", c.color }, { "drive", 12.0f }, { "oversample", c.oversample } });
            instance->setControl ("enabled", c.enabled ? 1.0f : 0.0f);
            instance->reactivate();
        }

        // Ardour activates on its audio thread: with nothing changed, that allocates nothing.
        used->level = 1.0f;
        for (int block = 0; block < 4; ++block)
            used->run();
        AllocationCounter::arm();
        used->reactivate();
        const auto allocations = AllocationCounter::disarm();
        if (AllocationCounter::isAvailable())
        {
            EXPECT_EQ (allocations, 0u) << where;
        }

        used->level = fresh->level = 0.25f;
        used->phase = fresh->phase = 1000;
        for (int block = 0; block < 3; ++block)
        {
            used->run();
            fresh->run();
            ASSERT_EQ (used->output, fresh->output) << where << ", block " << block;
        }
    }
}

// Damaged states as an LV2 host opening a damaged session hands them over, with the plug-in's
// window open: the processor's state damaged before encoding, or its text damaged after
// (KELVO_FUZZ_STATES and KELVO_FUZZ_SEED set the run).
TEST (BundleLv2, NoDamagedStateHurtsTheHostOrTheAudio)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    const auto parameters = plugin->parameters();
    ASSERT_FALSE (parameters.empty());
    const auto good = plugin->store();
    const auto original = decode (textOf (good));
    const auto count = fuzzStateCount();
    const auto seed = fuzzSeed();

    StateMutator mutator (seed, 0);
    std::mt19937 random (seed);
    const auto below = [&] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (random); };
    const char* const edges[] = { "", "0", "-1", "1", "4294967295", "4294967296", "2147483647", "99999999999999", "+5", " 3" };
    const auto start = std::chrono::steady_clock::now();

    for (long i = 0; i < count; ++i)
    {
        auto property = textProperty (*plugin, good.key, encode (mutator.mutate (original)));
        switch (i % 4)
        {
            case 1: // the text damaged: characters changed, cut, or its byte count set to an edge
            {
                auto text = textOf (good);
                if (below (2) == 0)
                    text = edges[below (std::size (edges))] + text.substr (text.find ('.'));
                for (auto n = below (4); n > 0; --n)
                    text[below (text.size())] = (char) below (256);
                text.resize (below (text.size() + 1));
                property = textProperty (*plugin, good.key, text);
                break;
            }
            case 2: // no terminating zero, or another type
                property.value.pop_back();
                if (below (2) == 0)
                    property.type = plugin->map (below (2) == 0 ? LV2_ATOM__Chunk : LV2_ATOM__Int);
                break;
            default:
                break;
        }

        // Whatever the restore made of it, the audio stays finite and every parameter holds a
        // number in its range, as the plug-in's window tells the host.
        const auto where = "state " + std::to_string (i) + " of seed " + std::to_string (seed);
        plugin->restore (property);
        plugin->run();
        ASSERT_TRUE (plugin->outputIsFinite()) << where;
        window.idle();
        for (const auto& p : parameters)
        {
            const auto written = window.host.written.find (plugin->portIndex (p.symbol));
            const auto value = written != window.host.written.end() ? written->second : p.defaultValue;
            ASSERT_TRUE (value >= p.minimum && value <= p.maximum) << p.symbol << " = " << value << ", " << where;
        }
        plugin->store();
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << "restored " << count << " damaged LV2 states (seed " << seed << ") in " << elapsed.count() << " s\n";
}
