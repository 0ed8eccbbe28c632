#include "TapeShaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    float fromBits (std::uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }
}

TEST (TapeShaper, EveryVersionThisProcessorRunsGivesTheSameBits)
{
    // Every version, the baseline every processor runs among them, against the baseline one
    // sample at a time, where none of the block loops' vectors is used: every 251st float bit
    // pattern, infinities and NaNs among them, through both loops at three textures, in blocks of
    // an odd length so that every version also runs its tail.
    const auto versions = tapeshaper::versionsHere();
    ASSERT_FALSE (versions.empty());
    std::string names;
    for (const auto& v : versions)
        names += std::string (" ") + v.name;
    std::printf ("shaper versions this processor runs:%s\n", names.c_str());
    const auto& baseline = versions.back();

    constexpr size_t blockLength = 4099;
    constexpr std::uint64_t stride = 251;
    std::vector<float> wet (blockLength), dry (blockLength), expected (blockLength), got (blockLength);
    for (const auto texture : { 0.0f, 0.5f, 1.0f })
    {
        const tapeshaper::ChainGains gains { 1.25f, 3.98f, 0.251f, texture, 0.7f, 0.3f, 0.89f };
        for (std::uint64_t start = 0; start < (std::uint64_t (1) << 32); start += stride * blockLength)
        {
            for (size_t i = 0; i < blockLength; ++i)
            {
                const auto bits = (std::uint32_t) (start + stride * i);
                wet[i] = fromBits (bits);
                dry[i] = fromBits (bits ^ 0x80000000u); // the other sign, so that mixing cancels nothing
            }
            for (const bool coloured : { false, true })
            {
                const auto run = [&] (const tapeshaper::Version& v, std::vector<float>& out, size_t piece)
                {
                    const auto& in = coloured ? dry : wet;
                    std::copy (in.begin(), in.end(), out.begin());
                    for (size_t i = 0; i < blockLength; i += piece)
                    {
                        const auto length = std::min (piece, blockLength - i);
                        if (coloured)
                            v.saturateColoured (out.data() + i, wet.data() + i, length, gains);
                        else
                            v.saturate (out.data() + i, length, gains);
                    }
                };
                run (baseline, expected, 1);
                for (const auto& v : versions)
                {
                    run (v, got, blockLength);
                    for (size_t i = 0; i < blockLength; ++i)
                        ASSERT_TRUE (sameBits (got[i], expected[i]))
                            << v.name << (coloured ? ", coloured" : ", plain") << ", texture " << texture << ", input "
                            << wet[i] << ": " << got[i] << " against the baseline's " << expected[i] << " one sample at a time";
                }
            }
        }
    }
}
