/*
 * Designs the colour filters for the host rate and runs audio through gain, colour and the tape
 * shaper in place. prepare() must come first: it writes the designs, hands them to the cascades
 * and sizes the two work buffers. Both process() versions go through forEachChunk(), which reads
 * the settings once and passes on pieces no longer than the prepared block. With a colour chosen,
 * runColour() leaves the dry signal in the block and the filtered one in `coloured`, and the
 * shaper takes both; without one, the shaper gets the dry signal alone. The oversampled version
 * puts the up- and downsampling around the shaper only.
 */
#include "KelvoMasteringTapeSaturator.h"

#include "TapeShaper.h"

#include <algorithm>

namespace
{
    // The IIR stages' designs, in the engine's iirStages() order.
    struct Design
    {
        enum class Kind { peak, highShelf, highPass } kind;
        double frequency, q, gainDb;
    };

    // Found by index alone, so a row added or moved here needs the same change in iirStages() and
    // numIIRStages.
    constexpr Design iirDesigns[] = {
        { Design::Kind::peak,      2000.0,  0.35,  0.2 }, // rMidPeak
        { Design::Kind::peak,      120.0,   1.1,  -0.2 }, // rLowPeak
        { Design::Kind::peak,      15000.0, 0.8,   0.5 }, // rAirPeak
        { Design::Kind::highShelf, 10000.0, 0.707, -1.0 }, // rHighShelf
        { Design::Kind::highShelf, 8000.0,  0.4,  -2.0 }, // sHighShelf
        { Design::Kind::highShelf, 8000.0,  0.4,  -4.0 }, // oHighShelf
        { Design::Kind::highPass,  35.0,    0.85,  0.0 }, // rLowCut
    };

    // b0, b1, b2, a1, a2 normalised by a0. A stage whose frequency is not below half the rate
    // would be unstable or meaningless there, so it stays flat.
    std::array<double, 5> biquad (const Design& d, double rate)
    {
        // At 22050 Hz the limit is 11025 Hz, so the 15000 Hz peak turns into a pass-through while
        // the 10000 Hz shelf stays. Written as a negation so that a NaN rate also gives the flat
        // stage.
        if (! (d.frequency < rate * 0.5))
            return { 1.0, 0.0, 0.0, 0.0, 0.0 };

        using Make = juce::dsp::IIR::ArrayCoefficients<double>;
        // The high-pass takes no gain; its 0 dB in the table is a filler. For the shelves, -2 dB
        // becomes a factor of about 0.794.
        const auto gain = juce::Decibels::decibelsToGain (d.gainDb);
        const auto c = d.kind == Design::Kind::peak      ? Make::makePeakFilter (rate, d.frequency, d.q, gain)
                     : d.kind == Design::Kind::highShelf ? Make::makeHighShelf (rate, d.frequency, d.q, gain)
                                                         : Make::makeHighPass (rate, d.frequency, d.q);
        // JUCE returns six values here, b0, b1, b2, a0, a1, a2, so the divisor sits at index 3 and
        // is left out of the result.
        const auto a0 = c[3];
        return { c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0 };
    }
}

// Defined here so that the header can do with a forward declaration and need not include
// TapeShaper.h.
template <typename SampleType>
struct KelvoMastering<SampleType>::Gains : tapeshaper::ChainGains {};

template <typename SampleType>
KelvoMastering<SampleType>::KelvoMastering() = default;

template <typename SampleType>
std::array<typename KelvoMastering<SampleType>::IIRStage*, KelvoMastering<SampleType>::numIIRStages> KelvoMastering<SampleType>::iirStages() noexcept
{
    return { &rMidPeak, &rLowPeak, &rAirPeak, &rHighShelf, &sHighShelf, &oHighShelf, &rLowCut };
}

template <typename SampleType>
std::unique_ptr<HalfBandOversampler> KelvoMastering<SampleType>::makeOversampler (size_t numChannels, int stages, size_t maximumBlockSize)
{
    auto oversampler = std::make_unique<Oversampler> (numChannels, stages);
    oversampler->initProcessing (maximumBlockSize);
    return oversampler;
}

template <typename SampleType>
std::array<double, 5> KelvoMastering<SampleType>::iirStageDesign (size_t stage, double rate)
{
    // The index is not checked: it must be below numIIRStages.
    return biquad (iirDesigns[stage], rate);
}

