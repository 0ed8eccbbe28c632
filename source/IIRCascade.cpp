#include "IIRCascade.h"

#include "ProcessorVersions.h"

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

    // Two sections' two channels side by side, the channels in the register's two halves: the
    // first section in lanes 0 and 2, the second in lanes 1 and 3. Passing an output on to the
    // next section then stays within each half, the quickest shuffle there is. One AVX register,
    // or two of SSE2 or NEON.
    using Quad = double __attribute__ ((vector_size (32)));
    using QuadMask = std::int64_t __attribute__ ((vector_size (32)));

    // Section k's lanes among groups of two, and the same set to x.
    template <int groups>
    forcedinline Lanes sectionOf (const Quad (&q)[groups], int k) noexcept
    {
        const auto& group = q[k / 2];
        return k % 2 == 0 ? Lanes { group[0], group[2] } : Lanes { group[1], group[3] };
    }

    template <int groups>
    forcedinline void setSection (Quad (&q)[groups], int k, Lanes x) noexcept
    {
        auto& group = q[k / 2];
        group = k % 2 == 0 ? Quad { x[0], group[1], x[1], group[3] } : Quad { group[0], x[0], group[2], x[1] };
    }

    struct Job
    {
        const IIRCascade::Section* s;
        const IIRCascade::LowCut& lc;
        IIRCascade::PairState& state;
        double* left;
        double* right;
        size_t numSamples;
    };

    template <int numSections, bool withLowCut>
    forcedinline void run (const Job& job) noexcept
    {
        auto& state = job.state;
        auto* const left = job.left;
        auto* const right = job.right;
        const auto numSamples = job.numSamples;

        // Section k in group k / 2, half k % 2; a last group with one section runs a silent one
        // beside it, whose lanes are never read.
        constexpr int groups = numSections > 0 ? (numSections + 1) / 2 : 1;
        Quad b0[groups] {}, b1[groups] {}, b2[groups] {}, a1[groups] {}, a2[groups] {}, lv1[groups] {}, lv2[groups] {};
        for (int k = 0; k < numSections; ++k)
        {
            const auto& section = job.s[k];
            setSection (b0, k, load (section.b0));
            setSection (b1, k, load (section.b1));
            setSection (b2, k, load (section.b2));
            setSection (a1, k, load (section.a1));
            setSection (a2, k, load (section.a2));
            setSection (lv1, k, load (state.sections[(size_t) k].lv1));
            setSection (lv2, k, load (state.sections[(size_t) k].lv2));
        }
        const auto g = load (job.lc.g), h = load (job.lc.h), r2PlusG = load (job.lc.r2PlusG);
        auto s1 = load (state.s1), s2 = load (state.s2), s3 = load (state.s3), s4 = load (state.s4);

        const auto lowCut = [&] (Lanes x)
        {
            if (! withLowCut)
                return x;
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
            return yH2;
        };

        // The sections run in rounds skewed by a sample: section k takes what section k - 1 put
        // out in the round before. No section then waits on another within a round, only on its
        // own state; a round's inputs are all taken before any section's output is replaced.
        constexpr size_t lag = numSections > 1 ? (size_t) numSections - 1 : 0;
        Quad out[groups] {};
        const auto round = [&] (size_t i, auto all)
        {
            const auto active = [&] (int k) { return i >= (size_t) k && i - (size_t) k < numSamples; };
            auto x = Lanes {};
            if (decltype (all)::value || active (0))
                x = lowCut (Lanes { left[i], right[i] });
            if constexpr (numSections == 0)
            {
                left[i] = x[0];
                right[i] = x[1];
                return;
            }

            Quad in[groups];
            in[0] = __builtin_shufflevector (Quad { x[0], 0.0, x[1], 0.0 }, out[0], 0, 4, 2, 6);
            for (int j = 1; j < groups; ++j)
                in[j] = __builtin_shufflevector (out[j - 1], out[j], 1, 4, 3, 6);
            for (int j = 0; j < groups; ++j)
            {
                const auto output = (in[j] * b0[j]) + lv1[j];
                const auto nextLv1 = (in[j] * b1[j]) - (output * a1[j]) + lv2[j];
                const auto nextLv2 = (in[j] * b2[j]) - (output * a2[j]);
                if (decltype (all)::value)
                {
                    out[j] = output;
                    lv1[j] = nextLv1;
                    lv2[j] = nextLv2;
                }
                else
                {
                    // A section before its first sample or after its last keeps its state.
                    const std::int64_t first = active (2 * j) ? -1 : 0, second = active (2 * j + 1) ? -1 : 0;
                    const QuadMask keep { first, second, first, second };
                    out[j] = keep ? output : out[j];
                    lv1[j] = keep ? nextLv1 : lv1[j];
                    lv2[j] = keep ? nextLv2 : lv2[j];
                }
            }
            if (decltype (all)::value || active (numSections - 1))
            {
                const auto y = sectionOf (out, numSections - 1);
                left[i - lag] = y[0];
                right[i - lag] = y[1];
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
            store (state.sections[(size_t) k].lv1, snapToZero (sectionOf (lv1, k)));
            store (state.sections[(size_t) k].lv2, snapToZero (sectionOf (lv2, k)));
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

    template <bool withLowCut>
    forcedinline void runSections (int numSections, const Job& job) noexcept
    {
        switch (numSections)
        {
            case 0: return run<0, withLowCut> (job);
            case 1: return run<1, withLowCut> (job);
            case 2: return run<2, withLowCut> (job);
            case 3: return run<3, withLowCut> (job);
            case 4: return run<4, withLowCut> (job);
            default: return run<5, withLowCut> (job);
        }
    }

    forcedinline void runAny (int numSections, bool withLowCut, const Job& job) noexcept
    {
        withLowCut ? runSections<true> (numSections, job) : runSections<false> (numSections, job);
    }

    void runBaseline (int numSections, bool withLowCut, const Job& job) noexcept { runAny (numSections, withLowCut, job); }

    // The kernels are also compiled for AVX-512 (x86-64-v4) and AVX2, where two sections' two
    // channels fill one register, the widest the processor has chosen when a cascade is made;
    // elsewhere the baseline is what the compiler gives (SSE2 on x86-64, NEON on arm64). The
    // version changes how, never which, operations run: without fused multiply-adds each gives
    // the same bits.
    struct Version
    {
        const char* name;
        bool (*available)() noexcept; // null: every processor runs it
        void (*run) (int numSections, bool withLowCut, const Job&) noexcept;
    };

   #if KELVO_X86_64_VERSIONS
    #define KELVO_IIR_VERSION(suffix, targetOption) \
        __attribute__ ((target (targetOption))) void run##suffix (int n, bool withLowCut, const Job& j) noexcept { runAny (n, withLowCut, j); }
    KELVO_IIR_VERSION (X86_64_v4, "arch=x86-64-v4")
    KELVO_IIR_VERSION (Avx2, "avx2")
    #undef KELVO_IIR_VERSION

    constexpr Version allVersions[] { { "x86-64-v4", processorversions::hasX86_64_v4, runX86_64_v4 },
                                      { "avx2", processorversions::hasAvx2, runAvx2 },
                                      { "baseline", nullptr, runBaseline } };
   #else
    constexpr Version allVersions[] { { "baseline", nullptr, runBaseline } };
   #endif
}

IIRCascade::IIRCascade() : version (processorversions::widest (allVersions)) {}

std::vector<const char*> IIRCascade::versionsHere()
{
    return processorversions::namesHere (allVersions);
}

bool IIRCascade::useVersion (const std::string& name) noexcept
{
    const auto found = processorversions::find (allVersions, name);
    version = found.value_or (version);
    return found.has_value();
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
    const auto run = allVersions[version].run;
    const auto channels = juce::jmin (block.getNumChannels(), numChannels);
    for (size_t first = 0; first < channels; first += 2)
    {
        auto& pairState = state[first / 2];
        auto* left = block.getChannelPointer (first);
        if (first + 1 < channels)
        {
            run (numSections, withLowCut, { sections.data(), lowCut, pairState, left, block.getChannelPointer (first + 1), block.getNumSamples() });
        }
        else
        {
            // A channel without a partner runs in both lanes alike, which then write the same
            // samples; the partner's state is left as it was.
            const auto kept = pairState;
            setSecondLane (pairState, kept, 0);
            run (numSections, withLowCut, { sections.data(), lowCut, pairState, left, left, block.getNumSamples() });
            setSecondLane (pairState, kept, 1);
        }
    }
}
