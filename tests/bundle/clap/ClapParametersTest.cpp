// The CLAP's parameters held against the VST3's, as bare hosts of each format see them: the same
// IDs, names, ranges and texts, and the same sanity whatever values a host sends.
#include "RawClapHost.h"
#include "vst3/RawVst3Host.h"

#include <limits>
#include <memory>

namespace
{
    // Gives null when the plug-in did not load, so a test's single null check covers both before
    // it touches the pointer. With activated false the plug-in stays inactive, as a host sees it
    // before any audio.
    std::unique_ptr<rawclap::Plugin> load (bool activated = true)
    {
        auto plugin = std::make_unique<rawclap::Plugin> (KELVO_CLAP_MODULE, 48000.0, 256, activated);
        return plugin->isLoaded() ? std::move (plugin) : nullptr;
    }

    // One row per parameter, with figures in the CLAP's plain units rather than the VST3's 0 to 1.
    struct Expected
    {
        const char* name;
        double minimum, maximum, defaultValue;
        bool stepped, bypass;
    };
    // The rows stand in the order in which both formats list their parameters, because the test
    // pairs them by index. A parameter added or moved needs its row here changed to match.
    const Expected expected[] = {
        { "Input", -24.0, 24.0, 0.0, false, false },   { "Drive", 0.0, 24.0, 0.0, false, false },
        { "Texture", 0.0, 100.0, 50.0, false, false }, { "Color", 0.0, 3.0, 0.0, true, false },
        { "Oversample", 0.0, 4.0, 0.0, true, false },  { "Mix", 0.0, 100.0, 100.0, false, false },
        { "Output", -24.0, 24.0, 0.0, false, false },  { "Bypass", 0.0, 1.0, 0.0, true, true },
    };

    // Maps a plain value linearly onto the 0 to 1 that the VST3 side takes: 12 on Input's -24 to
    // 24 becomes 36 / 48 = 0.75. The range must not be empty, or this divides by zero.
    double normalised (const clap_param_info_t& p, double plain)
    {
        return (plain - p.min_value) / (p.max_value - p.min_value);
    }

    // Reads back every parameter, not only the one just set, so a bad value that reaches a
    // neighbour is caught too.
    void expectInRange (rawclap::Plugin& plugin, const std::string& where)
    {
        for (const auto& p : plugin.parameters)
        {
            const auto value = plugin.valueOf (p.id);
            EXPECT_TRUE (std::isfinite (value) && value >= p.min_value && value <= p.max_value)
                << p.name << " = " << value << ", " << where;
        }
    }
}

// Both lists are checked against the table's size first, since the loop indexes all three with one
// counter. The plug-in is never activated here, so the values read must already be the defaults.
TEST (ClapParameters, TheVst3sParametersUnderItsIdsInTheirOwnUnits)
{
    auto plugin = load (false);
    rawvst3::Plugin vst3 (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin != nullptr && vst3.isLoaded());
    ASSERT_EQ (plugin->parameters.size(), std::size (expected));
    ASSERT_EQ (vst3.parameters.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& p = plugin->parameters[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_STREQ (p.name, e.name);
        EXPECT_EQ (rawvst3::toAscii (vst3.parameters[i].title), e.name);
        EXPECT_EQ (p.id, vst3.parameters[i].id) << "the VST3's ID";
        EXPECT_EQ (p.min_value, e.minimum);
        EXPECT_EQ (p.max_value, e.maximum);
        EXPECT_EQ (p.default_value, e.defaultValue);
        EXPECT_EQ (plugin->valueOf (p.id), e.defaultValue);
        EXPECT_NE (p.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_STEPPED) != 0, e.stepped);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_BYPASS) != 0, e.bypass);
        EXPECT_EQ ((vst3.parameters[i].flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0, e.bypass);
        EXPECT_EQ (p.flags & (CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY), 0u);
    }
}

