/*
 * Runs a saturation chain over one block in place, in plain steps that each finish the whole block
 * before the next begins. prepare designs the filters for the host rate and builds the
 * oversamplers; process reads the public settings anew on every call, so they may change between
 * blocks without another prepare. Filter and oversampler states carry over from block to block, so
 * the blocks of one signal must come in order, and prepare has to run before the first of them.
 */
#include "LiteralEngine.h"

#include <type_traits>

namespace
{
    float gain (float db) { return juce::Decibels::decibelsToGain (db); }
}

template <typename FilterSample>
void LiteralChain<FilterSample>::prepare (const juce::dsp::ProcessSpec& spec, int oversampleStages)
{
    using Coefficients = juce::dsp::IIR::Coefficients<FilterSample>;
    const auto rate = spec.sampleRate;
    const auto f = [] (double value) { return static_cast<FilterSample> (value); };
    const auto fromDb = [&] (double db) { return f (juce::Decibels::decibelsToGain (db)); };
    *rMidPeak.state = *Coefficients::makePeakFilter (rate, f (2000.0), f (0.35), fromDb (0.2));
    *rLowPeak.state = *Coefficients::makePeakFilter (rate, f (120.0), f (1.1), fromDb (-0.2));
    *rAirPeak.state = *Coefficients::makePeakFilter (rate, f (15000.0), f (0.8), fromDb (0.5));
    *rHighShelf.state = *Coefficients::makeHighShelf (rate, f (10000.0), f (0.707), fromDb (-1.0));
    *rLowCut.state = *Coefficients::makeHighPass (rate, f (35.0), f (0.85));
    *sHighShelf.state = *Coefficients::makeHighShelf (rate, f (8000.0), f (0.4), fromDb (-2.0));
    *oHighShelf.state = *Coefficients::makeHighShelf (rate, f (8000.0), f (0.4), fromDb (-4.0));
    for (auto* stage : { &rMidPeak, &rLowPeak, &rAirPeak, &rHighShelf, &rLowCut, &sHighShelf, &oHighShelf })
        stage->prepare (spec);

    for (auto [lowCut, frequency] : { std::pair { &sLowCut, f (25.0) }, std::pair { &oLowCut, f (30.0) } })
    {
        // prepare comes first because the cutoff becomes coefficients by way of the sample rate
        // stored here.
        lowCut->prepare (spec);
        lowCut->setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        lowCut->setCutoffFrequency (frequency);
    }

    // Cleared first so that preparing again with 0 stages leaves null pointers, which process
    // takes as no oversampling.
    dryOversampler.reset();
    colouredUpsampler.reset();
    if (oversampleStages > 0)
        for (auto* oversampler : { &dryOversampler, &colouredUpsampler })
        {
            *oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                spec.numChannels, (size_t) oversampleStages,
                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
            (*oversampler)->initProcessing (spec.maximumBlockSize);
        }
}

template <typename FilterSample>
float LiteralChain<FilterSample>::shape (float wet, float texturePercent)
{
    // Worked example: wet 1 becomes y = 0.631 and m = 0.891, so theta = 0.883, s = 0.867 and a =
    // 0.991; texture 50 returns 0.929. For wet -1, a equals s, so the result is -0.867 at whatever
    // texture.
    const auto t = texturePercent / 100.0f;
    const auto y = juce::jlimit (-1.0f, 1.0f, wet * std::pow (10.0f, -0.2f));
    const auto m = std::pow (std::abs ((double) y), 0.25);
    // Zero input gives m = 0 and would divide by it below; the negated test sends NaN this way as
    // well.
    if (! (m > 0.0))
        return y * t + y * (1.0f - t);
    const auto theta = (double) y * m * 3.141592653589793 * 0.5;
    const auto s = (float) (std::sin (theta) / m);
    const auto a = y > 0 ? (float) (theta / m) : s;
    return a * t + s * (1.0f - t);
}

// One step after the other over the whole block, as the chain reads.
template <typename FilterSample>
void LiteralChain<FilterSample>::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    const auto channels = (int) block.getNumChannels();
    const auto samples = (int) block.getNumSamples();
    // The length comes from the block passed in, since an upsampled one is longer: 512 samples at
    // 4x are 2048.
    const auto forEachSample = [channels] (juce::dsp::AudioBlock<float>& b, auto&& step)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < (int) b.getNumSamples(); ++i)
                step (ch, i, b.getChannelPointer ((size_t) ch)[i]);
    };

    // At the host rate: the block becomes the dry signal, a copy of it driven becomes the wet one.
    forEachSample (block, [&] (int, int, float& x) { x *= gain (inputDb); });
    juce::AudioBuffer<float> drivenBuffer (channels, samples);
    juce::dsp::AudioBlock<float> driven (drivenBuffer);
    // Copied after the input gain and before the drive, so both paths carry the first and the dry
    // one never gets the second.
    driven.copyFrom (block);
    forEachSample (driven, [&] (int, int, float& x) { x *= gain (driveDb); });

    juce::AudioBuffer<FilterSample> filtered (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            filtered.setSample (ch, i, (FilterSample) drivenBuffer.getSample (ch, i));
    juce::dsp::AudioBlock<FilterSample> wetBlock (filtered);
    juce::dsp::ProcessContextReplacing<FilterSample> wet (wetBlock);
    // The fraction is dropped; 0 and values without a case leave the driven copy unfiltered.
    switch ((int) colorMode)
    {
        case 1:
            for (auto* stage : { &rMidPeak, &rLowPeak, &rAirPeak, &rLowCut, &rHighShelf })
                stage->process (wet);
            break;
        case 2:
            sLowCut.process (wet);
            sHighShelf.process (wet);
            break;
        case 3:
            oLowCut.process (wet);
            oHighShelf.process (wet);
            break;
        default:
            break;
    }
    juce::AudioBuffer<float> colouredBuffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            colouredBuffer.setSample (ch, i, (float) filtered.getSample (ch, i));
    juce::dsp::AudioBlock<float> coloured (colouredBuffer);

    // Both upsampled apart; from here on at the oversampled rate.
    auto dry = dryOversampler != nullptr ? dryOversampler->processSamplesUp (block) : block;
    auto shaped = colouredUpsampler != nullptr ? colouredUpsampler->processSamplesUp (coloured) : coloured;

    forEachSample (shaped, [&] (int, int, float& w) { w = shape (w, texturePercent); });
    forEachSample (shaped, [&] (int, int, float& w) { w *= gain (-driveDb); });
    forEachSample (dry, [&] (int ch, int i, float& x)
    {
        const auto m = mixPercent / 100.0f;
        x = shaped.getSample (ch, i) * m + x * (1.0f - m);
    });
    forEachSample (dry, [&] (int, int, float& x) { x *= gain (outputDb); });

    // Reads back the oversampler's own buffer, the one dry refers to, which is why the mix is
    // written into dry and not into shaped.
    if (dryOversampler != nullptr)
        dryOversampler->processSamplesDown (block);
}

// The member definitions live in this source file, so each sample type in use needs its
// instantiation here.
template class LiteralChain<float>;
template class LiteralChain<double>;
