#pragma once

#include "VoicingFit.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// The tape-saturation engine: input gain, drive, colour voicing, sine tape shaper, drive
// compensation, dry/wet mix and output gain, processed in place on one block.
//
// The seven settings hold raw parameter values in their own units (dB, percent, choice index) and
// may be written from any thread while the audio thread processes; each block reads them once.
template <typename SampleType>
class KelvoMastering
{
public:
    static constexpr int numRates = 5; // the host rate, and 2x, 4x, 8x, 16x above it

    KelvoMastering();

    // spec.sampleRate is the host rate; spec.maximumBlockSize is the longest block process() will
    // get, which is the host's largest block times the oversampling factor.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Picks the colour filters for blocks running at the host rate times 2^stages. They are
    // designed for every such rate in prepare(); a change restarts them.
    void setOversamplingStages (int stages) noexcept;

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept;

    // The tape shaper alone, for one sample after drive and colour, texture as a fraction 0..1.
    static SampleType shape (SampleType wet, SampleType texture) noexcept;

    // The colour filters run in double precision: at 16x their low corners sit so close to 0 Hz
    // that single-precision state gets stuck at a DC offset instead of decaying.
    using IIRStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<double>, juce::dsp::IIR::Coefficients<double>>;
    using LowCut = juce::dsp::LinkwitzRileyFilter<double>;

    float sampleRate = 44100.0f;

    std::atomic<float> inputDb { 0.0f };
    std::atomic<float> driveDb { 0.0f };
    std::atomic<float> texturePercent { 0.0f };
    std::atomic<float> colorMode { 0.0f };
    std::atomic<float> oversampleChoice { 0.0f };
    std::atomic<float> mixPercent { 0.0f };
    std::atomic<float> outputDb { 0.0f };

    const juce::StringArray colorChoices { "N", "R", "S", "O" };
    const juce::StringArray oversampleChoices { "OFF", "2x", "4x", "8x", "16x" };

    IIRStage rMidPeak, rLowPeak, rAirPeak, rHighShelf, sHighShelf, oHighShelf, rLowCut;
    LowCut sLowCut, oLowCut;

private:
    static constexpr size_t numIIRStages = 7;
    using Biquad = VoicingFit::Biquad;

    std::array<IIRStage*, numIIRStages> iirStages() noexcept;
    void useDesigns (int newRateIndex) noexcept;
    void applyColour (int mode, const juce::dsp::ProcessContextReplacing<double>& wet) noexcept;

    // The wet path through the colour filters; the block itself keeps the dry signal meanwhile.
    juce::AudioBuffer<double> wetBuffer;

    // Per IIR stage (in iirStages() order) and rate.
    std::array<std::array<Biquad, numRates>, numIIRStages> designs {};
    std::array<bool, numRates> sLowCutUsable {}, oLowCutUsable {};

    juce::dsp::ProcessSpec preparedSpec { 44100.0, 0, 0 };
    int rateIndex = -1;
};