// Every value a host shows reads as the VST3 shows it, and its text reads back as that value.
TEST (ClapParameters, TextsAreTheVst3sAndReadBackBothWays)
{
    auto plugin = load (false);
    rawvst3::Plugin vst3 (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin != nullptr && vst3.isLoaded());
    ASSERT_EQ (plugin->parameters.size(), vst3.parameters.size());

    for (size_t i = 0; i < plugin->parameters.size(); ++i)
    {
        const auto& p = plugin->parameters[i];
        std::vector<double> values;
        // Stepped parameters are tried at each whole value, the others at eight evenly spaced
        // ones: Drive goes 0, 3.43, 6.86 and so on up to 24.
        const auto step = (p.flags & CLAP_PARAM_IS_STEPPED) != 0 ? 1.0 : (p.max_value - p.min_value) / 7.0;
        // Repeated addition can land a hair above the maximum. The margin keeps that last value in
        // the loop, and std::min brings it back to the maximum exactly.
        for (auto v = p.min_value; v <= p.max_value + 1.0e-9; v += step)
            values.push_back (std::min (v, p.max_value));

        for (const auto value : values)
        {
            SCOPED_TRACE (std::string (p.name) + " at " + std::to_string (value));
            const auto text = plugin->textOf (p.id, value);
            EXPECT_EQ (text, vst3.textOf (p.id, normalised (p, value)));
            // Starting from NaN makes the comparison below fail if the call reports success
            // without writing a value.
            double back = std::nan ("");
            ASSERT_TRUE (plugin->valueFor (p.id, text, back));
            // A text may round its value, so half a hundredth is allowed: 3.4286 shown as 3.43
            // would come back 0.0014 off.
            EXPECT_NEAR (back, value, 0.005 + 1.0e-9);
            EXPECT_EQ (plugin->textOf (p.id, back), text);
        }

        // Texts and values that are none: a value in range, or a refusal.
        double value = std::nan ("");
        // The two huge numbers parse but lie beyond every range, so accepting them is right only
        // with a value brought into range.
        for (const auto* junk : { "", "junk", "1e99", "-1e99", "nan" })
        {
            if (plugin->valueFor (p.id, junk, value))
            {
                EXPECT_TRUE (value >= p.min_value && value <= p.max_value) << p.name << " from \"" << junk << "\": " << value;
            }
        }
        EXPECT_EQ (plugin->textOf (p.id, std::numeric_limits<double>::quiet_NaN()), "(refused)") << p.name;
    }

    // No parameter may have this ID, or the refusals below would not hold.
    const clap_id unknown = 12345;
    double value = 0.0;
    EXPECT_FALSE (plugin->params->get_value (plugin->plugin, unknown, &value));
    EXPECT_EQ (plugin->textOf (unknown, 0.0), "(refused)");
    EXPECT_FALSE (plugin->valueFor (unknown, "0", value));
    clap_param_info_t info {};
    // Indices count from 0, so the size itself is the first one past the end.
    EXPECT_FALSE (plugin->params->get_info (plugin->plugin, (uint32_t) plugin->parameters.size(), &info));
}

// Values that are no numbers change nothing; numbers beyond a range are clamped to it; stepped
// parameters take the whole part, as CLAP reads them.
TEST (ClapParameters, HostValuesThatAreNoNumbersChangeNothingAndOthersAreClamped)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The order matters: each outcome is the index of its expected value in the wanted array
    // below.
    enum Outcome { unchanged, minimum, maximum, wholePart };
    struct Case { double value; Outcome outcome; };
    const Case cases[] = { { nan, unchanged }, { inf, unchanged }, { -inf, unchanged }, { 1.0e300, maximum },
                           { -1.0e300, minimum }, { -1000.0, minimum }, { 1000.0, maximum }, { 1.75, wholePart } };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
        for (const auto& p : plugin->parameters)
        {
            const auto where = std::string (p.name) + " set to " + std::to_string (c.value);
            SCOPED_TRACE (where);
            // One above the minimum fits even Bypass's 0 to 1, and differs from the minimum, so a
            // refused value that resets the parameter to its minimum shows up.
            const auto known = p.min_value + 1.0;
            plugin->process ({ { 0, p.id, known } });
            // Sent in a block of its own, so the known value is already in place when the odd one
            // arrives.
            plugin->process ({ { 30, p.id, c.value } });
            EXPECT_TRUE (plugin->outputIsFinite());
            expectInRange (*plugin, where);

            const auto stepped = (p.flags & CLAP_PARAM_IS_STEPPED) != 0;
            // For 1.75, Color, Oversample and Bypass must give 1, while the continuous parameters
            // keep 1.75, which lies within all their ranges.
            const double wanted[] = { known, p.min_value, p.max_value, stepped ? 1.0 : 1.75 };
            EXPECT_NEAR (plugin->valueOf (p.id), wanted[c.outcome], 0.005);
        }
}

// A host sets values through flush while nothing plays, also before the first activation; what
// it sets (values or a whole state) is never sent back to it as the editor's.
TEST (ClapParameters, FlushSetsValuesWithoutAudio)
{
    auto plugin = load (false);
    ASSERT_NE (plugin, nullptr);
    plugin->flush ({ { 0, plugin->idOf ("Drive"), 12.0 }, { 0, plugin->idOf ("Color"), 2.0 }, { 0, plugin->idOf ("Bypass"), 1.0 } });
    EXPECT_TRUE (plugin->sent.empty());
    // Saved while Drive is 12 and Mix is untouched. Both are changed before this state is loaded
    // again, so loading it really moves values.
    const auto state = plugin->saveState();
    EXPECT_EQ (plugin->valueOf (plugin->idOf ("Drive")), 12.0);
    EXPECT_EQ (plugin->valueOf (plugin->idOf ("Color")), 2.0);
    EXPECT_EQ (plugin->valueOf (plugin->idOf ("Bypass")), 1.0);

    ASSERT_TRUE (plugin->activate());
    plugin->flush ({ { 0, plugin->idOf ("Drive"), 3.0 } });
    EXPECT_EQ (plugin->valueOf (plugin->idOf ("Drive")), 3.0);
    // None of the parameters set so far is Oversample, the one whose change while active asks for
    // a restart.
    EXPECT_EQ (plugin->host.restartRequests, 0);
    plugin->process ({ { 10, plugin->idOf ("Mix"), 20.0 } });
    ASSERT_TRUE (plugin->loadState (state));
    // Events go out during a process or flush call, so this block gives any value wrongly queued
    // by the restored state its chance to appear in sent.
    plugin->process();
    EXPECT_TRUE (plugin->sent.empty());
    EXPECT_EQ (plugin->host.flushRequests, 0);
}
