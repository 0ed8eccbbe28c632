#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

// The saturation chain written the plain way, the benchmark's baseline and the sound reference of
// the tests: every setting converted from dB for every sample, the shaper's power and sine in
// double for every sample, and the working buffers allocated on every call.
//
// Input gain, dry copy, drive and colour run at the host rate, where the colour filters are
// designed. The dry and the coloured signal are then upsampled apart, each by an oversampler of
// the plug-in's design (half-band polyphase IIR stages, maximum quality, a whole number of samples
// of latency); shaper, compensation, mix and output gain run at the oversampled rate, and the
// dry signal's oversampler brings the result back down. The baseline filters in single precision;
// the reference filters in double, as the plug-in does, because single-precision low corners
// stray by far more than float rounding.
template <typename FilterSample>
class LiteralChain
{
public:
    // spec: the host rate, the largest block and the channels; stages: 0 (none) to 4 (16x).
    void prepare (const juce::dsp::ProcessSpec& spec, int oversampleStages);
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    float inputDb = 0, driveDb = 0, texturePercent = 50, colorMode = 0, mixPercent = 100, outputDb = 0;

    static float shape (float wet, float texturePercent);

private:
    using IIRStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<FilterSample>, juce::dsp::IIR::Coefficients<FilterSample>>;
    IIRStage rMidPeak, rLowPeak, rAirPeak, rHighShelf, rLowCut, sHighShelf, oHighShelf;
    juce::dsp::LinkwitzRileyFilter<FilterSample> sLowCut, oLowCut;
    std::unique_ptr<juce::dsp::Oversampling<float>> dryOversampler, colouredUpsampler;
};

using LiteralEngine = LiteralChain<float>;
