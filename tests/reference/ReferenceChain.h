#pragma once

#include "LiteralEngine.h"

#include <memory>

// The literal chain as the plug-in runs it for a host: one host block at a time, through the
// oversampler the plug-in uses (half-band polyphase IIR stages, maximum quality, a whole number of
// samples of latency), so that the plug-in's output can be held against it sample by sample.
class ReferenceChain
{
public:
    struct Settings
    {
        float inputDb = 0, driveDb = 0, texturePercent = 50;
        int colour = 0, oversampleStages = 0;
        float mixPercent = 100, outputDb = 0;
    };

    ReferenceChain (const Settings& settings, double sampleRate, int numChannels, int maximumBlockSize);

    // In place; no longer than maximumBlockSize.
    void process (juce::AudioBuffer<float>& block);

    // The delay of the output behind the input, as the plug-in reports it for these settings.
    int getLatencySamples() const;

private:
    LiteralChain<double> chain;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
};
