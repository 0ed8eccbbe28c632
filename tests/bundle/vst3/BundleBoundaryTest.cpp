// What a host hands over, through the VST3 interface of the built bundle: saved states damaged in
// the wrapper's section or anywhere else, and parameter values that are no numbers or out of range.
// Built with AddressSanitizer, the fuzz test also proves that nothing reads outside its data.
#include "RawVst3Host.h"
#include "StateMutator.h"

#include <chrono>
#include <iostream>
#include <limits>

using namespace Steinberg;

namespace
{
    std::unique_ptr<rawvst3::Plugin> load()
    {
        auto plugin = std::make_unique<rawvst3::Plugin> (KELVO_VST3_BUNDLE, 48000.0, 256);
        return plugin->isLoaded() ? std::move (plugin) : nullptr;
    }

    // Each parameter away from its default (input, drive, texture, color, oversample, mix, output,
    // then the host's bypass), given to the processor as a host does during playback.
    const double movedValues[] = { 0.25, 0.5, 0.8, 2.0 / 3.0, 0.25, 0.6, 0.375, 0.0 };

    std::string movedState()
    {
        auto plugin = load();
        if (plugin == nullptr)
            return {};
        std::vector<std::pair<Vst::ParamID, double>> changes;
        for (size_t i = 0; i < plugin->parameters.size(); ++i)
            changes.push_back ({ plugin->parameters[i].id, movedValues[i] });
        plugin->process (changes);
        return plugin->saveState();
    }

    void expectSaneParameters (rawvst3::Plugin& plugin, const std::string& where)
    {
        for (const auto& p : plugin.parameters)
        {
            const auto value = plugin.valueOf (p.id);
            ASSERT_TRUE (std::isfinite (value) && value >= 0.0 && value <= 1.0) << "parameter " << p.id << " = " << value << ", " << where;
        }
    }

    // The wrapper's section ends the state: a zero, a binary tree with the bypass, the tree's size as
    // a little-endian int64, then "JUCEPrivateData".
    constexpr size_t identifierSize = 15;
    constexpr size_t sizeFieldOffsetFromEnd = identifierSize + 8;

    void setSizeField (std::string& state, uint64 size)
    {
        for (size_t i = 0; i < 8; ++i)
            state[state.size() - sizeFieldOffsetFromEnd + i] = (char) (size >> (8 * i));
    }

    uint64 sizeField (const std::string& state)
    {
        uint64 size = 0;
        for (size_t i = 0; i < 8; ++i)
            size |= (uint64) (unsigned char) state[state.size() - sizeFieldOffsetFromEnd + i] << (8 * i);
        return size;
    }
}

TEST (BundleBoundary, DamagedWrapperSectionRestoresThePluginsOwnState)
{
    const auto saved = movedState();
    ASSERT_GT (saved.size(), sizeFieldOffsetFromEnd);
    ASSERT_EQ (saved.substr (saved.size() - identifierSize), "JUCEPrivateData");
    const auto realSize = sizeField (saved);

    struct Case { const char* what; uint64 size; };
    const Case cases[] = {
        { "top bit flipped", realSize | (1ull << 63) },
        { "bit 40 flipped", realSize | (1ull << 40) },
        { "bit 31 flipped", realSize | (1ull << 31) },
        { "the whole state", (uint64) saved.size() },
        { "one byte more than fits", (uint64) saved.size() - sizeFieldOffsetFromEnd - 8 + 1 },
        { "all ones", ~0ull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto damaged = saved;
        setSizeField (damaged, c.size);

        for (const bool sizeable : { true, false })
        {
            auto plugin = load();
            ASSERT_NE (plugin, nullptr);
            plugin->restoreState (damaged, sizeable);

            // The seven parameters come back from the plug-in's own part; the bypass stays off.
            for (size_t i = 0; i + 1 < plugin->parameters.size(); ++i)
                EXPECT_NEAR (plugin->valueOf (plugin->parameters[i].id), movedValues[i], 1.0e-6) << "parameter " << i;
            plugin->process();
            EXPECT_TRUE (plugin->outputIsFinite());
        }
    }

    // A section too short to hold its own size field is left to the plug-in as well.
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->restoreState (saved.substr (saved.size() - sizeFieldOffsetFromEnd + 4));
    expectSaneParameters (*plugin, "a cut-off section");
}

TEST (BundleBoundary, HostValuesThatAreNoNumbersChangeNothingAndOthersAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case { double value; double expected; };   // expected < 0: the value before stays
    const Case cases[] = { { nan, -1.0 }, { inf, -1.0 }, { -inf, -1.0 }, { -1.0, 0.0 }, { 2.0, 1.0 } };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& c : cases)
    {
        for (const auto& p : plugin->parameters)
        {
            const auto where = "parameter " + std::to_string (p.id) + " set to " + std::to_string (c.value);
            SCOPED_TRACE (where);

            // A known value first (a step of every stepped parameter), then the one under test
            // through both of the host's paths: the controller and the audio thread's changes.
            plugin->setFromController (p.id, 0.5);
            plugin->process ({ { p.id, 0.5 } });
            const auto before = plugin->valueOf (p.id);

            plugin->setFromController (p.id, c.value);
            plugin->process ({ { p.id, c.value } });
            plugin->process();

            EXPECT_TRUE (plugin->outputIsFinite());
            expectSaneParameters (*plugin, where);
            EXPECT_EQ (plugin->valueOf (p.id), c.expected < 0.0 ? before : c.expected);

            // What the plug-in reports back to the host while processing.
            for (int32 i = 0; i < plugin->changesOut.getParameterCount(); ++i)
            {
                int32 offset = 0;
                Vst::ParamValue reported = 0.0;
                auto* queue = plugin->changesOut.getParameterData (i);
                for (int32 point = 0; point < queue->getPointCount(); ++point)
                {
                    queue->getPoint (point, offset, reported);
                    EXPECT_TRUE (std::isfinite (reported) && reported >= 0.0 && reported <= 1.0) << reported;
                }
            }
        }
    }

    // Whatever happened, the saved state holds numbers that restore.
    const auto saved = plugin->saveState();
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->restoreState (saved);
    expectSaneParameters (*restored, "restored");
    for (const auto& p : plugin->parameters)
        EXPECT_NEAR (restored->valueOf (p.id), plugin->valueOf (p.id), 1.0e-6) << "parameter " << p.id;
}

