#pragma once

#include <juce_dsp/juce_dsp.h>

// The saturation chain written the plain way, the benchmark's baseline and the sound reference of
// the tests: every setting converted from dB for every sample, the shaper's power and sine in
// double for every sample, and a wet buffer allocated on every call. Colour filters are designed
// for the host rate. The baseline filters in single precision; the reference filters in double,
// as the plug-in does, because single-precision low corners stray by far more than float rounding.
template <typename FilterSample>
class LiteralChain
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    float inputDb = 0, driveDb = 0, texturePercent = 50, colorMode = 0, mixPercent = 100, outputDb = 0;

    static float shape (float wet, float texturePercent);

private:
    using IIRStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<FilterSample>, juce::dsp::IIR::Coefficients<FilterSample>>;
    IIRStage rMidPeak, rLowPeak, rAirPeak, rHighShelf, rLowCut, sHighShelf, oHighShelf;
    juce::dsp::LinkwitzRileyFilter<FilterSample> sLowCut, oLowCut;
    juce::AudioBuffer<float> dryBuffer;
};

using LiteralEngine = LiteralChain<float>;
