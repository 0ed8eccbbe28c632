#include "KelvoMasteringTapeSaturator.h"

#include "VoicingFit.h"

#include <algorithm>

namespace
{
    constexpr double halfPi = 3.141592653589793 * 0.5;
    constexpr double quarterPiSquared = halfPi * halfPi;

    // Fixed -4 dB pad in front of the shaper; the shaper clips hard at |w| = 1 / tapePad.
    const float tapePad = std::pow (10.0f, -0.2f);

    // sin(x) / x as a polynomial in u = x^2, for |x| <= pi/2: Taylor terms to x^16, error below
    // 1e-13, so that the result rounds to the same float as the exact formula.
    forcedinline double sinOverX (double u) noexcept
    {
        return 1.0 + u * (-1.0 / 6.0 + u * (1.0 / 120.0 + u * (-1.0 / 5040.0 + u * (1.0 / 362880.0
             + u * (-1.0 / 39916800.0 + u * (1.0 / 6227020800.0 + u * (-1.0 / 1307674368000.0
             + u * (1.0 / 355687428096000.0))))))));
    }

    // Branch-free and inlined so that the block loops vectorise: the curve
    // sin((pi/2) y |y|^0.25) / |y|^0.25 is evaluated as (pi/2) y * sinc(theta) with
    // theta^2 = (pi/2)^2 y^2 sqrt|y|, which needs no power, no sine and no division.
    template <typename SampleType>
    forcedinline SampleType tapeShape (SampleType wet, SampleType texture) noexcept
    {
        const auto y = std::max (SampleType (-1), std::min (SampleType (1), wet * tapePad));
        const auto yd = static_cast<double> (y);
        const auto line = yd * halfPi;
        const auto curve = line * sinOverX (quarterPiSquared * yd * yd * std::sqrt (std::abs (yd)));

        const auto lineOut = static_cast<SampleType> (line);
        const auto curveOut = static_cast<SampleType> (curve);
        const auto positiveHalf = y > 0 ? lineOut : curveOut; // texture straightens the positive half only
        return positiveHalf * texture + curveOut * (SampleType (1) - texture);
    }

    // Everything the per-sample loops need, read once per block.
    struct ChainGains
    {
        float input, drive, compensation, texture, wetShare, dryShare, output;
    };

    // The hot loops are also compiled for AVX2, picked at load time where the processor has it.
    // Without fused multiply-adds (-ffp-contract=off for this file) both give the same bits. The
    // load-time choice runs before ThreadSanitizer is ready, so its builds keep one version.
   #if defined (__x86_64__) && defined (__linux__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__SANITIZE_THREAD__)
    #define KELVO_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
   #else
    #define KELVO_TARGET_CLONES
   #endif

    // The whole chain in one pass, for the voicing without filters.
    KELVO_TARGET_CLONES void saturate (float* x, size_t numSamples, const ChainGains& g) noexcept
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto dry = x[i] * g.input;
            const auto wet = tapeShape (dry * g.drive, g.texture) * g.compensation;
            x[i] = (wet * g.wetShare + dry * g.dryShare) * g.output;
        }
    }

    // The rest of the chain once the colour filters have run: x holds the dry signal.
    KELVO_TARGET_CLONES void saturateColoured (float* x, const double* coloured, size_t numSamples, const ChainGains& g) noexcept
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto wet = tapeShape (static_cast<float> (coloured[i]), g.texture) * g.compensation;
            x[i] = (wet * g.wetShare + x[i] * g.dryShare) * g.output;
        }
    }

    //==============================================================================================
    using VoicingFit::Design;

    // The IIR stages in the engine's iirStages() order.
    constexpr Design iirDesigns[] = {
        { Design::Kind::peak,      2000.0,  0.35,  0.2 }, // rMidPeak
        { Design::Kind::peak,      120.0,   1.1,  -0.2 }, // rLowPeak
        { Design::Kind::peak,      15000.0, 0.8,   0.5 }, // rAirPeak
        { Design::Kind::highShelf, 10000.0, 0.707, -1.0 }, // rHighShelf
        { Design::Kind::highShelf, 8000.0,  0.4,  -2.0 }, // sHighShelf
        { Design::Kind::highShelf, 8000.0,  0.4,  -4.0 }, // oHighShelf
        { Design::Kind::highPass,  35.0,    0.85,  0.0 }, // rLowCut
    };

    constexpr double sLowCutHz = 25.0;
    constexpr double oLowCutHz = 30.0;
}

template <typename SampleType>
KelvoMastering<SampleType>::KelvoMastering() = default;

template <typename SampleType>
std::array<typename KelvoMastering<SampleType>::IIRStage*, 7> KelvoMastering<SampleType>::iirStages() noexcept
{
    return { &rMidPeak, &rLowPeak, &rAirPeak, &rHighShelf, &sHighShelf, &oHighShelf, &rLowCut };
}

