#include "HalfBandOversampler.h"

#include "AllpassLanes.h"

#include <cstring>

namespace
{
    using allpass::Lanes;
    using allpass::LaneMask;
    using allpass::cascade;

    using Cascade = HalfBandOversampler::Cascade;
    using PathState = HalfBandOversampler::PathState;

    forcedinline Lanes load (const HalfBandOversampler::Quad& q) noexcept
    {
        Lanes x;
        std::memcpy (&x, q.lanes, sizeof (x));
        return x;
    }

    forcedinline void store (HalfBandOversampler::Quad& q, Lanes x) noexcept
    {
        std::memcpy (q.lanes, &x, sizeof (x));
    }

    // JUCE's snap to zero, lane by lane: what is not clearly above 1e-8 in size (NaN included)
    // becomes +0. JUCE does it on Intel processors only; elsewhere it leaves the work to the
    // processor's flush-to-zero mode, and so do we.
    forcedinline Lanes snapToZero (Lanes x) noexcept
    {
       #if JUCE_DSP_ENABLE_SNAP_TO_ZERO && JUCE_INTEL
        const Lanes limit { 1.0e-8f, 1.0e-8f, 1.0e-8f, 1.0e-8f };
        const LaneMask keep = (x < -limit) | (x > limit);
        return (Lanes) ((LaneMask) x & keep);
       #else
        return x;
       #endif
    }

    template <int sections>
    struct Registers
    {
        Lanes alpha[sections], v[sections];

        void load (const Cascade& c, const PathState& state) noexcept
        {
            for (int s = 0; s < sections; ++s)
            {
                alpha[s] = ::load (c.alpha[(size_t) s]);
                v[s] = ::load (state.v[(size_t) s]);
            }
        }

        void save (PathState& state) const noexcept
        {
            for (int s = 0; s < sections; ++s)
                store (state.v[(size_t) s], snapToZero (v[s]));
        }
    };

    // `pairs` independent pairs side by side, so that their recursions overlap in time. Input:
    // numSamples interleaved pairs per stream; output: twice as many, direct path first.
    template <int sections, bool delayedPathShorter, int pairs>
    void upsample (const Cascade& c, PathState* const* states, const float* const* inputs, float* const* outputs, size_t numSamples) noexcept
    {
        Registers<sections> r[pairs];
        const float* in[pairs];
        float* out[pairs];
        for (int p = 0; p < pairs; ++p)
        {
            r[p].load (c, *states[p]);
            in[p] = inputs[p];
            out[p] = outputs[p];
        }

        for (size_t i = 0; i < numSamples; ++i)
        {
            for (int p = 0; p < pairs; ++p)
            {
                const auto a = in[p][2 * i], b = in[p][2 * i + 1];
                const auto y = cascade<sections, delayedPathShorter> (r[p].alpha, r[p].v, Lanes { a, b, a, b });
                std::memcpy (out[p] + 4 * i, &y, sizeof (y));
            }
        }

        for (int p = 0; p < pairs; ++p)
            r[p].save (*states[p]);
    }

    // numSamples output pairs from twice as many input pairs: the even input sample runs down the
    // direct path, the odd one down the delayed path, whose output joins the next direct one.
    template <int sections, bool delayedPathShorter>
    void downsample (const Cascade& c, PathState& state, const float* in, float* out, size_t numSamples) noexcept
    {
        Registers<sections> r;
        r.load (c, state);
        auto previous = load (state.previous);
        const Lanes half { 0.5f, 0.5f, 0.5f, 0.5f };

        for (size_t i = 0; i < numSamples; ++i)
        {
            Lanes x;
            std::memcpy (&x, in + 4 * i, sizeof (x));
            const auto y = cascade<sections, delayedPathShorter> (r.alpha, r.v, x);
            const auto sum = (__builtin_shufflevector (previous, previous, 2, 3, 2, 3) + y) * half;
            out[2 * i] = sum[0];
            out[2 * i + 1] = sum[1];
            previous = y;
        }

        r.save (state);
        store (state.previous, previous);
    }

    using UpKernel = void (*) (const Cascade&, PathState* const*, const float* const*, float* const*, size_t) noexcept;
    using DownKernel = void (*) (const Cascade&, PathState&, const float*, float*, size_t) noexcept;

    template <int pairs>
    UpKernel upKernel (const Cascade& c) noexcept
    {
        const auto shorter = c.delayedPathShorter;
        switch (c.sections)
        {
            case 1: return shorter ? upsample<1, true, pairs> : upsample<1, false, pairs>;
            case 2: return shorter ? upsample<2, true, pairs> : upsample<2, false, pairs>;
            case 3: return shorter ? upsample<3, true, pairs> : upsample<3, false, pairs>;
            default: return shorter ? upsample<4, true, pairs> : upsample<4, false, pairs>;
        }
    }