template <typename SampleType>
void KelvoMastering<SampleType>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = static_cast<float> (spec.sampleRate);
    preparedSpec = spec;
    const auto hostRate = static_cast<double> (sampleRate);

    // The coefficients have to be in place before the cascades are prepared below, since those
    // take the values current at that moment.
    auto stages = iirStages();
    for (size_t s = 0; s < stages.size(); ++s)
    {
        const auto design = iirStageDesign (s, hostRate);
        std::copy (design.begin(), design.end(), stages[s]->state->coefficients.begin());
    }
    // A low cut whose frequency is not below half the rate is left out.
    sLowCut.cutoffFrequency = sLowCutHz < hostRate * 0.5 ? sLowCutHz : 0.0;
    oLowCut.cutoffFrequency = oLowCutHz < hostRate * 0.5 ? oLowCutHz : 0.0;
    // R runs its low cut ahead of its high shelf, unlike the order of the design table.
    rFilters.prepare (spec.numChannels, { rMidPeak.state.get(), rLowPeak.state.get(), rAirPeak.state.get(),
                                          rLowCut.state.get(), rHighShelf.state.get() });
    sFilters.prepare (spec.numChannels, { sHighShelf.state.get() }, sLowCut.cutoffFrequency, hostRate);
    oFilters.prepare (spec.numChannels, { oHighShelf.state.get() }, oLowCut.cutoffFrequency, hostRate);

    // Room for the largest chunk is made here, so that runColour() can resize on the audio thread
    // without allocating.
    wetBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    coloured.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
}

template <typename SampleType>
void KelvoMastering<SampleType>::reset() noexcept
{
    // The work buffers need no clearing: runColour() overwrites them before anything reads them.
    for (auto* filters : { &rFilters, &sFilters, &oFilters })
        filters->reset();
}

template <typename SampleType>
SampleType KelvoMastering<SampleType>::shape (SampleType wet, SampleType texture) noexcept
{
    return tapeshaper::shape (wet, texture);
}

template <typename SampleType>
typename KelvoMastering<SampleType>::Gains KelvoMastering<SampleType>::readGains() const noexcept
{
    using Decibels = juce::Decibels;
    // Loaded once for both the drive and its compensation, so the two stay reciprocal even if the
    // setting changes meanwhile: 6 dB gives about 1.995 and 0.501.
    const auto drive = driveDb.load (std::memory_order_relaxed);
    // A mix of 25 % gives a wet share of 0.25 and a dry share of 0.75.
    const auto wetShare = mixPercent.load (std::memory_order_relaxed) / 100.0f;
    return { { Decibels::decibelsToGain (inputDb.load (std::memory_order_relaxed)),
               Decibels::decibelsToGain (drive),
               Decibels::decibelsToGain (-drive),
               texturePercent.load (std::memory_order_relaxed) / 100.0f,
               wetShare,
               1.0f - wetShare,
               Decibels::decibelsToGain (outputDb.load (std::memory_order_relaxed)) } };
}

template <typename SampleType>
int KelvoMastering<SampleType>::readMode() const noexcept
{
    // The cast drops the fraction, so 2.9 selects 2; values that end up outside 1 to 3 mean no
    // colour.
    const auto mode = static_cast<int> (colorMode.load (std::memory_order_relaxed));
    return mode >= 1 && mode <= 3 ? mode : 0;
}

template <typename SampleType>
void KelvoMastering<SampleType>::applyColour (int mode, const juce::dsp::AudioBlock<double>& wet) noexcept
{
    // Indexed by mode without a check, which relies on readMode() returning 0 to 3; 0 has no
    // filters.
    IIRCascade* const filters[] = { nullptr, &rFilters, &sFilters, &oFilters };
    if (auto* f = filters[mode])
        f->process (wet);
}

