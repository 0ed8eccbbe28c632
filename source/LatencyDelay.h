#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// A whole-sample delay line with a fixed capacity, for the bypassed path: fed with every block so
// that switching into bypass picks up the recent input, already delayed like the processed path.
class LatencyDelay
{
public:
    void prepare (int numChannels, int maximumDelay, int maximumBlockSize);
    void reset() noexcept;

    // Stores the block as the newest input.
    void write (const juce::dsp::AudioBlock<const float>& block) noexcept;
    // Replaces the block with the input written `delay` samples earlier, for the block just written.
    void read (juce::dsp::AudioBlock<float>& block, int delay) const noexcept;

    int getMaximumDelay() const noexcept { return maximumDelay; }

private:
    juce::AudioBuffer<float> history;
    int writePosition = 0;
    int maximumDelay = 0;
};
