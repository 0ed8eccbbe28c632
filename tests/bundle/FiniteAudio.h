#pragma once

#include <cmath>
#include <vector>

// True if no sample of any channel is NaN or infinite.
inline bool allFinite (const std::vector<std::vector<float>>& channels)
{
    for (const auto& channel : channels)
        for (auto sample : channel)
            if (! std::isfinite (sample))
                return false;
    return true;
}
