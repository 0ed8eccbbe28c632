/*
 * Runs the signal chain on JUCE's oversampling. prepare() designs the filters, sizes the buffers
 * and builds an upsampler per factor, and until it has run process() leaves the audio untouched.
 * Both process() overloads go through forEachChunk(), which reads the atomic settings once per
 * call and hands out pieces no longer than the prepared block. With a colour chosen, runColour()
 * leaves the dry signal in the block and puts the driven, filtered one into `coloured`, and the
 * shaper takes both; with none, it works from the block alone. Filter states carry over from piece
 * to piece, so the pieces have to run in order.
 */
#include "JuceOversampledEngine.h"

#include "KelvoMasteringTapeSaturator.h"
#include "TapeShaper.h"

#include <algorithm>

namespace
{
    using Designs = KelvoMastering<float>;
}

// Derives from the shaper's own struct so that it can be passed straight to the tapeshaper
// functions, while the header only needs a forward declaration. The base is also why readGains()
// returns its values in double braces.
template <typename SampleType>
struct JuceOversampledEngine<SampleType>::Gains : tapeshaper::ChainGains {};

template <typename SampleType>
JuceOversampledEngine<SampleType>::JuceOversampledEngine() = default;

// The position in this array is the index that prepare() passes to iirStageDesign(), so the order
// has to match the designs there. It is not the order of processing: rLowCut stands last here but
// runs fourth in applyColour().
template <typename SampleType>
std::array<typename JuceOversampledEngine<SampleType>::IIRStage*, 7> JuceOversampledEngine<SampleType>::iirStages() noexcept
{
    return { &rMidPeak, &rLowPeak, &rAirPeak, &rHighShelf, &sHighShelf, &oHighShelf, &rLowCut };
}

