// The LV2's parameters as every LV2 host drives them: control input ports in the parameters' own
// units, read by the plug-in at every run() and never written by it. Through them the LV2 sounds as
// the VST3 does with the same settings.
#include "AllocationCounter.h"
#include "Lv2TestSupport.h"
#include "vst3/RawVst3Host.h"

#include <cmath>
#include <limits>

using namespace lv2test;

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
}

// A value on a port reaches its parameter in the next run(): in range as it is, out of range
// clamped to the range, and a value that is no number ignored (the parameter keeps what it had).
TEST (BundleLv2Ports, AValueOnAPortSetsItsParameter)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto moved = movedValues (*plugin);
    setControls (*plugin, moved);
    plugin->run();
    ASSERT_EQ (storedValues (*plugin), moved);

    const struct
    {
        const char* symbol;
        float value, held;
    } cases[] {
        { "drive", 12.5f, 12.5f },              { "drive", 99.0f, 24.0f },           { "input", -1.0e9f, -24.0f },
        { "mix", -3.0f, 0.0f },                 { "color", 1.0f, 1.0f },             { "color", 7.0f, 3.0f },
        { "oversample", -2.0f, 0.0f },          { "texture", notANumber, 25.0f },    { "texture", infinity, 25.0f },
        { "output", -infinity, -12.0f },        { "output", 3.0f, 3.0f },            { "output", notANumber, 3.0f },
    };
    for (const auto& c : cases)
    {
        plugin->setControl (c.symbol, c.value);
        plugin->run();
        ASSERT_TRUE (plugin->outputIsFinite()) << c.symbol << " = " << c.value;
        EXPECT_EQ (storedValues (*plugin).at (c.symbol), c.held) << c.symbol << " = " << c.value;
    }

    // A re-activation keeps what the ports set, and the ports go on setting it.
    const auto held = storedValues (*plugin);
    plugin->reactivate();
    plugin->run();
    EXPECT_EQ (storedValues (*plugin), held);
    plugin->setControl ("mix", 40.0f);
    plugin->run();
    EXPECT_EQ (storedValues (*plugin).at ("mix"), 40.0f);
}

// A host restores a saved instance's state and its ports, in either order: the plug-in ends with
// the saved values and sound. A port the host left alone never overwrites a restored state, and a
// port changed afterwards wins over it.
TEST (BundleLv2Ports, StateAndPortsRestoredInEitherOrderAgree)
{
    auto saved = load();
    auto stateFirst = load();
    auto portsFirst = load();
    ASSERT_TRUE (saved != nullptr && stateFirst != nullptr && portsFirst != nullptr);
    const auto moved = movedValues (*saved);
    setControls (*saved, moved);
    saved->run();
    const auto state = saved->store();

    ASSERT_EQ (stateFirst->restore (state), LV2_STATE_SUCCESS);
    stateFirst->run();
    setControls (*stateFirst, moved);

    setControls (*portsFirst, moved);
    portsFirst->run();
    ASSERT_EQ (portsFirst->restore (state), LV2_STATE_SUCCESS);

    for (auto* instance : { saved.get(), stateFirst.get(), portsFirst.get() })
        instance->phase = 0;
    for (int block = 0; block < 8; ++block)
    {
        saved->run();
        stateFirst->run();
        portsFirst->run();
        ASSERT_EQ (stateFirst->output, saved->output) << "state first, block " << block;
        ASSERT_EQ (portsFirst->output, saved->output) << "ports first, block " << block;
    }
    EXPECT_EQ (storedValues (*stateFirst), moved);
    EXPECT_EQ (storedValues (*portsFirst), moved);

    // A state restored under ports that stay as they were keeps its values; the port the host
    // then changes sets its own parameter alone.
    auto expected = defaultValues (*portsFirst);
    restoreValues (*portsFirst, expected);
    portsFirst->run();
    EXPECT_EQ (storedValues (*portsFirst), expected);
    portsFirst->setControl ("drive", 9.0f);
    portsFirst->run();
    expected["drive"] = 9.0f;
    EXPECT_EQ (storedValues (*portsFirst), expected);
}

// Set through its ports, the LV2 renders what the VST3 renders with the same settings, sample for
// sample, at every colour and oversampling factor; changing ports while running allocates nothing.
TEST (BundleLv2Ports, RendersWhatTheVST3RendersAtEveryColourAndFactor)
{
    // Values whose normalised forms are exact in binary, so that both formats set the same numbers.
    Values settings { { "input", -3.0f }, { "drive", 6.0f }, { "texture", 25.0f }, { "mix", 75.0f }, { "output", -1.5f } };
    for (int color = 0; color < 4; ++color)
        for (int oversample = 0; oversample < 5; ++oversample)
        {
            settings["color"] = (float) color;
            settings["oversample"] = (float) oversample;
            const auto where = "colour " + std::to_string (color) + ", oversampling choice " + std::to_string (oversample);
            auto lv2 = load();
            rawvst3::Plugin vst3 (KELVO_VST3_BUNDLE, 48000.0, (Steinberg::int32) rawlv2::Plugin::blockSize);
            ASSERT_TRUE (lv2 != nullptr && vst3.isLoaded());

            std::vector<std::pair<Steinberg::Vst::ParamID, double>> changes;
            for (const auto& p : lv2->parameters())
            {
                const auto info = std::find_if (vst3.parameters.begin(), vst3.parameters.end(),
                                                [&] (const auto& i) { return rawvst3::toAscii (i.title) == p.name; });
                ASSERT_NE (info, vst3.parameters.end()) << "no VST3 parameter " << p.name;
                changes.emplace_back (info->id, (settings.at (p.symbol) - p.minimum) / (p.maximum - p.minimum));
            }
            setControls (*lv2, settings);

            for (int block = 0; block < 12; ++block)
            {
                vst3.process (block == 0 ? changes : decltype (changes) {});
                lv2->run();
                ASSERT_EQ (lv2->output, vst3.output) << where << ", block " << block;
            }

            // Ports moving while the plug-in runs, as automation moves them.
            AllocationCounter::arm();
            for (const auto& [symbol, value] : std::initializer_list<std::pair<const char*, float>> {
                     { "drive", 12.0f }, { "texture", 80.0f }, { "color", (float) (3 - color) }, { "mix", 100.0f } })
            {
                lv2->setControl (symbol, value);
                lv2->run();
            }
            const auto allocations = AllocationCounter::disarm();
            if (AllocationCounter::isAvailable())
            {
                EXPECT_EQ (allocations, 0u) << where;
            }
        }
}
