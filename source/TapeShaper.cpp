#include "TapeShaper.h"

#include "ProcessorVersions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <juce_core/juce_core.h>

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

    // The shaper over a chunk of the block, eight samples to a vector and `chains` vectors side by
    // side, every step of the curve taken for all of them before the next: the polynomial's
    // steps each wait for the one before, and this way each vector's chain fills the time in
    // which the others wait, where one vector after another would leave the processor idle.
    // Every lane does tapeShape's operations in its order.
    using Floats = float __attribute__ ((vector_size (32)));
    using Doubles = double __attribute__ ((vector_size (64)));
    using Bits = std::int64_t __attribute__ ((vector_size (64)));
    constexpr int chains = 12;
    constexpr size_t chunk = 8 * chains;

    forcedinline Floats splat (float x) noexcept { return Floats {} + x; }

    forcedinline Floats loadFloats (const float* x) noexcept
    {
        Floats v;
        std::memcpy (&v, x, sizeof (v));
        return v;
    }

    forcedinline void storeFloats (float* x, Floats v) noexcept
    {
        std::memcpy (x, &v, sizeof (v));
    }

    forcedinline Doubles squareRoot (Doubles x) noexcept
    {
        Doubles r;
        for (int lane = 0; lane < 8; ++lane)
            r[lane] = std::sqrt (x[lane]);
        return r;
    }

    // wet in: the driven, coloured samples; out: the shaper's output times the compensation.
    forcedinline void shapeChunk (Floats (&wet)[chains], const tapeshaper::ChainGains& g) noexcept
    {
        const auto one = splat (1.0f), minusOne = splat (-1.0f), texture = splat (g.texture);
        Floats y[chains];
        Doubles line[chains], u[chains], p[chains];
        for (int k = 0; k < chains; ++k)
        {
            const auto padded = wet[k] * tapePad;
            const auto clipped = padded < one ? padded : one;       // std::min (1, padded)
            y[k] = minusOne < clipped ? clipped : minusOne;          // std::max (-1, clipped)
            const auto yd = __builtin_convertvector (y[k], Doubles);
            line[k] = yd * halfPi;
            const auto magnitude = (Doubles) ((Bits) yd & std::numeric_limits<std::int64_t>::max());
            u[k] = quarterPiSquared * yd * yd * squareRoot (magnitude);
        }
        // sinOverX, innermost term first.
        constexpr double terms[] { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                   -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 };
        for (int k = 0; k < chains; ++k)
            p[k] = u[k] * (1.0 / 355687428096000.0);
        for (const auto term : terms)
            for (int k = 0; k < chains; ++k)
                p[k] = u[k] * (term + p[k]);
        for (int k = 0; k < chains; ++k)
        {
            const auto curveOut = __builtin_convertvector (line[k] * (1.0 + p[k]), Floats);
            const auto lineOut = __builtin_convertvector (line[k], Floats);
            const auto positiveHalf = y[k] > 0.0f ? lineOut : curveOut;
            wet[k] = (positiveHalf * texture + curveOut * (one - texture)) * g.compensation;
        }
    }

    // The block loops, inlined into one function per instruction set below: whole chunks, then
    // what is left sample by sample.
    forcedinline void saturateLoop (float* x, size_t numSamples, const tapeshaper::ChainGains& g) noexcept
    {
        size_t i = 0;
        for (; i + chunk <= numSamples; i += chunk)
        {
            Floats dry[chains], wet[chains];
            for (int k = 0; k < chains; ++k)
            {
                dry[k] = loadFloats (x + i + 8 * (size_t) k) * g.input;
                wet[k] = dry[k] * g.drive;
            }
            shapeChunk (wet, g);
            for (int k = 0; k < chains; ++k)
                storeFloats (x + i + 8 * (size_t) k, (wet[k] * g.wetShare + dry[k] * g.dryShare) * g.output);
        }
        for (; i < numSamples; ++i)
        {
            const auto dry = x[i] * g.input;
            const auto wet = tapeShape (dry * g.drive, g.texture) * g.compensation;
            x[i] = (wet * g.wetShare + dry * g.dryShare) * g.output;
        }
    }

    forcedinline void saturateColouredLoop (float* x, const float* coloured, size_t numSamples, const tapeshaper::ChainGains& g) noexcept
    {
        size_t i = 0;
        for (; i + chunk <= numSamples; i += chunk)
        {
            Floats wet[chains];
            for (int k = 0; k < chains; ++k)
                wet[k] = loadFloats (coloured + i + 8 * (size_t) k);
            shapeChunk (wet, g);
            for (int k = 0; k < chains; ++k)
            {
                const auto dry = loadFloats (x + i + 8 * (size_t) k);
                storeFloats (x + i + 8 * (size_t) k, (wet[k] * g.wetShare + dry * g.dryShare) * g.output);
            }
        }
        for (; i < numSamples; ++i)
        {
            const auto wet = tapeShape (coloured[i], g.texture) * g.compensation;
            x[i] = (wet * g.wetShare + x[i] * g.dryShare) * g.output;
        }
    }

    void saturateBaseline (float* x, size_t n, const tapeshaper::ChainGains& g) noexcept { saturateLoop (x, n, g); }
    void saturateColouredBaseline (float* x, const float* c, size_t n, const tapeshaper::ChainGains& g) noexcept { saturateColouredLoop (x, c, n, g); }

    using Version = tapeshaper::Version;

    // The loops are also compiled for AVX-512 (x86-64-v4: eight doubles to a register) and AVX2,
    // the widest the processor has picked at every call; elsewhere the baseline is what the
    // compiler gives (SSE2 on x86-64, NEON on arm64). Without fused multiply-adds
    // (-ffp-contract=off for this file) every version gives the same bits.
   #if KELVO_X86_64_VERSIONS
    #define KELVO_SHAPER_VERSION(suffix, targetOption) \
        __attribute__ ((target (targetOption))) void saturate##suffix (float* x, size_t n, const tapeshaper::ChainGains& g) noexcept \
        { saturateLoop (x, n, g); } \
        __attribute__ ((target (targetOption))) void saturateColoured##suffix (float* x, const float* c, size_t n, const tapeshaper::ChainGains& g) noexcept \
        { saturateColouredLoop (x, c, n, g); }
    KELVO_SHAPER_VERSION (X86_64_v4, "arch=x86-64-v4")
    KELVO_SHAPER_VERSION (Avx2, "avx2")
    #undef KELVO_SHAPER_VERSION

    constexpr Version allVersions[] { { "x86-64-v4", processorversions::hasX86_64_v4, saturateX86_64_v4, saturateColouredX86_64_v4 },
                                      { "avx2", processorversions::hasAvx2, saturateAvx2, saturateColouredAvx2 },
                                      { "baseline", nullptr, saturateBaseline, saturateColouredBaseline } };
   #else
    constexpr Version allVersions[] { { "baseline", nullptr, saturateBaseline, saturateColouredBaseline } };
   #endif

    const Version& widest() noexcept
    {
        return allVersions[processorversions::widest (allVersions)];
    }
}

namespace tapeshaper
{
    float shape (float wet, float texture) noexcept
    {
        return tapeShape (wet, texture);
    }

    void saturate (float* x, size_t numSamples, const ChainGains& g) noexcept
    {
        widest().saturate (x, numSamples, g);
    }

    void saturateColoured (float* x, const float* coloured, size_t numSamples, const ChainGains& g) noexcept
    {
        widest().saturateColoured (x, coloured, numSamples, g);
    }

    std::vector<Version> versionsHere()
    {
        std::vector<Version> here;
        for (const auto& v : allVersions)
            if (processorversions::runsHere (v))
                here.push_back (v);
        return here;
    }
}
