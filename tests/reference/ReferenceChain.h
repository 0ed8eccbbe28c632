#pragma once

#include "LiteralEngine.h"

// The literal chain as the plug-in runs it for a host, one host block at a time, so that the
// plug-in's output can be held against it sample by sample. What it cannot model it refuses with
// an exception rather than answer wrongly.
class ReferenceChain
{
public:
    struct Settings
    {
        float inputDb = 0, driveDb = 0, texturePercent = 50;
        int colour = 0, oversampleStages = 0;
        float mixPercent = 100, outputDb = 0;
    };

    // Throws std::invalid_argument for settings outside the plug-in's ranges, a rate at which a
    // colour filter's corner is not below half the rate, or an empty layout.
    ReferenceChain (const Settings& settings, double sampleRate, int numChannels, int maximumBlockSize);

    // In place. Throws std::invalid_argument for a block longer than prepared or with other channels.
    void process (juce::AudioBuffer<float>& block);

    // Whole samples by which the output trails the input: where a smooth pulse comes out of this
    // chain's own dry path, measured at construction. The oversampler's own figure, which the
    // plug-in reports, is not consulted.
    int getLatencySamples() const { return latency; }

private:
    LiteralChain<double> chain;
    int channels, maximumBlock, latency = 0;
};
