#pragma once

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <optional>

// Options as hosts pass them. An integer, atom:Int or atom:Long, is read in 4 bytes or 8: LV2 means
// a 4-byte atom:Int, but Audacity passes its size_t block lengths typed atom:Int, 8 bytes long.
namespace lv2options
{
    // The option of `key` in a host's list (ended by a zero key); none where the list is absent.
    const LV2_Options_Option* find (const LV2_Options_Option* options, LV2_URID key);

    std::optional<long long> integer (const LV2_Options_Option&, const LV2_URID_Map&);
    std::optional<double> number (const LV2_Options_Option&, const LV2_URID_Map&);

    // The most samples the host hands run() at once: none where it gives none (or no map to find
    // it by), an error where it gives one that no block can have (not positive, beyond an int, or
    // an integer of another size).
    struct BlockLength
    {
        std::optional<int> maximum;
        bool refused = false;
    };
    BlockLength maximumBlockLength (const LV2_Options_Option* options, const LV2_URID_Map* map);
}
