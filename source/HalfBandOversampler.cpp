#include "HalfBandOversampler.h"

#include "AllpassLanes.h"
#include "ProcessorVersions.h"

#include <cstring>

namespace
{
    using allpass::Lanes;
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
    template <typename V>
    forcedinline V snapToZero (V x) noexcept
    {
       #if JUCE_DSP_ENABLE_SNAP_TO_ZERO && JUCE_INTEL
        const V limit = V {} + 1.0e-8f;
        const auto keep = (x < -limit) | (x > limit);
        return (V) ((decltype (keep)) x & keep);
       #else
        return x;
       #endif
    }

    // Every stage's section count and whether its delayed path is one section shorter, as JUCE's
    // design gives them for that stage's transition width and stopband level (the constructor
    // checks them against the designs). Known when compiling, every stage's state stays in
    // registers across a whole block.
    struct Shape
    {
        int sections;
        bool delayedPathShorter;
    };

    constexpr Shape upShapes[] { { 4, true }, { 3, true }, { 2, false }, { 2, false } };
    constexpr Shape downShapes[] { { 3, false }, { 2, false }, { 2, true }, { 2, true } };

    // `signals` pairs side by side in one register: a pair's four lanes, or two pairs' eight.
    template <int signals>
    struct Wide;

    template <>
    struct Wide<1>
    {
        using Type = Lanes;

        static Type load (const HalfBandOversampler::Quad* const* q) noexcept { return ::load (*q[0]); }
        static void store (HalfBandOversampler::Quad* const* q, Type x) noexcept { ::store (*q[0], x); }

        // in: the pair's two channels, then the coloured pair's.
        static forcedinline Type input (const float* const* in, size_t i) noexcept
        {
            const auto a = in[0][i], b = in[1][i];
            return Type { a, b, a, b };
        }

        static forcedinline void output (float* const* out, Type y) noexcept { std::memcpy (out[0], &y, sizeof (y)); }
        static forcedinline Type firstPair (Type y) noexcept { return __builtin_shufflevector (y, y, 0, 1, 0, 1); }
        static forcedinline Type secondPair (Type y) noexcept { return __builtin_shufflevector (y, y, 2, 3, 2, 3); }
    };

    template <>
    struct Wide<2>
    {
        using Type = allpass::Lanes8;

        static Type load (const HalfBandOversampler::Quad* const* q) noexcept
        {
            const auto a = ::load (*q[0]), b = ::load (*q[1]);
            return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7);
        }

        static void store (HalfBandOversampler::Quad* const* q, Type x) noexcept
        {
            ::store (*q[0], __builtin_shufflevector (x, x, 0, 1, 2, 3));
            ::store (*q[1], __builtin_shufflevector (x, x, 4, 5, 6, 7));
        }

        static forcedinline Type input (const float* const* in, size_t i) noexcept
        {
            const auto a = in[0][i], b = in[1][i], c = in[2][i], d = in[3][i];
            return Type { a, b, a, b, c, d, c, d };
        }

        static forcedinline void output (float* const* out, Type y) noexcept
        {
            std::memcpy (out[0], &y, 4 * sizeof (float));
            std::memcpy (out[1], reinterpret_cast<const float*> (&y) + 4, 4 * sizeof (float));
        }

