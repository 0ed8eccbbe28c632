// The built bundle held against the chain written the plain way (tests/reference), with
// oversamplers of the same design: unlike a comparison of the plug-in with itself, this sees a
// fault that every host would hear alike. Every colour at every factor, to float rounding.
#include "HostedBundle.h"
#include "ReferenceChain.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // Sines, noise and a gap of silence, different in each channel, peaking near full scale.
    juce::AudioBuffer<float> material (int channels)
    {
        juce::AudioBuffer<float> audio (channels, blockSize * 40);
        juce::Random random (14);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const auto t = i / sampleRate;
                const auto x = 0.55 * std::sin (juce::MathConstants<double>::twoPi * (60.0 + 23.0 * ch) * t)
                             + 0.3 * std::sin (juce::MathConstants<double>::twoPi * (3100.0 - 700.0 * ch) * t)
                             + 0.1 * (random.nextDouble() - 0.5);
                audio.setSample (ch, i, i / blockSize == 25 ? 0.0f : (float) x);
            }
        return audio;
    }

    void processInBlocks (const std::function<void (juce::AudioBuffer<float>&)>& process, juce::AudioBuffer<float>& audio)
    {
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, blockSize);
            process (block);
        }
    }

    // The largest difference between two renders, as a fraction of the reference's peak.
    float worstDifference (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<float>& reference)
    {
        float worst = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < reference.getNumChannels(); ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
            {
                worst = juce::jmax (worst, std::abs (rendered.getSample (ch, i) - reference.getSample (ch, i)));
                peak = juce::jmax (peak, std::abs (reference.getSample (ch, i)));
            }
        return worst / peak;
    }

    // Float rounding of a few operations along the chain; a 0.01 dB gain fault is about 1.2e-3.
    constexpr float tolerance = 1.0e-5f;

    struct Levels
    {
        const char *input, *drive, *texture, *mix, *output;
    };

    const Levels levels[] = {
        { "0", "0", "50", "100", "0" },
        { "6", "18", "0", "100", "-6" },
        { "-12", "24", "100", "70", "3.5" },
        { "-24", "12.25", "80", "45", "24" },
        { "3", "9.5", "35", "0", "-24" },
    };

    struct Case
    {
        const char *oversample, *color;
        Levels levels;
    };

    // Mono runs lanes of its own in the filters: every colour at every factor, at fewer levels.
    std::vector<Case> cases (int channels)
    {
        std::vector<Case> all;
        const auto levelsUsed = channels == 2 ? std::size (levels) : 2;
        for (size_t l = 0; l < levelsUsed; ++l)
            for (const auto* factor : { "OFF", "2x", "4x", "8x", "16x" })
                for (const auto* colour : { "N", "R", "S", "O" })
                    all.push_back ({ factor, colour, levels[l] });
        return all;
    }

    // Sets a parameter from its text, through the plug-in's own conversion, and returns the value
    // that the plug-in then shows.
    juce::String setText (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
    {
        auto* p = findParameter (instance, name);
        if (p == nullptr)
            return {};
        p->setValueNotifyingHost (p->getValueForText (text));
        return p->getCurrentValueAsText();
    }

    ReferenceChain::Settings settingsOf (const Case& c)
    {
        const auto number = [] (const char* text) { return juce::String (text).getFloatValue(); };
        return { number (c.levels.input), number (c.levels.drive), number (c.levels.texture),
                 juce::StringArray { "N", "R", "S", "O" }.indexOf (c.color),
                 juce::StringArray { "OFF", "2x", "4x", "8x", "16x" }.indexOf (c.oversample),
                 number (c.levels.mix), number (c.levels.output) };
    }
}

TEST (BundleReference, SoundsLikeTheLiteralChain)
{
    for (const auto channels : { 2, 1 })
    {
        const auto input = material (channels);

        // One instance for every case, as a host reuses one: each activation starts it afresh.
        auto instance = loadBundle (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        instance->releaseResources();
        ASSERT_TRUE (instance->setBusesLayout ({ { set }, { set } })) << channels << " channels";
        for (const auto& c : cases (channels))
        {
            const auto where = juce::String (channels) + " channel(s), " + c.oversample + " " + c.color + ", input "
                               + c.levels.input + ", drive " + c.levels.drive + ", texture " + c.levels.texture
                               + ", mix " + c.levels.mix + ", output " + c.levels.output;
            SCOPED_TRACE (where);

            instance->releaseResources();
            const std::pair<const char*, const char*> texts[] = { { "Input", c.levels.input }, { "Drive", c.levels.drive },
                { "Texture", c.levels.texture }, { "Color", c.color }, { "Oversample", c.oversample },
                { "Mix", c.levels.mix }, { "Output", c.levels.output } };
            for (const auto& [name, text] : texts)
            {
                const auto shown = setText (*instance, name, text);
                ASSERT_TRUE (shown == text || shown.getDoubleValue() == juce::String (text).getDoubleValue())
                    << name << " shows " << shown << " for " << text;
            }
            instance->prepareToPlay (sampleRate, blockSize);

            ReferenceChain reference (settingsOf (c), sampleRate, channels, blockSize);
            pumpMessagesUntil ([&] { return instance->getLatencySamples() == reference.getLatencySamples(); });
            ASSERT_EQ (instance->getLatencySamples(), reference.getLatencySamples()) << "the latency reported against the one measured";

            auto rendered = input, expected = input;
            juce::MidiBuffer midi;
            processInBlocks ([&] (auto& block) { instance->processBlock (block, midi); }, rendered);
            processInBlocks ([&] (auto& block) { reference.process (block); }, expected);

            EXPECT_LE (worstDifference (rendered, expected), tolerance);

            // This case would see the whole output 0.01 dB off.
            auto louder = expected;
            louder.applyGain (juce::Decibels::decibelsToGain (0.01f));
            EXPECT_GT (worstDifference (louder, expected), tolerance);
        }
    }
}

// What the reference does not model it refuses, rather than give an answer to be trusted.
TEST (BundleReference, ReferenceRefusesWhatItCannotModel)
{
    using Settings = ReferenceChain::Settings;
    const auto refuses = [] (const Settings& s, double rate = sampleRate)
    {
        EXPECT_THROW (ReferenceChain (s, rate, 2, blockSize), std::invalid_argument)
            << "colour " << s.colour << ", stages " << s.oversampleStages << ", at " << rate << " Hz";
    };
    refuses ({ 0, 0, 50, 4, 0, 100, 0 });           // no such colour
    refuses ({ 0, 0, 50, -1, 0, 100, 0 });
    refuses ({ 0, 0, 50, 0, 5, 100, 0 });           // 32x
    refuses ({ 0, 0, 50, 0, -1, 100, 0 });
    refuses ({ 0, 25, 50, 0, 0, 100, 0 });          // drive beyond its range, which the plug-in clamps
    refuses ({ 0, 6, 50, 0, 0, std::nanf (""), 0 });
    refuses ({ 0, 0, 50, 1, 0, 100, 0 }, 22050.0);  // R's air peak at 15 kHz, above half the rate
    EXPECT_THROW (ReferenceChain ({}, sampleRate, 0, blockSize), std::invalid_argument);

    ReferenceChain reference ({}, sampleRate, 2, blockSize);
    juce::AudioBuffer<float> longer (2, blockSize + 1), mono (1, blockSize), fits (2, blockSize);
    longer.clear();
    mono.clear();
    fits.clear();
    EXPECT_THROW (reference.process (longer), std::invalid_argument);
    EXPECT_THROW (reference.process (mono), std::invalid_argument);
    EXPECT_NO_THROW (reference.process (fits));
}
