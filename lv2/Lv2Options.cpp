/*
 * Finds options in a host's list and reads their values by the type and size they declare.
 * number() falls back on integer(), and maximumBlockLength() joins find() and integer(), keeping a
 * missing limit apart from an unusable one.
 */
#include "Lv2Options.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace lv2options
{
    const LV2_Options_Option* find (const LV2_Options_Option* options, LV2_URID key)
    {
        // An option without a value is passed over as if absent, and the search goes on.
        for (auto* option = options; option != nullptr && option->key != 0; ++option)
            if (option->key == key && option->value != nullptr)
                return option;
        return nullptr;
    }

    std::optional<long long> integer (const LV2_Options_Option& option, const LV2_URID_Map& map)
    {
        if (option.type != map.map (map.handle, LV2_ATOM__Int) && option.type != map.map (map.handle, LV2_ATOM__Long))
            return std::nullopt;
        // The size alone decides how many bytes are read, whichever of the two types is declared.
        if (option.size == sizeof (int32_t))
        {
            int32_t value = 0;
            // Copied, since the host's pointer need not be aligned for the type.
            std::memcpy (&value, option.value, sizeof value);
            return value;
        }
        if (option.size == sizeof (int64_t))
        {
            int64_t value = 0;
            std::memcpy (&value, option.value, sizeof value);
            return (long long) value;
        }
        return std::nullopt;
    }

    std::optional<double> number (const LV2_Options_Option& option, const LV2_URID_Map& map)
    {
        if (option.type == map.map (map.handle, LV2_ATOM__Float) && option.size == sizeof (float))
        {
            float value = 0;
            std::memcpy (&value, option.value, sizeof value);
            return value;
        }
        if (option.type == map.map (map.handle, LV2_ATOM__Double) && option.size == sizeof (double))
        {
            double value = 0;
            std::memcpy (&value, option.value, sizeof value);
            return value;
        }
        // An integer 48000 gives 48000.0. A float of the wrong size also gets here and is refused
        // by its type.
        if (const auto value = integer (option, map))
            return (double) *value;
        return std::nullopt;
    }

    BlockLength maximumBlockLength (const LV2_Options_Option* options, const LV2_URID_Map* map)
    {
        if (map == nullptr)
            return {};
        const auto* option = find (options, map->map (map->handle, LV2_BUF_SIZE__maxBlockLength));
        if (option == nullptr)
            return {};
        const auto value = integer (*option, *map);
        // 0, -1 and 2147483648 are all refused, whereas a missing option leaves refused false and
        // the caller picks its own length.
        if (! value || *value <= 0 || *value > INT_MAX)
            return { std::nullopt, true };
        return { (int) *value, false };
    }
}