// A host that agreed on mono and then hands two channels per bus (as Ardour 7.3 does on a mono
// track with strict I/O) gets the mono result in the first channel and silence in the second.
TEST (BundleBoundary, MonoLayoutWithTwoHostChannelsPerBus)
{
    rawvst3::Plugin agreed (KELVO_VST3_BUNDLE, 48000.0, 256, Vst::SpeakerArr::kMono);
    rawvst3::Plugin wider (KELVO_VST3_BUNDLE, 48000.0, 256, Vst::SpeakerArr::kMono);
    ASSERT_TRUE (agreed.isLoaded() && wider.isLoaded());
    ASSERT_EQ (agreed.hostChannels, 1);
    wider.hostChannels = 2;

    std::vector<std::pair<Vst::ParamID, double>> settings;
    for (size_t i = 0; i + 1 < agreed.parameters.size(); ++i)
        settings.push_back ({ agreed.parameters[i].id, movedValues[i] });

    for (int block = 0; block < 8; ++block)
    {
        agreed.process (block == 0 ? settings : decltype (settings) {});
        wider.process (block == 0 ? settings : decltype (settings) {});
        ASSERT_EQ (wider.output[0], agreed.output[0]) << "block " << block;
        ASSERT_EQ (wider.output[1], std::vector<float> (256, 0.0f)) << "block " << block;
    }
    EXPECT_GT (*std::max_element (agreed.output[0].begin(), agreed.output[0].end()), 0.01f);
}

// Damaged states as a host opening a damaged project hands them over (KELVO_FUZZ_STATES and
// KELVO_FUZZ_SEED set the run).
TEST (BundleBoundary, NoDamagedStateHurtsTheHostOrTheAudio)
{
    const auto count = fuzzStateCount();
    const auto seed = fuzzSeed();

    std::vector<std::string> originals { movedState() };
    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        originals.push_back (plugin->saveState());
    }
    ASSERT_FALSE (originals[0].empty());

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    StateMutator mutator (seed, sizeFieldOffsetFromEnd);
    const auto start = std::chrono::steady_clock::now();

    for (long i = 0; i < count; ++i)
    {
        const auto state = mutator.mutate (originals[(size_t) i % originals.size()]);
        const auto where = "state " + std::to_string (i) + " of seed " + std::to_string (seed);

        plugin->restoreState (state, i % 3 != 0);
        expectSaneParameters (*plugin, where);
        plugin->process();
        ASSERT_TRUE (plugin->outputIsFinite()) << where;

        // What was restored saves and restores again.
        plugin->restoreState (plugin->saveState());
        expectSaneParameters (*plugin, where + ", saved again");
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << "restored " << count << " damaged states (seed " << seed << ") in " << elapsed.count() << " s\n";
}
