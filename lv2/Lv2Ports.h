#pragma once

#include <cstdint>

// The LV2's ports by index, as saved sessions hold them: they must never move. The parameters'
// control ports follow the fixed ones, in the parameters' order.
namespace lv2ports
{
    constexpr uint32_t audioInputs = 0;     // left and right
    constexpr uint32_t audioOutputs = 2;    // left and right
    constexpr uint32_t controlInput = 4;    // atom sequences that nothing uses any more, connection optional
    constexpr uint32_t controlOutput = 5;
    constexpr uint32_t latency = 6;
    constexpr uint32_t freeWheeling = 7;
    constexpr uint32_t enabled = 8;         // the host's bypass
    constexpr uint32_t firstParameter = 9;

    constexpr uint32_t audioChannels = 2;
}

// The identities hosts saved: the plug-in's URI (KELVO_LV2_URI) and what is named after it.
namespace lv2uris
{
    constexpr const char* plugin = KELVO_LV2_URI;
    constexpr const char* ui = KELVO_LV2_URI ":UI";
    // The key of the plug-in's state, and of the preset's.
    constexpr const char* stateKey = KELVO_LV2_URI ":StateString";
    constexpr const char* defaultPreset = KELVO_LV2_URI ":preset1";
}
