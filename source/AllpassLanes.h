#pragma once

#include <cstdint>

// The half-band filters' allpass sections on four float lanes in one register (SSE2 on x86-64,
// NEON on arm64) through the compiler's vector extensions: one code path for both. Every lane
// does exactly the scalar operations of JUCE's stages, in the same order; compiled without fused
// multiply-adds (-ffp-contract=off), each gives the same bits.
namespace allpass
{
    using Lanes = float __attribute__ ((vector_size (16)));
    using LaneMask = std::int32_t __attribute__ ((vector_size (16)));
    // Two pairs' lanes side by side: one AVX register, or two of SSE2 or NEON.
    using Lanes8 = float __attribute__ ((vector_size (32)));

    // The delayed path's lanes of x beside the direct path's of y, in each pair.
    inline __attribute__ ((always_inline)) Lanes passOnDelayed (Lanes y, Lanes x) noexcept
    {
        return __builtin_shufflevector (y, x, 0, 1, 6, 7);
    }

    inline __attribute__ ((always_inline)) Lanes8 passOnDelayed (Lanes8 y, Lanes8 x) noexcept
    {
        return __builtin_shufflevector (y, x, 0, 1, 10, 11, 4, 5, 14, 15);
    }

    // One sample through a stage's allpass sections: both polyphase paths of a pair at once, the
    // direct path in lanes 0 and 1, the delayed one in lanes 2 and 3. A delayed path one section
    // shorter passes its input on through the last section. Lanes8: two pairs at once.
    template <int sections, bool delayedPathShorter, typename V>
    inline __attribute__ ((always_inline)) V cascade (const V (&alpha)[sections], V (&v)[sections], V x) noexcept
    {
        for (int s = 0; s < sections; ++s)
        {
            const auto y = alpha[s] * x + v[s];
            v[s] = x - alpha[s] * y;
            if (delayedPathShorter && s == sections - 1)
                x = passOnDelayed (y, x);
            else
                x = y;
        }
        return x;
    }
}
