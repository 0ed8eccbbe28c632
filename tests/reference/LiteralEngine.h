#pragma once

#include <juce_dsp/juce_dsp.h>

// The saturation chain written the plain way, the sound reference of the tests and the
// benchmark's baseline: every setting converted from dB for every sample, the shaper's power and
// sine in double for every sample, and a wet buffer allocated on every call. Colour filters are
// designed for the host rate.
class LiteralEngine
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    float inputDb = 0, driveDb = 0, texturePercent = 50, colorMode = 0, mixPercent = 100, outputDb = 0;

    static float shape (float wet, float texturePercent);

private:
    using IIRStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    IIRStage rMidPeak, rLowPeak, rAirPeak, rHighShelf, rLowCut, sHighShelf, oHighShelf;
    juce::dsp::LinkwitzRileyFilter<float> sLowCut, oLowCut;
    juce::AudioBuffer<float> dryBuffer;
};
