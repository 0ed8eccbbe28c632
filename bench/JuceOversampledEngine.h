#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// The engine as it ran on JUCE's oversampling, its dry and coloured signals upsampled one after
// the other: kept as it was, as the benchmark's baseline.
template <typename SampleType>
class JuceOversampledEngine
{
public:
    using Oversampler = juce::dsp::Oversampling<SampleType>;

    JuceOversampledEngine();

    // spec: the host rate, the host's largest block and the channel count. Also builds the
    // upsamplers of the coloured signal, one per oversampling factor.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Back to the state prepare() leaves, every filter and upsampler silent, without allocating.
    void reset() noexcept;

    // The whole chain at the host rate.
    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept;

    // The chain split at the shaper: the linear stages at the host rate, then the dry and the
    // coloured signal upsampled alike (the dry one by `oversampler`, which also brings the result
    // back down), the shaper, compensation, mix and output gain at the oversampled rate.
    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context, Oversampler& oversampler) noexcept;

    // The one oversampler design of the plug-in: the dry and the coloured signal must stay in phase.
    static std::unique_ptr<Oversampler> makeOversampler (size_t numChannels, int stages, size_t maximumBlockSize);
    static constexpr int maximumStages = 4;

    // The colour filters run in double precision: "OFF" has always run them so, and its output
    // stays bit for bit what it was.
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
    struct Gains;

    std::array<IIRStage*, 7> iirStages() noexcept;
    Gains readGains() const noexcept;
    int readMode() const noexcept;
    // The block in prepared-size pieces, with the settings read once for all of them.
    template <typename ChunkFunction>
    void forEachChunk (const juce::dsp::ProcessContextReplacing<SampleType>&, ChunkFunction&&) noexcept;
    // Input gain in place, so that the block becomes the dry signal; the driven signal through the
    // colour filters into `coloured`.
    void runColour (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains&) noexcept;
    void applyColour (int mode, const juce::dsp::ProcessContextReplacing<double>& wet) noexcept;

    juce::AudioBuffer<double> wetBuffer;      // the driven signal through the colour filters
    juce::AudioBuffer<SampleType> coloured;   // the same in the engine's precision, for the shaper
    std::array<std::unique_ptr<Oversampler>, maximumStages> colouredUpsamplers;
    bool sLowCutUsable = false, oLowCutUsable = false;

    juce::dsp::ProcessSpec preparedSpec { 44100.0, 0, 0 };
};
