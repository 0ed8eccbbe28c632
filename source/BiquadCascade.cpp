/*
 * Filters audio in place through up to five second-order sections in series, with two channels
 * sharing a register. prepare copies each section's coefficients into both lanes and sizes the
 * state; process then picks the kernel compiled for that section count and runs it once per
 * channel pair. The kernel works on local copies of coefficients and state and stores the state
 * back after the last sample, so that the next block carries on where this one ended.
 */
#include "BiquadCascade.h"

#include <cstring>

namespace
{
    // Two double lanes (SSE2, NEON) through the compiler's vector extensions; each lane does JUCE's
    // scalar operations in their order, without fused multiply-adds (-ffp-contract=off here).
    using Lanes = double __attribute__ ((vector_size (16)));
    using LaneMask = std::int64_t __attribute__ ((vector_size (16)));

    forcedinline Lanes load (const BiquadCascade::Pair& p) noexcept
    {
        Lanes x;
        std::memcpy (&x, p.lanes, sizeof (x));
        return x;
    }

    forcedinline void store (BiquadCascade::Pair& p, Lanes x) noexcept
    {
        std::memcpy (p.lanes, &x, sizeof (x));
    }

    // JUCE's snap to zero, whose limit is the float 1e-8.
    forcedinline Lanes snapToZero (Lanes x) noexcept
    {
        // Widened from the float, the limit is not exactly the double 1e-8, which can decide
        // whether a value right at the edge is kept.
        const auto limit = static_cast<double> (1.0e-8f);
        const Lanes limits { limit, limit };
        // Both comparisons are false for NaN, so a NaN in the state is cleared too, along with
        // small values such as 5e-9.
        const LaneMask keep = (x < -limits) | (x > limits);
        return (Lanes) ((LaneMask) x & keep);
    }

    template <int numSections>
    void run (const BiquadCascade::Section* s, BiquadCascade::SectionState* state, double* left, double* right, size_t numSamples) noexcept
    {
        Lanes b0[numSections], b1[numSections], b2[numSections], a1[numSections], a2[numSections], lv1[numSections], lv2[numSections];
        for (int k = 0; k < numSections; ++k)
        {
            b0[k] = load (s[k].b0);
            b1[k] = load (s[k].b1);
            b2[k] = load (s[k].b2);
            a1[k] = load (s[k].a1);
            a2[k] = load (s[k].a2);
            lv1[k] = load (state[k].lv1);
            lv2[k] = load (state[k].lv2);
        }

        for (size_t i = 0; i < numSamples; ++i)
        {
            // Both samples are read before either is written, so left and right may be the same
            // channel.
            Lanes x { left[i], right[i] };
            for (int k = 0; k < numSections; ++k)
            {
                const auto output = (x * b0[k]) + lv1[k];
                // Takes lv2 from the previous sample, so it must come before lv2's own update.
                // With b0, b1, b2 = 0.5, 0.25, 0.125 and a1 = a2 = 0, an input of 1, 0, 0 gives
                // 0.5, 0.25, 0.125.
                lv1[k] = (x * b1[k]) - (output * a1[k]) + lv2[k];
                lv2[k] = (x * b2[k]) - (output * a2[k]);
                x = output;
            }
            left[i] = x[0];
            right[i] = x[1];
        }

        for (int k = 0; k < numSections; ++k)
        {
            store (state[k].lv1, snapToZero (lv1[k]));
            store (state[k].lv2, snapToZero (lv2[k]));
        }
    }

    using Kernel = void (*) (const BiquadCascade::Section*, BiquadCascade::SectionState*, double*, double*, size_t) noexcept;

    Kernel kernelFor (int numSections) noexcept
    {
        switch (numSections)
        {
            case 1: return run<1>;
            case 2: return run<2>;
            case 3: return run<3>;
            case 4: return run<4>;
            case 5: return run<5>;
            // No sections, as before the first prepare: process then leaves the block unchanged.
            default: return nullptr;
        }
    }
}

void BiquadCascade::prepare (size_t numChannelsToUse, std::initializer_list<const Coefficients*> sectionsToUse)
{
    jassert (sectionsToUse.size() <= (size_t) maximumSections);
    numSections = 0;
    for (const auto* c : sectionsToUse)
    {
        if (numSections == maximumSections)
            break;
        // Five values are read, so every section must be second order; they are copied, so later
        // changes to c need another prepare.
        const auto* raw = c->getRawCoefficients();
        const auto pair = [] (double v) { return Pair { { v, v } }; };
        sections[(size_t) numSections++] = { pair (raw[0]), pair (raw[1]), pair (raw[2]), pair (raw[3]), pair (raw[4]) };
    }
    numChannels = numChannelsToUse;
    // Rounded up: three channels take two pairs, the last with an unused lane.
    state.assign ((numChannels + 1) / 2, {});
}

void BiquadCascade::reset() noexcept
{
    std::fill (state.begin(), state.end(), std::array<SectionState, maximumSections> {});
}

void BiquadCascade::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    const auto kernel = kernelFor (numSections);
    if (kernel == nullptr)
        return;

    const auto channels = juce::jmin (block.getNumChannels(), numChannels);
    for (size_t first = 0; first < channels; first += 2)
    {
        auto& pairState = state[first / 2];
        auto* left = block.getChannelPointer (first);
        if (first + 1 < channels)
        {
            kernel (sections.data(), pairState.data(), left, block.getChannelPointer (first + 1), block.getNumSamples());
        }
        else
        {
            // A channel without a partner runs in both lanes alike, which then write the same
            // samples; the partner's state is left as it was.
            const auto kept = pairState;
            for (auto& section : pairState)
            {
                section.lv1.lanes[1] = section.lv1.lanes[0];
                section.lv2.lanes[1] = section.lv2.lanes[0];
            }
            kernel (sections.data(), pairState.data(), left, left, block.getNumSamples());
            // A cascade prepared for stereo may get a mono block; channel 1 later resumes from its
            // own state.
            for (size_t k = 0; k < pairState.size(); ++k)
            {
                pairState[k].lv1.lanes[1] = kept[k].lv1.lanes[1];
                pairState[k].lv2.lanes[1] = kept[k].lv2.lanes[1];
            }
        }
    }
}