    DownKernel downKernel (const Cascade& c) noexcept
    {
        const auto shorter = c.delayedPathShorter;
        switch (c.sections)
        {
            case 1: return shorter ? downsample<1, true> : downsample<1, false>;
            case 2: return shorter ? downsample<2, true> : downsample<2, false>;
            case 3: return shorter ? downsample<3, true> : downsample<3, false>;
            default: return shorter ? downsample<4, true> : downsample<4, false>;
        }
    }

    //==============================================================================================
    using Structure = juce::dsp::FilterDesign<float>::IIRPolyphaseAllpassStructure;

    // The whole polyphase structure as one IIR filter, as JUCE works out its stages' latency.
    juce::dsp::IIR::Coefficients<float> equivalentFilter (const Structure& structure)
    {
        using Polynomial = juce::dsp::Polynomial<float>;
        constexpr auto one = 1.0f;
        Polynomial numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });

        const auto multiply = [&] (const auto& path, Polynomial& numerator, Polynomial& denominator)
        {
            for (auto* section : path)
            {
                const auto* c = section->getRawCoefficients();
                if (section->getFilterOrder() == 1)
                {
                    numerator = numerator.getProductWith (Polynomial ({ c[0], c[1] }));
                    denominator = denominator.getProductWith (Polynomial ({ one, c[2] }));
                }
                else
                {
                    numerator = numerator.getProductWith (Polynomial ({ c[0], c[1], c[2] }));
                    denominator = denominator.getProductWith (Polynomial ({ one, c[3], c[4] }));
                }
            }
        };
        multiply (structure.directPath, numerator1, denominator1);
        multiply (structure.delayedPath, numerator2, denominator2);

        auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
        auto denominator = denominator1.getProductWith (denominator2);

        juce::dsp::IIR::Coefficients<float> result;
        result.coefficients.clear();
        const auto inversion = one / denominator[0];
        for (int i = 0; i <= numerator.getOrder(); ++i)
            result.coefficients.add (numerator[i] * inversion);
        for (int i = 1; i <= denominator.getOrder(); ++i)
            result.coefficients.add (denominator[i] * inversion);
        return result;
    }

    float latencyOf (const Structure& structure)
    {
        const auto phase = equivalentFilter (structure).getPhaseForFrequency (0.0001, 1.0);
        return static_cast<float> (-phase / (0.0001 * juce::MathConstants<double>::twoPi));
    }

    Cascade cascadeOf (const Structure& structure)
    {
        Cascade c;
        c.sections = structure.directPath.size();
        const auto delayedSections = structure.delayedPath.size() - 1; // its first section is a pure delay
        jassert (c.sections <= HalfBandOversampler::maximumCascade && delayedSections <= c.sections);
        c.delayedPathShorter = delayedSections < c.sections;
        for (int s = 0; s < c.sections; ++s)
        {
            const auto direct = structure.directPath.getObjectPointer (s)->coefficients[0];
            const auto delayed = s < delayedSections ? structure.delayedPath.getObjectPointer (s + 1)->coefficients[0] : 0.0f;
            c.alpha[(size_t) s] = { { direct, direct, delayed, delayed } };
        }
        return c;
    }
}

HalfBandOversampler::HalfBandOversampler (size_t numChannelsToUse, int numStagesToUse)
    : numChannels (juce::jmax ((size_t) 1, numChannelsToUse)),
      numPairs ((numChannels + 1) / 2),
      numStages (juce::jlimit (1, maximumStages, numStagesToUse))
{
    using Design = juce::dsp::FilterDesign<float>;
    // The transition widths and stopband levels of JUCE's maximum quality.
    for (int n = 0; n < numStages; ++n)
    {
        const auto upStructure = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.10f * (n == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) n);
        const auto downStructure = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.12f * (n == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) n);
        up[(size_t) n] = cascadeOf (upStructure);
        down[(size_t) n] = cascadeOf (downStructure);
        const auto stageLatency = latencyOf (upStructure) + latencyOf (downStructure);
        uncompensatedLatency += stageLatency / static_cast<float> ((size_t) 2 << n);
    }

    // The fractional delay that makes the latency whole, as JUCE chooses it for its Thiran delay.
    fractionalDelay = 1.0f - (uncompensatedLatency - std::floor (uncompensatedLatency));
    if (juce::approximatelyEqual (fractionalDelay, 1.0f))
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    // JUCE's Thiran delay line for that delay: between 0.618 and 1.618 samples it reads the newest
    // input and the one before.
    auto delayInt = (int) std::floor (fractionalDelay);
    auto delayFrac = fractionalDelay - (float) delayInt;
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        ++delayFrac;
        --delayInt;
    }
    jassert (delayInt == 0 || fractionalDelay == 0.0f);
    thiranAlpha = (1.0f - delayFrac) / (1.0f + delayFrac);
}