        static forcedinline Type firstPair (Type y) noexcept { return __builtin_shufflevector (y, y, 0, 1, 0, 1, 4, 5, 4, 5); }
        static forcedinline Type secondPair (Type y) noexcept { return __builtin_shufflevector (y, y, 2, 3, 2, 3, 6, 7, 6, 7); }
    };

    // One stage's coefficients and the state of `signals` pairs through it.
    template <int sections, int signals>
    struct Registers
    {
        using V = typename Wide<signals>::Type;
        V alpha[sections], v[sections];

        void load (const Cascade& c, PathState* const* states) noexcept
        {
            for (int s = 0; s < sections; ++s)
            {
                const HalfBandOversampler::Quad* coefficients[] { &c.alpha[(size_t) s], &c.alpha[(size_t) s] };
                const HalfBandOversampler::Quad* state[] { &states[0]->v[(size_t) s], &states[signals - 1]->v[(size_t) s] };
                alpha[s] = Wide<signals>::load (coefficients);
                v[s] = Wide<signals>::load (state);
            }
        }

        void save (PathState* const* states) const noexcept
        {
            for (int s = 0; s < sections; ++s)
            {
                HalfBandOversampler::Quad* state[] { &states[0]->v[(size_t) s], &states[signals - 1]->v[(size_t) s] };
                Wide<signals>::store (state, snapToZero (v[s]));
            }
        }
    };

    struct NoStage
    {
        void load (const Cascade*, PathState* const (*)[2]) noexcept {}
        void save (PathState* const (*)[2]) const noexcept {}
    };

    // All stages of a direction run in rounds, one host sample's worth of work per stage and
    // round, skewed in time: each stage takes what the stage before it put out in the round
    // before. No stage then waits on another within a round, so all their recursions overlap and
    // only each one's own chain is left; the operations of each keep their order. A block takes
    // `last` more rounds to drain, so between blocks the state is what it always was.
    //
    // Upsampling through stages `stage` to `last`: stage n takes 2^n pairs a round, each as
    // {a, b, a, b} per signal, direct path first.
    template <int stage, int last, int signals>
    struct UpStages
    {
        using W = Wide<signals>;
        static constexpr Shape shape = upShapes[stage];
        static constexpr int width = 1 << stage;
        Registers<shape.sections, signals> r;
        typename W::Type in[width];
        std::conditional_t<(stage < last), UpStages<stage + 1, last, signals>, NoStage> next;

        // states[stage][signal]
        void load (const Cascade* c, PathState* const (*states)[2]) noexcept
        {
            r.load (c[stage], states[stage]);
            next.load (c, states);
        }

        void save (PathState* const (*states)[2]) const noexcept
        {
            r.save (states[stage]);
            next.save (states);
        }

        // The fastest stage first, so that each stage's input is taken before it is overwritten.
        // Round i feeds this stage host sample i - stage; `all`: every stage has one.
        template <bool all>
        forcedinline void round (size_t i, size_t numSamples, float* (&out)[2]) noexcept
        {
            if constexpr (stage < last)
                next.template round<all> (i, numSamples, out);
            if (! all && ! (i >= (size_t) stage && i - (size_t) stage < numSamples))
                return;

            for (int k = 0; k < width; ++k)
            {
                const auto y = cascade<shape.sections, shape.delayedPathShorter> (r.alpha, r.v, in[k]);
                if constexpr (stage == last)
                {
                    W::output (out, y);
                    for (int p = 0; p < signals; ++p)
                        out[p] += 4;
                }
                else
                {
                    next.in[2 * k] = W::firstPair (y);
                    next.in[2 * k + 1] = W::secondPair (y);
                }
            }
        }
    };

    // numSamples host-rate pairs of each signal in, 2^(last + 1) times as many out.
    template <int last, int signals>
    forcedinline void upsample (const Cascade* c, PathState* const (*states)[2], const float* const* inputs, float* const* outputs, size_t numSamples) noexcept
    {
        UpStages<0, last, signals> stages;
        stages.load (c, states);
        float* out[2] { outputs[0], outputs[1] };
        const auto rounds = numSamples + (size_t) last;
        size_t i = 0;
        for (; i < std::min ((size_t) last, rounds); ++i)
        {
            if (i < numSamples)
                stages.in[0] = Wide<signals>::input (inputs, i);
            stages.template round<false> (i, numSamples, out);
        }
        for (; i < numSamples; ++i)
        {
            stages.in[0] = Wide<signals>::input (inputs, i);
            stages.template round<true> (i, numSamples, out);
        }
        for (; i < rounds; ++i)
            stages.template round<false> (i, numSamples, out);
        stages.save (states);
    }

    // Downsampling through stages `last` down to `stage`: stage n takes 2^n steps a round, each on
    // two pairs from the stage above (the fastest stage reads them). The even input pair runs down
    // the direct path, the odd one down the delayed path, whose output joins the next direct one.
    template <int stage, int last>
    struct DownStages
    {
        static constexpr Shape shape = downShapes[stage];
        static constexpr int width = 1 << stage;
        static constexpr size_t lag = (size_t) (last - stage); // rounds behind the fastest stage
        Registers<shape.sections, 1> r;
        Lanes previous;
        Lanes in[width];
        std::conditional_t<(stage < last), DownStages<stage + 1, last>, NoStage> above;

        // states[stage][0]: the stage's state.
        void load (const Cascade* c, PathState* const (*states)[2]) noexcept
        {
            r.load (c[stage], states[stage]);
            previous = ::load (states[stage][0]->previous);
            above.load (c, states);
        }

        void save (PathState* const (*states)[2]) const noexcept
        {
            r.save (states[stage]);
            store (states[stage][0]->previous, previous);
            above.save (states);
        }

        // The slowest stage first, so that each stage's input is taken before the stage above
        // overwrites it; this stage's output goes into `below` (the stage under it) or `out`.
        template <bool all, typename Sink>
        forcedinline void round (size_t i, size_t numSamples, const float*& input, Lanes* below, Sink& out) noexcept
        {
            if (all || (i >= lag && i - lag < numSamples))
            {
                const Lanes half { 0.5f, 0.5f, 0.5f, 0.5f };
                Lanes even {};
                for (int k = 0; k < width; ++k)
                {
                    Lanes x;
                    if constexpr (stage == last)
                    {
                        std::memcpy (&x, input, sizeof (x));
                        input += 4;
                    }
                    else
                    {
                        x = in[k];
                    }
                    const auto y = cascade<shape.sections, shape.delayedPathShorter> (r.alpha, r.v, x);
                    const auto sum = (__builtin_shufflevector (previous, previous, 2, 3, 2, 3) + y) * half;
                    previous = y;
                    if constexpr (stage == 0)
                    {
                        out.put (sum);
                    }
                    else if (k % 2 == 0)
                    {
                        even = sum;
                    }
                    else
                    {
                        below[k / 2] = __builtin_shufflevector (even, sum, 0, 1, 4, 5);
                    }
                }
            }
            if constexpr (stage < last)
                above.template round<all, Sink> (i, numSamples, input, in, out);
        }
    };

    // Where the downsampled pair goes, a host sample at a time: lanes 0 and 1 are its channels.
    // The fractional delay that makes the latency whole runs here too, so that its recursion
    // overlaps the filters' instead of taking a pass of its own.
    struct Discard
    {
        forcedinline void put (Lanes) noexcept {}
        void finish() noexcept {}
    };

    // The first `width` channels of the pair as they are.
    template <int width>
    struct Copy
    {
        float* const* out;
        size_t i = 0;

        forcedinline void put (Lanes x) noexcept
        {
            for (int c = 0; c < width; ++c)
                out[c][i] = x[c];
            ++i;
        }

        void finish() noexcept {}
    };

    // JUCE's delay line's output value2 + alpha (value1 - v), for the first `width` channels of
    // the pair side by side, each lane as one channel's scalar steps.
    template <int width>
    struct Thiran
    {
        float* const* out;
        HalfBandOversampler::ThiranState* state;
        Lanes alpha, lastInput {}, lastOutput {};
        size_t i = 0;

        Thiran (float* const* o, HalfBandOversampler::ThiranState* s, float a) noexcept
            : out (o), state (s), alpha (Lanes {} + a)
        {
            for (int c = 0; c < width; ++c)
                lastInput[c] = state[c].lastInput, lastOutput[c] = state[c].lastOutput;
        }

        forcedinline void put (Lanes x) noexcept
        {
            lastOutput = lastInput + alpha * (x - lastOutput);
            lastInput = x;
            for (int c = 0; c < width; ++c)
                out[c][i] = lastOutput[c];
            ++i;
        }

        void finish() noexcept
        {
            for (int c = 0; c < width; ++c)
                state[c] = { lastInput[c], lastOutput[c] };
        }
    };

    // numSamples host-rate pairs out of 2^(last + 1) times as many.
    template <int last, typename Sink>
    forcedinline void downsample (const Cascade* c, PathState* const (*states)[2], const float* in, Sink out, size_t numSamples) noexcept
    {
        DownStages<0, last> stages;
        stages.load (c, states);
        const auto rounds = numSamples + (size_t) last;
        size_t i = 0;
        for (; i < std::min ((size_t) last, rounds); ++i)
            stages.template round<false> (i, numSamples, in, nullptr, out);
        for (; i < numSamples; ++i)
            stages.template round<true> (i, numSamples, in, nullptr, out);
        for (; i < rounds; ++i)
            stages.template round<false> (i, numSamples, in, nullptr, out);
        stages.save (states);
        out.finish();
    }

    // One call's work for the kernels below.
    struct UpJob
    {
        int numStages;
        bool withColoured;
        const Cascade* c;
        PathState* const (*states)[2];
        const float* const* in;
        float* const* out;
        size_t numSamples;
    };

    struct DownJob
    {
        int numStages;
        const Cascade* c;
        PathState* const (*states)[2];
        const float* in;
        float* const* out;  // the pair's output channels
        int numOutputs;     // 0, 1 or 2 of them
        HalfBandOversampler::ThiranState* thiran; // the pair's fractional delay, or null for none
        float thiranAlpha;
        size_t numSamples;
    };

    forcedinline void upsampleAll (const UpJob& j) noexcept
    {
        switch (j.numStages * 2 + (j.withColoured ? 1 : 0))
        {
            case 2: return upsample<0, 1> (j.c, j.states, j.in, j.out, j.numSamples);
            case 3: return upsample<0, 2> (j.c, j.states, j.in, j.out, j.numSamples);
            case 4: return upsample<1, 1> (j.c, j.states, j.in, j.out, j.numSamples);
            case 5: return upsample<1, 2> (j.c, j.states, j.in, j.out, j.numSamples);
            case 6: return upsample<2, 1> (j.c, j.states, j.in, j.out, j.numSamples);
            case 7: return upsample<2, 2> (j.c, j.states, j.in, j.out, j.numSamples);
            case 8: return upsample<3, 1> (j.c, j.states, j.in, j.out, j.numSamples);
            default: return upsample<3, 2> (j.c, j.states, j.in, j.out, j.numSamples);
        }
    }

    template <typename Sink>
    forcedinline void downsampleInto (const DownJob& j, Sink out) noexcept
    {
        switch (j.numStages)
        {
            case 1: return downsample<0> (j.c, j.states, j.in, out, j.numSamples);
            case 2: return downsample<1> (j.c, j.states, j.in, out, j.numSamples);
            case 3: return downsample<2> (j.c, j.states, j.in, out, j.numSamples);
            default: return downsample<3> (j.c, j.states, j.in, out, j.numSamples);
        }
    }

    forcedinline void downsampleAll (const DownJob& j) noexcept
    {
        if (j.numOutputs == 0)
            downsampleInto (j, Discard {});
        else if (j.thiran == nullptr)
            j.numOutputs == 2 ? downsampleInto (j, Copy<2> { j.out }) : downsampleInto (j, Copy<1> { j.out });
        else
            j.numOutputs == 2 ? downsampleInto (j, Thiran<2> { j.out, j.thiran, j.thiranAlpha })
                              : downsampleInto (j, Thiran<1> { j.out, j.thiran, j.thiranAlpha });
    }

    void upsampleBaseline (const UpJob& j) noexcept { upsampleAll (j); }
    void downsampleBaseline (const DownJob& j) noexcept { downsampleAll (j); }

    // Every factor's kernels, also compiled for AVX-512 (x86-64-v4: 32 registers, enough to keep
    // every stage's state out of memory) and AVX2, the widest the processor has chosen when an
    // oversampler is made; elsewhere the baseline is what the compiler gives (SSE2 on x86-64, NEON
    // on arm64). The version changes how, never which, operations run: without fused
    // multiply-adds each gives the same bits.
    struct Version
    {
        const char* name;
        bool (*available)() noexcept; // null: every processor runs it
        void (*up) (const UpJob&) noexcept;
        void (*down) (const DownJob&) noexcept;
    };

   #if KELVO_X86_64_VERSIONS
    #define KELVO_FILTER_VERSION(suffix, targetOption) \
        __attribute__ ((target (targetOption))) void upsample##suffix (const UpJob& j) noexcept { upsampleAll (j); } \
        __attribute__ ((target (targetOption))) void downsample##suffix (const DownJob& j) noexcept { downsampleAll (j); }
    KELVO_FILTER_VERSION (X86_64_v4, "arch=x86-64-v4")
    KELVO_FILTER_VERSION (Avx2, "avx2")
    #undef KELVO_FILTER_VERSION

    constexpr Version allVersions[] { { "x86-64-v4", processorversions::hasX86_64_v4, upsampleX86_64_v4, downsampleX86_64_v4 },
                                      { "avx2", processorversions::hasAvx2, upsampleAvx2, downsampleAvx2 },
                                      { "baseline", nullptr, upsampleBaseline, downsampleBaseline } };
   #else
    constexpr Version allVersions[] { { "baseline", nullptr, upsampleBaseline, downsampleBaseline } };
   #endif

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
      numStages (juce::jlimit (1, maximumStages, numStagesToUse)),
      version (processorversions::widest (allVersions))
{
    using Design = juce::dsp::FilterDesign<float>;
    // The transition widths and stopband levels of JUCE's maximum quality.
    for (int n = 0; n < numStages; ++n)
    {
        const auto upStructure = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.10f * (n == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) n);
        const auto downStructure = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (0.12f * (n == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) n);
        up[(size_t) n] = cascadeOf (upStructure);
        down[(size_t) n] = cascadeOf (downStructure);
        jassert (up[(size_t) n].sections == upShapes[n].sections && up[(size_t) n].delayedPathShorter == upShapes[n].delayedPathShorter);
        jassert (down[(size_t) n].sections == downShapes[n].sections && down[(size_t) n].delayedPathShorter == downShapes[n].delayedPathShorter);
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
    for (const int l : { hostRate, oversampledRate })
    {
        const auto size = numPairs * 2 * (maximumBlockSize << shiftOf (l));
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
    return levels[index].data() + pair * 2 * (maximumBlockSize << shiftOf (index));
}

const float* HalfBandOversampler::channelOrCopy (const juce::dsp::AudioBlock<const float>& block, size_t channel, float* copy) const noexcept
{
    const auto present = channel < juce::jmin (block.getNumChannels(), numChannels);
    if (present && block.getNumSamples() >= numSamplesUp)
        return block.getChannelPointer (channel);

    const auto length = present ? juce::jmin (block.getNumSamples(), numSamplesUp) : 0;
    if (length > 0)
        std::copy_n (block.getChannelPointer (channel), length, copy);
    std::fill (copy + length, copy + numSamplesUp, 0.0f);
    return copy;
}

std::vector<const char*> HalfBandOversampler::versionsHere()
{
    return processorversions::namesHere (allVersions);
}

bool HalfBandOversampler::useVersion (const std::string& name) noexcept
{
    const auto found = processorversions::find (allVersions, name);
    version = found.value_or (version);
    return found.has_value();
}

void HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& dry,
                                            const juce::dsp::AudioBlock<const float>* coloured) noexcept
{
    numSamplesUp = juce::jmin (dry.getNumSamples(), maximumBlockSize);

    // A pair's dry and coloured signals side by side, so that their recursions overlap in time.
    // The filters read the host's channels where they are whole; what is missing or short is
    // copied, padded with silence, into the host-rate levels first.
    for (size_t p = 0; p < numPairs; ++p)
    {
        PathState* states[maximumStages][2];
        for (int n = 0; n < numStages; ++n)
            states[n][0] = &dryUp[(size_t) n][p], states[n][1] = &colouredUp[(size_t) n][p];
        const auto input = [&] (const juce::dsp::AudioBlock<const float>* block, std::vector<float>* levels, size_t c)
        {
            return block != nullptr ? channelOrCopy (*block, 2 * p + c, level (levels, hostRate, p) + c * maximumBlockSize) : nullptr;
        };
        const float* in[] = { input (&dry, dryLevels, 0), input (&dry, dryLevels, 1),
                              input (coloured, colouredLevels, 0), input (coloured, colouredLevels, 1) };
        float* out[] = { level (dryLevels, oversampledRate, p), level (colouredLevels, oversampledRate, p) };
        allVersions[version].up ({ numStages, coloured != nullptr, up.data(), states, in, out, numSamplesUp });
    }
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numSamples = juce::jmin (output.getNumSamples(), maximumBlockSize);
    const auto channels = juce::jmin (output.getNumChannels(), numChannels);
    for (size_t p = 0; p < numPairs; ++p)
    {
        PathState* states[maximumStages][2];
        for (int n = 0; n < numStages; ++n)
            states[n][0] = states[n][1] = &dryDown[(size_t) n][p];
        const auto numOutputs = (int) juce::jlimit ((size_t) 0, (size_t) 2, channels - juce::jmin (channels, 2 * p));
        float* const out[] { numOutputs > 0 ? output.getChannelPointer (2 * p) : nullptr,
                             numOutputs > 1 ? output.getChannelPointer (2 * p + 1) : nullptr };
        auto* delay = fractionalDelay > 0.0f ? thiran.data() + 2 * p : nullptr;
        allVersions[version].down ({ numStages, down.data(), states, level (dryLevels, oversampledRate, p), out, numOutputs,
                                     delay, thiranAlpha, numSamples });
    }
}