template <typename SampleType>
std::unique_ptr<juce::dsp::Oversampling<SampleType>> JuceOversampledEngine<SampleType>::makeOversampler (size_t numChannels, int stages, size_t maximumBlockSize)
{
    // `stages` is the number of doublings, so 3 gives 8x. Integer latency, off in the constructor
    // call, is switched on below: JUCE then adds a fractional delay that brings the total to whole
    // samples. initProcessing() allocates for the largest block, so later calls must not exceed
    // it.
    auto oversampler = std::make_unique<Oversampler> (numChannels, (size_t) stages, Oversampler::filterHalfBandPolyphaseIIR, true, false);
    oversampler->initProcessing (maximumBlockSize);
    oversampler->setUsingIntegerLatency (true);
    return oversampler;
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = static_cast<float> (spec.sampleRate);
    preparedSpec = spec;
    // Taken back from the float member, so the designs use the rate as a float holds it; 44100 and
    // 48000 come through exactly.
    const auto hostRate = static_cast<double> (sampleRate);

    auto stages = iirStages();
    for (size_t s = 0; s < stages.size(); ++s)
    {
        stages[s]->reset();
        stages[s]->prepare (spec);
        const auto design = Designs::iirStageDesign (s, hostRate);
        // The channels' filters share one coefficient object, so a single copy serves them all. It
        // writes into the existing storage and does not grow it, so a design must not hold more
        // numbers than are already there.
        std::copy (design.begin(), design.end(), stages[s]->state->coefficients.begin());
    }

    auto hostSpec = spec;
    hostSpec.sampleRate = hostRate;
    for (auto* lowCut : { &sLowCut, &oLowCut })
    {
        lowCut->reset();
        lowCut->prepare (hostSpec);
        lowCut->setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    }
    // A cutoff has to lie below half the host rate. Where it does not, it is never set, and
    // applyColour() leaves that low cut out and runs the shelf alone.
    sLowCutUsable = Designs::sLowCutHz < hostRate * 0.5;
    oLowCutUsable = Designs::oLowCutHz < hostRate * 0.5;
    if (sLowCutUsable)
        sLowCut.setCutoffFrequency (Designs::sLowCutHz);
    if (oLowCutUsable)
        oLowCut.setCutoffFrequency (Designs::oLowCutHz);

    // Sized for the largest block here, so that the setSize() calls in runColour(), which ask to
    // keep the storage, need no allocation during processing.
    wetBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    coloured.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    // Index 0 holds the 2x upsampler and index 3 the 16x one. All are built up front, so a change
    // of factor allocates nothing while audio runs; jmax() keeps the sizes at 1 or more even for
    // an empty spec.
    for (size_t i = 0; i < colouredUpsamplers.size(); ++i)
        colouredUpsamplers[i] = makeOversampler (juce::jmax ((size_t) 1, (size_t) spec.numChannels), (int) i + 1,
                                                 juce::jmax ((size_t) 1, (size_t) spec.maximumBlockSize));
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::reset() noexcept
{
    for (auto* stage : iirStages())
        stage->reset();
    sLowCut.reset();
    oLowCut.reset();
    // The entries are null until prepare() has run, and reset() may be called before that.
    for (auto& upsampler : colouredUpsamplers)
        if (upsampler != nullptr)
            upsampler->reset();
}

template <typename SampleType>
typename JuceOversampledEngine<SampleType>::Gains JuceOversampledEngine<SampleType>::readGains() const noexcept
{
    using Decibels = juce::Decibels;
    // Drive and compensation come from this one load, so they cancel exactly in decibels even if
    // the setting changes meanwhile: 12 dB gives gains of about 3.98 and 0.251. The values below
    // fill the struct by position, so their order must follow its fields.
    const auto drive = driveDb.load (std::memory_order_relaxed);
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
int JuceOversampledEngine<SampleType>::readMode() const noexcept
{
    // The conversion cuts off the fraction, so 2.0 gives 2; anything outside 1 to 3 falls back to
    // 0, the mode without colour filters.
    const auto mode = static_cast<int> (colorMode.load (std::memory_order_relaxed));
    return mode >= 1 && mode <= 3 ? mode : 0;
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::applyColour (int mode, const juce::dsp::ProcessContextReplacing<double>& wet) noexcept
{
    // Only the chosen colour's filters run, in place and in this order. The others keep their
    // state as it was until their colour is chosen again or reset() clears it.
    switch (mode)
    {
        case 1:
            rMidPeak.process (wet);
            rLowPeak.process (wet);
            rAirPeak.process (wet);
            rLowCut.process (wet);
            rHighShelf.process (wet);
            break;
        case 2:
            if (sLowCutUsable)
                sLowCut.process (wet);
            sHighShelf.process (wet);
            break;
        case 3:
            if (oLowCutUsable)
                oLowCut.process (wet);
            oHighShelf.process (wet);
            break;
        default:
            break;
    }
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::runColour (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains& gains) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    wetBuffer.setSize ((int) numChannels, (int) numSamples, false, false, true);
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* x = block.getChannelPointer (ch);
        auto* wet = wetBuffer.getWritePointer ((int) ch);
        for (size_t i = 0; i < numSamples; ++i)
        {
            // The input gain is written back before the drive is applied, so both signals carry
            // it. A sample of 0.5 with an input gain of 2 and a drive gain of 4 leaves 1.0 in the
            // block and 4.0 in the wet buffer.
            x[i] *= gains.input;
            wet[i] = static_cast<double> (x[i] * gains.drive);
        }
    }

    juce::dsp::AudioBlock<double> wetBlock (wetBuffer);
    applyColour (mode, juce::dsp::ProcessContextReplacing<double> (wetBlock));

    // Set to exactly this piece's size, because the oversampled process() wraps the whole buffer
    // in a block: a larger size would feed stale samples to the upsampler.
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
void JuceOversampledEngine<SampleType>::forEachChunk (const juce::dsp::ProcessContextReplacing<SampleType>& context, ChunkFunction&& processChunk) noexcept
{
    // Only what prepare() made room for: more channels pass untouched, longer blocks go in chunks.
    auto whole = context.getOutputBlock();
    // Before prepare() the prepared channel count is 0, so the subset is empty and the return
    // below leaves the audio as it is.
    whole = whole.getSubsetChannelBlock (0, std::min (whole.getNumChannels(), (size_t) preparedSpec.numChannels));
    const auto chunkSize = (size_t) preparedSpec.maximumBlockSize;
    if (whole.getNumChannels() == 0 || chunkSize == 0)
        return;

    const auto gains = readGains();
    const auto mode = readMode();
    // The last piece takes what remains: 1200 samples with a prepared block of 512 go as 512, 512
    // and 176.
    for (size_t start = 0; start < whole.getNumSamples(); start += chunkSize)
    {
        auto block = whole.getSubBlock (start, std::min (chunkSize, whole.getNumSamples() - start));
        processChunk (block, mode, gains);
    }
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept
{
    forEachChunk (context, [this] (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains& gains)
    {
        const auto numSamples = block.getNumSamples();
        if (mode == 0)
        {
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                tapeshaper::saturate (block.getChannelPointer (ch), numSamples, gains);
            // Ends this piece only; forEachChunk() goes on with the next.
            return;
        }

        runColour (block, mode, gains);
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            tapeshaper::saturateColoured (block.getChannelPointer (ch), coloured.getReadPointer ((int) ch), numSamples, gains);
    });
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::process (const juce::dsp::ProcessContextReplacing<SampleType>& context, Oversampler& oversampler) noexcept
{
    // The highest set bit turns the factor back into its number of doublings: 8 gives 3, and so
    // index 2 below. A factor of 1 gives 0 and returns with the block unprocessed, as does a call
    // before prepare().
    const auto stages = juce::findHighestSetBit ((juce::uint32) oversampler.getOversamplingFactor());
    if (stages < 1 || stages > maximumStages || colouredUpsamplers[(size_t) stages - 1] == nullptr)
        return;
    auto& colouredUpsampler = *colouredUpsamplers[(size_t) stages - 1];

    forEachChunk (context, [&] (juce::dsp::AudioBlock<SampleType>& block, int mode, const Gains& gains)
    {
        auto afterUpsampling = gains;
        afterUpsampling.input = 1.0f; // the input gain ran before upsampling
        if (mode == 0)
        {
            // The wet signal is the dry one times the drive: one upsampling serves both.
            block.multiplyBy (gains.input);
            auto up = oversampler.processSamplesUp (block);
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                tapeshaper::saturate (up.getChannelPointer (ch), up.getNumSamples(), afterUpsampling);
        }
        else
        {
            runColour (block, mode, gains);
            // Has to follow runColour(), which applies the input gain to the block in place;
            // upsampled earlier, the dry signal would lack it.
            auto up = oversampler.processSamplesUp (block);
            const auto colouredUp = colouredUpsampler.processSamplesUp (juce::dsp::AudioBlock<SampleType> (coloured));
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                tapeshaper::saturateColoured (up.getChannelPointer (ch), colouredUp.getChannelPointer (ch), up.getNumSamples(), afterUpsampling);
        }
        // Reads the oversampler's own buffer, the one `up` refers to, which is why the shaper
        // writes its result there. The coloured upsampler only ever goes up.
        oversampler.processSamplesDown (block);
    });
}

// The member definitions live in this source file, so other files can link against the float
// version only.
template class JuceOversampledEngine<float>;