void HalfBandOversampler::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    maximumBlockSize = maximumNumberOfSamplesBeforeOversampling;
    for (int l = 0; l <= numStages; ++l)
    {
        const auto size = numPairs * 2 * (maximumBlockSize << l);
        dryLevels[l].assign (size, 0.0f);
        colouredLevels[l].assign (size, 0.0f);
    }
    for (int n = 0; n < numStages; ++n)
        for (auto* states : { &dryUp, &colouredUp, &dryDown })
            (*states)[(size_t) n].assign (numPairs, PathState {});

    thiran.assign (numChannels, {});
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto* states : { &dryUp, &colouredUp, &dryDown })
        for (auto& stage : *states)
            std::fill (stage.begin(), stage.end(), PathState {});
    std::fill (thiran.begin(), thiran.end(), ThiranState {});
    numSamplesUp = 0;
}

float* HalfBandOversampler::level (std::vector<float>* levels, int index, size_t pair) noexcept
{
    return levels[index].data() + pair * 2 * (maximumBlockSize << index);
}

void HalfBandOversampler::interleave (const juce::dsp::AudioBlock<const float>& block, std::vector<float>* levels) noexcept
{
    const auto available = juce::jmin (block.getNumChannels(), numChannels);
    const auto length = juce::jmin (block.getNumSamples(), numSamplesUp);
    for (size_t p = 0; p < numPairs; ++p)
    {
        auto* out = level (levels, 0, p);
        for (size_t c = 0; c < 2; ++c)
        {
            const auto channel = 2 * p + c;
            const auto* in = channel < available ? block.getChannelPointer (channel) : nullptr;
            for (size_t i = 0; i < numSamplesUp; ++i)
                out[2 * i + c] = in != nullptr && i < length ? in[i] : 0.0f;
        }
    }
}

void HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& dry,
                                            const juce::dsp::AudioBlock<const float>* coloured) noexcept
{
    numSamplesUp = juce::jmin (dry.getNumSamples(), maximumBlockSize);
    interleave (dry, dryLevels);
    if (coloured != nullptr)
        interleave (*coloured, colouredLevels);

    // A pair's dry and coloured signals side by side, so that their recursions overlap in time.
    for (int n = 0; n < numStages; ++n)
    {
        const auto& c = up[(size_t) n];
        const auto numSamples = numSamplesUp << n;
        for (size_t p = 0; p < numPairs; ++p)
        {
            PathState* states[] = { &dryUp[(size_t) n][p], &colouredUp[(size_t) n][p] };
            const float* in[] = { level (dryLevels, n, p), level (colouredLevels, n, p) };
            float* out[] = { level (dryLevels, n + 1, p), level (colouredLevels, n + 1, p) };
            if (coloured != nullptr)
                upKernel<2> (c) (c, states, in, out, numSamples);
            else
                upKernel<1> (c) (c, states, in, out, numSamples);
        }
    }
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numSamples = juce::jmin (output.getNumSamples(), maximumBlockSize);
    for (int n = numStages - 1; n >= 0; --n)
    {
        const auto& c = down[(size_t) n];
        const auto kernel = downKernel (c);
        for (size_t p = 0; p < numPairs; ++p)
            kernel (c, dryDown[(size_t) n][p], level (dryLevels, n + 1, p), level (dryLevels, n, p), numSamples << n);
    }

    const auto channels = juce::jmin (output.getNumChannels(), numChannels);
    for (size_t channel = 0; channel < channels; ++channel)
    {
        const auto* in = level (dryLevels, 0, channel / 2) + channel % 2;
        auto* out = output.getChannelPointer (channel);
        if (fractionalDelay > 0.0f)
        {
            // The delay line's output value2 + alpha (value1 - v), one channel after the other.
            auto [lastInput, lastOutput] = thiran[channel];
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = in[2 * i];
                lastOutput = lastInput + thiranAlpha * (x - lastOutput);
                lastInput = x;
                out[i] = lastOutput;
            }
            thiran[channel] = { lastInput, lastOutput };
        }
        else
        {
            for (size_t i = 0; i < numSamples; ++i)
                out[i] = in[2 * i];
        }
    }
}
