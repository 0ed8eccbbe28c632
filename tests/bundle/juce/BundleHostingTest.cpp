/*
 * Loads the built bundle through JUCE's VST3 hosting and checks what a host learns before any
 * audio runs: the description, the parameter list and the channel layouts it accepts. Each test
 * loads its own instance, so none depends on another's state. Parameter identifiers are recomputed
 * here from their strings and compared with those the hosted plug-in exposes.
 */
#include "HostedBundle.h"

namespace
{
    // The VST3 wrapper's parameter identifier for a string identifier.
    juce::uint32 vst3ParameterID (const char* id)
    {
        // Unsigned arithmetic wraps, so an identifier of any length is well defined. "input" runs
        // through 105, 3365, 104427, 3237354 and ends at 100358090.
        juce::uint32 hash = 0;
        for (auto* c = id; *c != 0; ++c)
            hash = hash * 31 + (juce::uint32) (unsigned char) *c;
        // Clearing the top bit keeps the result within 0 to 2^31 - 1.
        return hash & 0x7fffffff;
    }
}

TEST (BundleHosting, DescriptionAsHostsListIt)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KELVO_VST3_BUNDLE);
    // Asserted, not just expected, because types[0] is read next.
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Kelvo Mastering Tape Saturator");
    EXPECT_EQ (d.manufacturerName, "Brenwick");
    EXPECT_EQ (d.version, "1.3.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);

    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST (BundleHosting, EightParametersWithIdentifiersAndDefaultTexts)
{
    // steps: 0 for a continuous parameter, else the number of choices (the VST3 step count plus one)
    struct Expected { const char* id; const char* name; const char* text; int steps; };
    const Expected expected[] = {
        { "input", "Input", "0", 0 },       { "drive", "Drive", "0", 0 },  { "texture", "Texture", "50.00", 0 },
        { "color", "Color", "N", 4 },       { "oversample", "Oversample", "OFF", 5 },
        { "mix", "Mix", "100.00", 0 },      { "output", "Output", "0", 0 },
    };

    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    // Guards the fixed indices below: the table covers 0 to 6, and the bypass is looked up at 7.
    ASSERT_EQ (parameters.size(), 8);

    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), e.name);
        // The host side gives the identifier as a decimal string, hence the conversion of the
        // number.
        EXPECT_EQ (p->getParameterID(), juce::String (vst3ParameterID (e.id))) << e.id;
        EXPECT_EQ (p->getCurrentValueAsText(), e.text) << e.id;
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->isDiscrete(), e.steps > 0) << e.id;
        if (e.steps > 0)
        {
            EXPECT_EQ (p->getNumSteps(), e.steps) << e.id;
        }
    }
    EXPECT_EQ (parameters[0]->getParameterIndex(), 0);
    // A literal pins the hash itself, apart from the comparison in the loop.
    EXPECT_EQ (vst3ParameterID ("input"), 100358090u);

    EXPECT_EQ (parameters[7]->getName (100), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), parameters[7]);
}

TEST (BundleHosting, MonoAndStereoOnly)
{
    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);

    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    // Mono and stereo are each accepted above, so these refusals show that input and output must
    // match.
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
}
