#include "IIRCascade.h"

#include <cstring>

namespace
{
    // Two double lanes (SSE2, NEON) through the compiler's vector extensions; each lane does JUCE's
    // scalar operations in their order, without fused multiply-adds (-ffp-contract=off here).
    using Lanes = double __attribute__ ((vector_size (16)));
    using LaneMask = std::int64_t __attribute__ ((vector_size (16)));

    forcedinline Lanes load (const IIRCascade::Pair& p) noexcept
    {
        Lanes x;
        std::memcpy (&x, p.lanes, sizeof (x));
        return x;
    }

    forcedinline void store (IIRCascade::Pair& p, Lanes x) noexcept
    {
        std::memcpy (p.lanes, &x, sizeof (x));
    }

    // JUCE's snap to zero, whose limit is the float 1e-8, on Intel processors only, as JUCE's.
    forcedinline Lanes snapToZero (Lanes x) noexcept
    {
       #if JUCE_DSP_ENABLE_SNAP_TO_ZERO && JUCE_INTEL
        const auto limit = static_cast<double> (1.0e-8f);
        const Lanes limits { limit, limit };
        const LaneMask keep = (x < -limits) | (x > limits);
        return (Lanes) ((LaneMask) x & keep);
       #else
        return x;
       #endif
    }

    template <int numSections, bool withLowCut>
    void run (const IIRCascade::Section* s, const IIRCascade::LowCut& lc, IIRCascade::PairState& state,
              double* left, double* right, size_t numSamples) noexcept
    {
        constexpr int size = numSections > 0 ? numSections : 1;
        Lanes b0[size], b1[size], b2[size], a1[size], a2[size], lv1[size], lv2[size];
        for (int k = 0; k < numSections; ++k)
        {
            b0[k] = load (s[k].b0);
            b1[k] = load (s[k].b1);
            b2[k] = load (s[k].b2);
            a1[k] = load (s[k].a1);
            a2[k] = load (s[k].a2);
            lv1[k] = load (state.sections[(size_t) k].lv1);
            lv2[k] = load (state.sections[(size_t) k].lv2);
        }
        const auto g = load (lc.g), h = load (lc.h), r2PlusG = load (lc.r2PlusG);
        auto s1 = load (state.s1), s2 = load (state.s2), s3 = load (state.s3), s4 = load (state.s4);

        // The sections run in rounds skewed by a sample: section k takes what section k - 1 put
        // out in the round before, the last section first so that each input is taken before it is
        // overwritten. No section then waits on another within a round, only on its own state.
        constexpr size_t lag = numSections > 1 ? (size_t) numSections - 1 : 0;
        Lanes pending[size] {};
        const auto round = [&] (size_t i, auto all)
        {
            for (int k = size - 1; k >= 0; --k)
            {
                if (! decltype (all)::value && ! (i >= (size_t) k && i - (size_t) k < numSamples))
                    continue;

                Lanes x;
                if (k == 0)
                {
                    x = Lanes { left[i], right[i] };
                    if (withLowCut)
                    {
                        // Two state-variable stages, high-pass output of both.
                        const auto yH = (x - r2PlusG * s1 - s2) * h;
                        const auto yB = g * yH + s1;
                        s1 = g * yH + yB;
                        const auto yL = g * yB + s2;
                        s2 = g * yB + yL;

                        const auto yH2 = (yH - r2PlusG * s3 - s4) * h;
                        const auto yB2 = g * yH2 + s3;
                        s3 = g * yH2 + yB2;
                        const auto yL2 = g * yB2 + s4;
                        s4 = g * yB2 + yL2;
                        x = yH2;
                    }
                }
                else
                {
                    x = pending[k];
                }
                if (numSections > 0)
                {
                    const auto output = (x * b0[k]) + lv1[k];
                    lv1[k] = (x * b1[k]) - (output * a1[k]) + lv2[k];
                    lv2[k] = (x * b2[k]) - (output * a2[k]);
                    x = output;
                }
                if (k == size - 1)
                {
                    left[i - (size_t) k] = x[0];
                    right[i - (size_t) k] = x[1];
                }
                else
                {
                    pending[k + 1] = x;
                }
            }
        };
        const auto rounds = numSamples + lag;
        size_t i = 0;
        for (; i < std::min (lag, rounds); ++i)
            round (i, std::false_type {});
        for (; i < numSamples; ++i)
            round (i, std::true_type {});
        for (; i < rounds; ++i)
            round (i, std::false_type {});

        for (int k = 0; k < numSections; ++k)
        {
            store (state.sections[(size_t) k].lv1, snapToZero (lv1[k]));
            store (state.sections[(size_t) k].lv2, snapToZero (lv2[k]));
        }
        if (withLowCut)
        {
            store (state.s1, snapToZero (s1));
            store (state.s2, snapToZero (s2));
            store (state.s3, snapToZero (s3));
            store (state.s4, snapToZero (s4));
        }
    }

