/*
 * Runs audio through the hosted bundle to check the latency it reports and the delay it really
 * applies. Both tests choose an oversampling factor, prepare the instance, then process a stereo
 * sine in place, one block at a time. Setting the choice before prepareToPlay gives the latency of
 * a fresh start, while setting it afterwards exercises a change during playback.
 */
#include "HostedBundle.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    void setChoice (juce::AudioPluginInstance& instance, const juce::String& name, float index, float last)
    {
        // Hosts set normalised values, so choice 3 with a last index of 4 becomes 0.75.
        findParameter (instance, name)->setValueNotifyingHost (index / last);
    }

    juce::AudioBuffer<float> sine (int samples)
    {
        juce::AudioBuffer<float> b (2, samples);
        // The channels are one radian apart, so swapped or duplicated channels would not compare
        // equal.
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.1f * (float) std::sin (0.013 * i + ch));
        return b;
    }

    void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            // The view shares the caller's memory, so the output replaces the input. Each view is
            // a full block, so the length must be a multiple of blockSize.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, blockSize);
            instance.processBlock (view, midi);
        }
    }
}

TEST (BundleProcessing, HostReadsTheLatencyOfEveryChoice)
{
    auto playing = loadBundle (sampleRate, blockSize);
    ASSERT_NE (playing, nullptr);
    playing->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (playing->getLatencySamples(), 0);

    // The order climbs through the factors, drops back to 0 and then jumps straight to 3, so the
    // latency has to follow falls and leaps as well as single steps.
    for (int choice : { 1, 2, 3, 4, 0, 3 })
    {
        // What a fresh preparation with this choice reports...
        auto prepared = loadBundle (sampleRate, blockSize);
        ASSERT_NE (prepared, nullptr);
        setChoice (*prepared, "Oversample", (float) choice, 4.0f);
        prepared->prepareToPlay (sampleRate, blockSize);
        const auto expected = prepared->getLatencySamples();
        EXPECT_EQ (expected > 0, choice > 0) << choice;

        // ...reaches the host as well when the choice changes during playback.
        setChoice (*playing, "Oversample", (float) choice, 4.0f);
        // The new choice gets one block of audio before the message queue is pumped for the
        // latency it brings.
        auto audio = sine (blockSize);
        processInBlocks (*playing, audio);
        pumpMessagesUntil ([&] { return playing->getLatencySamples() == expected; });
        // Checked again because the pumping may also end without the latency having arrived.
        EXPECT_EQ (playing->getLatencySamples(), expected) << choice;
    }
}

// The plug-in's own bypass, set by the host as a parameter or by calling processBlockBypassed (which
// JUCE's hosting turns into the same parameter), at every factor: after the block in which it
// arrives, the host hears its input, delayed by exactly the latency it compensates.
TEST (BundleProcessing, BypassKeepsTheTimingAtEveryFactor)
{
    for (int choice = 0; choice < 5; ++choice)
        for (const bool byCall : { false, true })
        {
            SCOPED_TRACE (juce::String ("oversampling choice ") + juce::String (choice)
                          + (byCall ? ", processBlockBypassed" : ", bypass parameter"));
            // A new instance for each combination starts with no earlier audio or bypass state.
            auto instance = loadBundle (sampleRate, blockSize);
            ASSERT_NE (instance, nullptr);
            setChoice (*instance, "Oversample", (float) choice, 4.0f);
            findParameter (*instance, "Drive")->setValueNotifyingHost (0.5f);
            instance->prepareToPlay (sampleRate, blockSize);
            const auto latency = instance->getLatencySamples();
            ASSERT_EQ (latency > 0, choice > 0) << latency;

            auto audio = sine (blockSize * 40);
            // Copied before processing, which overwrites audio.
            const auto input = audio;
            // The first 20 of the 40 blocks run unbypassed, so the bypass arrives in the middle of
            // a running signal.
            juce::AudioBuffer<float> processed (audio.getArrayOfWritePointers(), 2, 0, blockSize * 20);
            processInBlocks (*instance, processed);

            juce::MidiBuffer midi;
            if (! byCall)
                instance->getBypassParameter()->setValueNotifyingHost (1.0f);
            for (int start = blockSize * 20; start < audio.getNumSamples(); start += blockSize)
            {
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, blockSize);
                if (byCall)
                    instance->processBlockBypassed (view, midi);
                else
                    instance->processBlock (view, midi);
            }

            // Block 20 is left out as the one in which the bypass arrives, so checking starts at
            // sample 5376. The comparison is exact: the bypassed path may delay the samples but
            // not alter them, and at choice 0, with no latency, output equals input sample for
            // sample.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = blockSize * 21; i < blockSize * 40; ++i)
                    ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i - latency)) << i;
        }
}
