#pragma once

#include <cstddef>
#include <vector>

// The tape shaper and the arithmetic of the chain around it, sample by sample over a block. They
// are compiled without fused multiply-adds, so that every caller gets the same bits on every processor.
namespace tapeshaper
{
    // One block's settings as factors and shares.
    struct ChainGains
    {
        float input, drive, compensation, texture, wetShare, dryShare, output;
    };

    // One sample after drive and colour, texture as a fraction 0..1.
    float shape (float wet, float texture) noexcept;

    // The whole chain in place, for the voicing without filters.
    void saturate (float* x, size_t numSamples, const ChainGains&) noexcept;

    // The rest of the chain once the colour filters have run: x holds the dry signal.
    void saturateColoured (float* x, const float* coloured, size_t numSamples, const ChainGains&) noexcept;

    // The two block loops as compiled for one instruction set; `available` tells whether this
    // processor runs them (null: every processor does).
    struct Version
    {
        const char* name;
        bool (*available)() noexcept;
        void (*saturate) (float* x, size_t numSamples, const ChainGains&) noexcept;
        void (*saturateColoured) (float* x, const float* coloured, size_t numSamples, const ChainGains&) noexcept;
    };

    // The versions this processor runs, widest first: saturate() and saturateColoured() run the
    // first one.
    std::vector<Version> versionsHere();
}