    // Lane 1 of every state value of `to` from lane `lane` of `from`.
    void setSecondLane (IIRCascade::PairState& to, const IIRCascade::PairState& from, int lane) noexcept
    {
        const auto set = [lane] (IIRCascade::Pair& t, const IIRCascade::Pair& f) { t.lanes[1] = f.lanes[lane]; };
        for (size_t k = 0; k < to.sections.size(); ++k)
        {
            set (to.sections[k].lv1, from.sections[k].lv1);
            set (to.sections[k].lv2, from.sections[k].lv2);
        }
        set (to.s1, from.s1);
        set (to.s2, from.s2);
        set (to.s3, from.s3);
        set (to.s4, from.s4);
    }

    using Kernel = void (*) (const IIRCascade::Section*, const IIRCascade::LowCut&, IIRCascade::PairState&,
                             double*, double*, size_t) noexcept;

    template <bool withLowCut>
    Kernel kernelFor (int numSections) noexcept
    {
        switch (numSections)
        {
            case 0: return run<0, withLowCut>;
            case 1: return run<1, withLowCut>;
            case 2: return run<2, withLowCut>;
            case 3: return run<3, withLowCut>;
            case 4: return run<4, withLowCut>;
            default: return run<5, withLowCut>;
        }
    }
}

void IIRCascade::prepare (size_t numChannelsToUse, std::initializer_list<const Coefficients*> sectionsToUse,
                          double lowCutHz, double sampleRate)
{
    // JUCE's LinkwitzRileyFilter<double> design.
    withLowCut = lowCutHz > 0.0;
    if (withLowCut)
    {
        const auto g = std::tan (juce::MathConstants<double>::pi * lowCutHz / sampleRate);
        const auto r2 = std::sqrt (2.0);
        const auto h = 1.0 / (1.0 + r2 * g + g * g);
        lowCut = { { { g, g } }, { { h, h } }, { { r2 + g, r2 + g } } };
    }

    jassert (sectionsToUse.size() <= (size_t) maximumSections);
    numSections = 0;
    for (const auto* c : sectionsToUse)
    {
        if (numSections == maximumSections)
            break;
        const auto* raw = c->getRawCoefficients();
        const auto pair = [] (double v) { return Pair { { v, v } }; };
        sections[(size_t) numSections++] = { pair (raw[0]), pair (raw[1]), pair (raw[2]), pair (raw[3]), pair (raw[4]) };
    }
    numChannels = numChannelsToUse;
    state.assign ((numChannels + 1) / 2, {});
}

void IIRCascade::reset() noexcept
{
    std::fill (state.begin(), state.end(), PairState {});
}

void IIRCascade::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    const auto kernel = withLowCut ? kernelFor<true> (numSections) : kernelFor<false> (numSections);

    const auto channels = juce::jmin (block.getNumChannels(), numChannels);
    for (size_t first = 0; first < channels; first += 2)
    {
        auto& pairState = state[first / 2];
        auto* left = block.getChannelPointer (first);
        if (first + 1 < channels)
        {
            kernel (sections.data(), lowCut, pairState, left, block.getChannelPointer (first + 1), block.getNumSamples());
        }
        else
        {
            // A channel without a partner runs in both lanes alike, which then write the same
            // samples; the partner's state is left as it was.
            const auto kept = pairState;
            setSecondLane (pairState, kept, 0);
            kernel (sections.data(), lowCut, pairState, left, left, block.getNumSamples());
            setSecondLane (pairState, kept, 1);
        }
    }
}