template <typename SampleType>
void KelvoMastering<SampleType>::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = static_cast<float> (spec.sampleRate);
    preparedSpec = spec;

    for (auto* stage : iirStages())
    {
        stage->reset();
        stage->prepare (spec);
    }

    for (auto* lowCut : { &sLowCut, &oLowCut })
    {
        lowCut->reset();
        lowCut->prepare (spec);
        lowCut->setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    }

    const auto hostRate = static_cast<double> (sampleRate);
    for (size_t r = 0; r < (size_t) numRates; ++r)
    {
        const auto rate = hostRate * (1 << r);
        for (size_t s = 0; s < numIIRStages; ++s)
            designs[s][r] = VoicingFit::designFor (iirDesigns[s], hostRate, rate);

        sLowCutUsable[r] = sLowCutHz < hostRate * 0.5;
        oLowCutUsable[r] = oLowCutHz < hostRate * 0.5;
    }

    wetBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    rateIndex = -1;
    setOversamplingStages (0);
}

template <typename SampleType>
void KelvoMastering<SampleType>::setOversamplingStages (int stages) noexcept
{
    const auto newRateIndex = juce::jlimit (0, numRates - 1, stages);
    if (newRateIndex != rateIndex)
        useDesigns (newRateIndex);
}

template <typename SampleType>
void KelvoMastering<SampleType>::useDesigns (int newRateIndex) noexcept
{
    rateIndex = newRateIndex;
    const auto r = (size_t) rateIndex;

    // Copied value by value into each stage's shared coefficients: nothing is allocated.
    auto stages = iirStages();
    for (size_t s = 0; s < numIIRStages; ++s)
    {
        std::copy (designs[s][r].begin(), designs[s][r].end(), stages[s]->state->coefficients.begin());
        stages[s]->reset();
    }

    auto rateSpec = preparedSpec;
    rateSpec.sampleRate = static_cast<double> (sampleRate) * (1 << rateIndex);
    for (auto* lowCut : { &sLowCut, &oLowCut })
        lowCut->prepare (rateSpec); // the same channel count as before: no allocation, state zeroed

    if (sLowCutUsable[r])
        sLowCut.setCutoffFrequency (sLowCutHz);
    if (oLowCutUsable[r])
        oLowCut.setCutoffFrequency (oLowCutHz);
}

template <typename SampleType>
void KelvoMastering<SampleType>::reset() noexcept
{
    for (auto* stage : iirStages())
        stage->reset();
    sLowCut.reset();
    oLowCut.reset();
}

template <typename SampleType>
SampleType KelvoMastering<SampleType>::shape (SampleType wet, SampleType texture) noexcept
{
    return tapeShape (wet, texture);
}

template <typename SampleType>
void KelvoMastering<SampleType>::applyColour (int mode, const juce::dsp::ProcessContextReplacing<double>& wet) noexcept
{
    const auto r = (size_t) rateIndex;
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
            if (sLowCutUsable[r])
                sLowCut.process (wet);
            sHighShelf.process (wet);
            break;
        case 3:
            if (oLowCutUsable[r])
                oLowCut.process (wet);
            oHighShelf.process (wet);
            break;
        default:
            break;
    }
}

template <typename SampleType>
void KelvoMastering<SampleType>::process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept
{
    // Only what prepare() made room for: more channels pass untouched, longer blocks go in chunks.
    auto whole = context.getOutputBlock();
    whole = whole.getSubsetChannelBlock (0, std::min (whole.getNumChannels(), (size_t) preparedSpec.numChannels));
    const auto numChannels = whole.getNumChannels();
    const auto chunkSize = (size_t) preparedSpec.maximumBlockSize;
    if (numChannels == 0 || chunkSize == 0)
        return;

    using Decibels = juce::Decibels;
    const auto drive = driveDb.load (std::memory_order_relaxed);
    const auto wetShare = mixPercent.load (std::memory_order_relaxed) / 100.0f;
    const ChainGains gains { Decibels::decibelsToGain (inputDb.load (std::memory_order_relaxed)),
                             Decibels::decibelsToGain (drive),
                             Decibels::decibelsToGain (-drive),
                             texturePercent.load (std::memory_order_relaxed) / 100.0f,
                             wetShare,
                             1.0f - wetShare,
                             Decibels::decibelsToGain (outputDb.load (std::memory_order_relaxed)) };
    const auto mode = static_cast<int> (colorMode.load (std::memory_order_relaxed));
    const bool coloured = mode >= 1 && mode <= 3;

    for (size_t start = 0; start < whole.getNumSamples(); start += chunkSize)
    {
        auto block = whole.getSubBlock (start, std::min (chunkSize, whole.getNumSamples() - start));
        const auto numSamples = block.getNumSamples();

        if (! coloured)
        {
            for (size_t ch = 0; ch < numChannels; ++ch)
                saturate (block.getChannelPointer (ch), numSamples, gains);
            continue;
        }

        wetBuffer.setSize ((int) numChannels, (int) numSamples, false, false, true);
        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer (ch);
            auto* wet = wetBuffer.getWritePointer ((int) ch);
            for (size_t i = 0; i < numSamples; ++i)
            {
                x[i] *= gains.input;
                wet[i] = static_cast<double> (x[i] * gains.drive);
            }
        }

        juce::dsp::AudioBlock<double> wetBlock (wetBuffer);
        applyColour (mode, juce::dsp::ProcessContextReplacing<double> (wetBlock));

        for (size_t ch = 0; ch < numChannels; ++ch)
            saturateColoured (block.getChannelPointer (ch), wetBuffer.getReadPointer ((int) ch), numSamples, gains);
    }
}

template class KelvoMastering<float>;