template <typename SampleType>
void KelvoMastering<SampleType>::runColour (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains& gains) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    // The last argument keeps the memory already allocated when the chunk is shorter. The size
    // must still match the chunk exactly, because the filters run over the buffer's whole length.
    wetBuffer.setSize ((int) numChannels, (int) numSamples, false, false, true);
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* x = block.getChannelPointer (ch);
        auto* wet = wetBuffer.getWritePointer ((int) ch);
        for (size_t i = 0; i < numSamples; ++i)
        {
            // The input gain goes first, as the driven signal builds on it: with input 2 and drive
            // 4, a sample of 0.1 becomes 0.2 dry and 0.8 driven.
            x[i] *= gains.input;
            wet[i] = static_cast<double> (x[i] * gains.drive);
        }
    }

    applyColour (mode, juce::dsp::AudioBlock<double> (wetBuffer));

    coloured.setSize ((int) numChannels, (int) numSamples, false, false, true);
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        const auto* wet = wetBuffer.getReadPointer ((int) ch);
        auto* out = coloured.getWritePointer ((int) ch);
        for (size_t i = 0; i < numSamples; ++i)
            out[i] = static_cast<SampleType> (wet[i]);
    }
}

template <typename SampleType>
template <typename ChunkFunction>
void KelvoMastering<SampleType>::forEachChunk (const juce::dsp::ProcessContextReplacing<SampleType>& context, ChunkFunction&& processChunk) noexcept
{
    // Only what prepare() made room for: more channels pass untouched, longer blocks go in chunks.
    auto whole = context.getOutputBlock();
    whole = whole.getSubsetChannelBlock (0, std::min (whole.getNumChannels(), (size_t) preparedSpec.numChannels));
    const auto chunkSize = (size_t) preparedSpec.maximumBlockSize;
    // Before prepare() both figures are 0, and a chunk size of 0 would keep the loop below from
    // ever advancing.
    if (whole.getNumChannels() == 0 || chunkSize == 0)
        return;

    const auto gains = readGains();
    const auto mode = readMode();
    for (size_t start = 0; start < whole.getNumSamples(); start += chunkSize)
    {
        // With 512 prepared, a block of 1000 samples goes in pieces of 512 and 488.
        auto block = whole.getSubBlock (start, std::min (chunkSize, whole.getNumSamples() - start));
        processChunk (block, mode, gains);
    }
}

template <typename SampleType>
void KelvoMastering<SampleType>::process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept
{
    forEachChunk (context, [this] (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains& gains)
    {
        const auto numSamples = block.getNumSamples();
        if (mode == 0)
        {
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                tapeshaper::saturate (block.getChannelPointer (ch), numSamples, gains);
            // Leaves only this chunk's call; forEachChunk() carries on with the next one.
            return;
        }

        runColour (block, mode, gains);
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            tapeshaper::saturateColoured (block.getChannelPointer (ch), coloured.getReadPointer ((int) ch), numSamples, gains);
    });
}

template <typename SampleType>
void KelvoMastering<SampleType>::process (const juce::dsp::ProcessContextReplacing<SampleType>& context, Oversampler& oversampler) noexcept
{
    forEachChunk (context, [&] (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains& gains)
    {
        // A copy, because the same gains serve the chunks still to come.
        auto afterUpsampling = gains;
        afterUpsampling.input = 1.0f; // the input gain ran before upsampling
        // The upsampled pairs interleave their two channels: the chain works sample by sample, so
        // it runs over a pair's values as over one channel.
        const auto numPairs = juce::jmin (oversampler.getNumPairs(), (block.getNumChannels() + 1) / 2);
        if (mode == 0)
        {
            // The wet signal is the dry one times the drive: one upsampling serves both.
            block.multiplyBy (gains.input);
            oversampler.processSamplesUp (block);
            // Two channels share each pair, hence the doubling: 256 samples at 2x are 512 per
            // channel and 1024 values.
            const auto numValues = 2 * oversampler.getNumUpsampledSamples();
            for (size_t p = 0; p < numPairs; ++p)
                tapeshaper::saturate (oversampler.getUpsampledDry (p), numValues, afterUpsampling);
        }
        else
        {
            // Has to run before the upsampling, which takes the block as the dry signal with the
            // input gain already in it.
            runColour (block, mode, gains);
            const juce::dsp::AudioBlock<const SampleType> colouredBlock (coloured);
            oversampler.processSamplesUp (block, &colouredBlock);
            const auto numValues = 2 * oversampler.getNumUpsampledSamples();
            for (size_t p = 0; p < numPairs; ++p)
                tapeshaper::saturateColoured (oversampler.getUpsampledDry (p), oversampler.getUpsampledColoured (p), numValues, afterUpsampling);
        }
        oversampler.processSamplesDown (block);
    });
}

// The member templates are defined in this source file, so other sources can link only against the
// instantiation made here; another sample type needs its own line.
template class KelvoMastering<float>;
