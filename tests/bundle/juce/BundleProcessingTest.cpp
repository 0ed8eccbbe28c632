#include "HostedBundle.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    void setChoice (juce::AudioPluginInstance& instance, const juce::String& name, float index, float last)
    {
        findParameter (instance, name)->setValueNotifyingHost (index / last);
    }

    juce::AudioBuffer<float> sine (int samples)
    {
        juce::AudioBuffer<float> b (2, samples);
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
        auto audio = sine (blockSize);
        processInBlocks (*playing, audio);
        waitFor ([&] { return playing->getLatencySamples() == expected; });
        EXPECT_EQ (playing->getLatencySamples(), expected) << choice;
    }
}

TEST (BundleProcessing, BypassKeepsTheTiming)
{
    auto instance = loadBundle (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    setChoice (*instance, "Oversample", 4.0f, 4.0f);
    findParameter (*instance, "Drive")->setValueNotifyingHost (0.5f);
    instance->prepareToPlay (sampleRate, blockSize);
    const auto latency = instance->getLatencySamples();
    ASSERT_GT (latency, 0);

    auto audio = sine (blockSize * 40);
    const auto input = audio;
    juce::AudioBuffer<float> processed (audio.getArrayOfWritePointers(), 2, 0, blockSize * 20);
    processInBlocks (*instance, processed);

    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> bypassed (audio.getArrayOfWritePointers(), 2, blockSize * 20, blockSize * 20);
    processInBlocks (*instance, bypassed);

    // The first bypassed block may still be processed while the change arrives; after it the
    // host hears its input, delayed by exactly the latency it compensates.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = blockSize * 21; i < blockSize * 40; ++i)
            ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i - latency)) << i;
}
