#pragma once

#include "IIRCascade.h"
#include "HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// The tape-saturation engine: input gain, drive, colour voicing, sine tape shaper, drive
// compensation, dry/wet mix and output gain, processed in place on one block.
//
// Everything ahead of the shaper is linear, so it runs at the host rate, where the voicings are
// designed, whatever the oversampling: only the shaper and what follows it run oversampled. The
// voicings are therefore the same at every factor by construction.
//
// The seven settings hold raw parameter values in their own units (dB, percent, choice index) and
// may be written from any thread while the audio thread processes; each block reads them once.
template <typename SampleType>
class KelvoMastering
{
public:
    using Oversampler = HalfBandOversampler;

    KelvoMastering();

    // spec: the host rate, the host's largest block and the channel count.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Back to the state prepare() leaves, every colour filter silent, without allocating (the
    // oversampler, upsampling the coloured signal too, has its own reset).
    void reset() noexcept;

    // The whole chain at the host rate.
    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept;

    // The chain split at the shaper: the linear stages at the host rate, then the dry and the
    // coloured signal upsampled alike by `oversampler`, which also brings the result back down,
    // the shaper, compensation, mix and output gain at the oversampled rate.
    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context, Oversampler& oversampler) noexcept;

    // The one oversampler design of the plug-in: one object upsamples both the dry and the
    // coloured signal, which must stay in phase.
    static std::unique_ptr<Oversampler> makeOversampler (size_t numChannels, int stages, size_t maximumBlockSize);
    static constexpr int maximumStages = 4;

    // The tape shaper alone, for one sample after drive and colour, texture as a fraction 0..1.
    static SampleType shape (SampleType wet, SampleType texture) noexcept;

    // The colour filters run in double precision: "OFF" has always run them so, and its output
    // stays bit for bit what it was. An IIR stage is its design (`state`, its coefficients, as in
    // JUCE's processor duplicator); the voicings' sections run in the cascades below.
    struct IIRStage
    {
        juce::dsp::IIR::Coefficients<double>::Ptr state { new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0) };
    };
    // The designs of the IIR stages for a rate, in the order rMidPeak, rLowPeak, rAirPeak,
    // rHighShelf, sHighShelf, oHighShelf, rLowCut: b0, b1, b2, a1, a2 normalised by a0.
    static constexpr size_t numIIRStages = 7;
    static std::array<double, 5> iirStageDesign (size_t stage, double rate);
    static constexpr double sLowCutHz = 25.0, oLowCutHz = 30.0;

    // A low cut's design: a fourth-order Linkwitz-Riley high-pass, 0 Hz where it cannot be used.
    struct LowCut
    {
        double cutoffFrequency = 0.0;
        double getCutoffFrequency() const noexcept { return cutoffFrequency; }
        juce::dsp::LinkwitzRileyFilterType getType() const noexcept { return juce::dsp::LinkwitzRileyFilterType::highpass; }
    };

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
    struct Gains;

    std::array<IIRStage*, numIIRStages> iirStages() noexcept;
    Gains readGains() const noexcept;
    int readMode() const noexcept;
    // The block in prepared-size pieces, with the settings read once for all of them.
    template <typename ChunkFunction>
    void forEachChunk (const juce::dsp::ProcessContextReplacing<SampleType>&, ChunkFunction&&) noexcept;
    // Input gain in place, so that the block becomes the dry signal; the driven signal through the
    // colour filters into `coloured`.
    void runColour (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains&) noexcept;
    void applyColour (int mode, const juce::dsp::AudioBlock<double>& wet) noexcept;

    // The voicings' filters with their state: R's five sections, S's and O's low cut and shelf.
    IIRCascade rFilters, sFilters, oFilters;

    juce::AudioBuffer<double> wetBuffer;      // the driven signal through the colour filters
    juce::AudioBuffer<SampleType> coloured;   // the same in the engine's precision, for the shaper

    juce::dsp::ProcessSpec preparedSpec { 44100.0, 0, 0 };
};
