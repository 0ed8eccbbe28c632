#include "JuceOversampledEngine.h"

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

    // The hot loops are also compiled for AVX2, picked at load time where the processor has it.
    // Without fused multiply-adds (-ffp-contract=off for this file) both give the same bits. The
    // load-time choice runs before ThreadSanitizer is ready, so its builds keep one version.
   #if defined (__x86_64__) && defined (__linux__) && defined (__GNUC__) && ! defined (__clang__) && ! defined (__SANITIZE_THREAD__)
    #define KELVO_TARGET_CLONES __attribute__ ((target_clones ("avx2", "default")))
   #else
    #define KELVO_TARGET_CLONES
   #endif

    struct ChainGains
    {
        float input, drive, compensation, texture, wetShare, dryShare, output;
    };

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
    KELVO_TARGET_CLONES void saturateColoured (float* x, const float* coloured, size_t numSamples, const ChainGains& g) noexcept
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto wet = tapeShape (coloured[i], g.texture) * g.compensation;
            x[i] = (wet * g.wetShare + x[i] * g.dryShare) * g.output;
        }
    }

    //==============================================================================================
    // The IIR stages' designs, in the engine's iirStages() order.
    struct Design
    {
        enum class Kind { peak, highShelf, highPass } kind;
        double frequency, q, gainDb;
    };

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

    // b0, b1, b2, a1, a2 normalised by a0. A stage whose frequency is not below half the rate
    // would be unstable or meaningless there, so it stays flat.
    std::array<double, 5> biquad (const Design& d, double rate)
    {
        if (! (d.frequency < rate * 0.5))
            return { 1.0, 0.0, 0.0, 0.0, 0.0 };

        using Make = juce::dsp::IIR::ArrayCoefficients<double>;
        const auto gain = juce::Decibels::decibelsToGain (d.gainDb);
        const auto c = d.kind == Design::Kind::peak      ? Make::makePeakFilter (rate, d.frequency, d.q, gain)
                     : d.kind == Design::Kind::highShelf ? Make::makeHighShelf (rate, d.frequency, d.q, gain)
                                                         : Make::makeHighPass (rate, d.frequency, d.q);
        const auto a0 = c[3];
        return { c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0 };
    }
}

template <typename SampleType>
struct JuceOversampledEngine<SampleType>::Gains : ChainGains {};

template <typename SampleType>
JuceOversampledEngine<SampleType>::JuceOversampledEngine() = default;

template <typename SampleType>
std::array<typename JuceOversampledEngine<SampleType>::IIRStage*, 7> JuceOversampledEngine<SampleType>::iirStages() noexcept
{
    return { &rMidPeak, &rLowPeak, &rAirPeak, &rHighShelf, &sHighShelf, &oHighShelf, &rLowCut };
}

template <typename SampleType>
std::unique_ptr<juce::dsp::Oversampling<SampleType>> JuceOversampledEngine<SampleType>::makeOversampler (size_t numChannels, int stages, size_t maximumBlockSize)
{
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
    const auto hostRate = static_cast<double> (sampleRate);

    auto stages = iirStages();
    for (size_t s = 0; s < stages.size(); ++s)
    {
        stages[s]->reset();
        stages[s]->prepare (spec);
        const auto design = biquad (iirDesigns[s], hostRate);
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
    sLowCutUsable = sLowCutHz < hostRate * 0.5;
    oLowCutUsable = oLowCutHz < hostRate * 0.5;
    if (sLowCutUsable)
        sLowCut.setCutoffFrequency (sLowCutHz);
    if (oLowCutUsable)
        oLowCut.setCutoffFrequency (oLowCutHz);

    wetBuffer.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
    coloured.setSize ((int) spec.numChannels, (int) spec.maximumBlockSize);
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
    for (auto& upsampler : colouredUpsamplers)
        if (upsampler != nullptr)
            upsampler->reset();
}

template <typename SampleType>
typename JuceOversampledEngine<SampleType>::Gains JuceOversampledEngine<SampleType>::readGains() const noexcept
{
    using Decibels = juce::Decibels;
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
    const auto mode = static_cast<int> (colorMode.load (std::memory_order_relaxed));
    return mode >= 1 && mode <= 3 ? mode : 0;
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::applyColour (int mode, const juce::dsp::ProcessContextReplacing<double>& wet) noexcept
{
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
            x[i] *= gains.input;
            wet[i] = static_cast<double> (x[i] * gains.drive);
        }
    }

    juce::dsp::AudioBlock<double> wetBlock (wetBuffer);
    applyColour (mode, juce::dsp::ProcessContextReplacing<double> (wetBlock));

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
    whole = whole.getSubsetChannelBlock (0, std::min (whole.getNumChannels(), (size_t) preparedSpec.numChannels));
    const auto chunkSize = (size_t) preparedSpec.maximumBlockSize;
    if (whole.getNumChannels() == 0 || chunkSize == 0)
        return;

    const auto gains = readGains();
    const auto mode = readMode();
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
                saturate (block.getChannelPointer (ch), numSamples, gains);
            return;
        }

        runColour (block, mode, gains);
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            saturateColoured (block.getChannelPointer (ch), coloured.getReadPointer ((int) ch), numSamples, gains);
    });
}

template <typename SampleType>
void JuceOversampledEngine<SampleType>::process (const juce::dsp::ProcessContextReplacing<SampleType>& context, Oversampler& oversampler) noexcept
{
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
                saturate (up.getChannelPointer (ch), up.getNumSamples(), afterUpsampling);
        }
        else
        {
            runColour (block, mode, gains);
            auto up = oversampler.processSamplesUp (block);
            const auto colouredUp = colouredUpsampler.processSamplesUp (juce::dsp::AudioBlock<SampleType> (coloured));
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                saturateColoured (up.getChannelPointer (ch), colouredUp.getChannelPointer (ch), up.getNumSamples(), afterUpsampling);
        }
        oversampler.processSamplesDown (block);
    });
}

template class JuceOversampledEngine<float>;
