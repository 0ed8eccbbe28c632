#pragma once

#include <cstddef>

// The tape shaper and the arithmetic of the chain around it, sample by sample over a block. They
// are compiled once, without fused multiply-adds, so that every caller gets the same bits.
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
}
