#include "LiteralEngine.h"

#include <type_traits>

namespace
{
    float gain (float db) { return juce::Decibels::decibelsToGain (db); }
}

template <typename FilterSample>
void LiteralChain<FilterSample>::prepare (const juce::dsp::ProcessSpec& spec)
{
    using Coefficients = juce::dsp::IIR::Coefficients<FilterSample>;
    const auto rate = spec.sampleRate;
    *rMidPeak.state = *Coefficients::makePeakFilter (rate, 2000.0f, 0.35f, gain (0.2f));
    *rLowPeak.state = *Coefficients::makePeakFilter (rate, 120.0f, 1.1f, gain (-0.2f));
    *rAirPeak.state = *Coefficients::makePeakFilter (rate, 15000.0f, 0.8f, gain (0.5f));
    *rHighShelf.state = *Coefficients::makeHighShelf (rate, 10000.0f, 0.707f, gain (-1.0f));
    *rLowCut.state = *Coefficients::makeHighPass (rate, 35.0f, 0.85f);
    *sHighShelf.state = *Coefficients::makeHighShelf (rate, 8000.0f, 0.4f, gain (-2.0f));
    *oHighShelf.state = *Coefficients::makeHighShelf (rate, 8000.0f, 0.4f, gain (-4.0f));
    for (auto* stage : { &rMidPeak, &rLowPeak, &rAirPeak, &rHighShelf, &rLowCut, &sHighShelf, &oHighShelf })
        stage->prepare (spec);

    for (auto [lowCut, frequency] : { std::pair { &sLowCut, FilterSample (25) }, std::pair { &oLowCut, FilterSample (30) } })
    {
        lowCut->prepare (spec);
        lowCut->setType (juce::dsp::LinkwitzRileyFilterType::highpass);
        lowCut->setCutoffFrequency (frequency);
    }
}

template <typename FilterSample>
float LiteralChain<FilterSample>::shape (float wet, float texturePercent)
{
    const auto t = texturePercent / 100.0f;
    const auto y = juce::jlimit (-1.0f, 1.0f, wet * std::pow (10.0f, -0.2f));
    const auto m = std::pow (std::abs ((double) y), 0.25);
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
    const auto forEachSample = [&] (auto&& step)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                step (ch, i, block.getChannelPointer ((size_t) ch)[i]);
    };

    dryBuffer.setSize (channels, samples);
    dryBuffer.clear();
    juce::AudioBuffer<float> wetBuffer;
    wetBuffer.setSize (channels, samples);
    wetBuffer.clear();

    forEachSample ([&] (int ch, int i, float& x)
    {
        x *= gain (inputDb);
        dryBuffer.setSample (ch, i, x);
        wetBuffer.setSample (ch, i, x);
    });
    forEachSample ([&] (int ch, int i, float&) { wetBuffer.setSample (ch, i, wetBuffer.getSample (ch, i) * gain (driveDb)); });

    juce::AudioBuffer<FilterSample> filtered;
    if constexpr (std::is_same_v<FilterSample, float>)
        filtered.setDataToReferTo (wetBuffer.getArrayOfWritePointers(), channels, samples);
    else
        filtered.makeCopyOf (wetBuffer);
    juce::dsp::AudioBlock<FilterSample> wetBlock (filtered);
    juce::dsp::ProcessContextReplacing<FilterSample> wet (wetBlock);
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
    if constexpr (! std::is_same_v<FilterSample, float>)
        wetBuffer.makeCopyOf (filtered);

    forEachSample ([&] (int ch, int i, float&) { wetBuffer.setSample (ch, i, shape (wetBuffer.getSample (ch, i), texturePercent)); });
    forEachSample ([&] (int ch, int i, float&) { wetBuffer.setSample (ch, i, wetBuffer.getSample (ch, i) * gain (-driveDb)); });
    forEachSample ([&] (int ch, int i, float& x)
    {
        const auto m = mixPercent / 100.0f;
        x = wetBuffer.getSample (ch, i) * m + dryBuffer.getSample (ch, i) * (1.0f - m);
    });
    forEachSample ([&] (int, int, float& x) { x *= gain (outputDb); });
}

template class LiteralChain<float>;
template class LiteralChain<double>;
