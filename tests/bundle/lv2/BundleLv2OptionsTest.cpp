// The integer options a host passes as it makes the plug-in. LV2 means an atom:Int of 4 bytes, but
// Audacity (3.2.4, Debian 12's, and 3.7 alike) passes its size_t block lengths and sequence size
// typed atom:Int, 8 bytes long. An integer of either size, atom:Int or atom:Long, is read; a
// maximum block length of another size, beyond what an int holds, or not positive is no length a
// block can have, and with it the plug-in is not made. The other lengths it does not read. A host
// that passes no options, nor any other feature, makes it all the same.
#include "Lv2TestSupport.h"

#include <lv2/state/state.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

using namespace lv2test;
using rawlv2::IntegerOption;
using rawlv2::IntegerOptions;

namespace
{
    // Every integer option in one size and type, as a host passes them, with this maximum.
    IntegerOptions laidOut (uint32_t size, const char* type, int64_t maxBlockLength = rawlv2::hostBlockSize)
    {
        return { { maxBlockLength, size, type }, { 1, size, type }, { rawlv2::hostBlockSize, size, type },
                 { rawlv2::hostSequenceSize, size, type } };
    }

    // Blocks of the moved settings' sound.
    std::vector<std::vector<std::vector<float>>> render (rawlv2::Plugin& plugin)
    {
        setControls (plugin, movedValues (plugin));
        std::vector<std::vector<std::vector<float>>> blocks;
        for (int block = 0; block < 8; ++block)
        {
            plugin.run();
            blocks.push_back (plugin.output);
        }
        return blocks;
    }
}

TEST (BundleLv2Options, IntegerOptionsOfEitherSizeAreRead)
{
    auto normal = load();
    ASSERT_NE (normal, nullptr);
    const auto expected = render (*normal);

    auto withSmallMinimum = laidOut (4, LV2_ATOM__Int);
    withSmallMinimum.minBlockLength.size = 2;
    auto withSmallMaximum = laidOut (4, LV2_ATOM__Int);
    withSmallMaximum.maxBlockLength.size = 2;

    const struct
    {
        const char* name;
        IntegerOptions options;
        bool made;
    } cases[] {
        { "4-byte atom:Int", laidOut (4, LV2_ATOM__Int), true },
        { "8-byte atom:Int, as Audacity passes them", laidOut (8, LV2_ATOM__Int), true },
        { "4-byte atom:Long", laidOut (4, LV2_ATOM__Long), true },
        { "8-byte atom:Long", laidOut (8, LV2_ATOM__Long), true },
        { "a 2-byte minimum, which is not read", withSmallMinimum, true },
        { "a 2-byte maximum", withSmallMaximum, false },
        { "an 8-byte maximum beyond an int", laidOut (8, LV2_ATOM__Int, (int64_t) INT_MAX + 1), false },
        { "an 8-byte maximum whose first 4 bytes alone read the block size",
          laidOut (8, LV2_ATOM__Int, (int64_t { 1 } << 32) + rawlv2::hostBlockSize), false },
        { "an 8-byte maximum of 0", laidOut (8, LV2_ATOM__Int, 0), false },
        { "a 4-byte maximum of 0", laidOut (4, LV2_ATOM__Int, 0), false },
        { "a 4-byte maximum of -256", laidOut (4, LV2_ATOM__Int, -256), false },
        { "an 8-byte atom:Long maximum of -1", laidOut (8, LV2_ATOM__Long, -1), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rawlv2::Plugin plugin (KELVO_LV2_BUNDLE, KELVO_LV2_URI, 48000.0, c.options);
        EXPECT_EQ (plugin.isLoaded(), c.made) << (c.made ? "not made" : "made");
        if (c.made && plugin.isLoaded())
        {
            EXPECT_EQ (render (plugin), expected) << "the sound differs from that of the instance given 4-byte options";
        }
    }
}

// A host that offers no feature at all (no URID map, no options, no bounded block lengths, as
// lilv's lv2apply) and leaves the atom ports unconnected makes an instance, which processes blocks
// longer than any it was told of, renders what the usual instance renders, and has no state to save.
TEST (BundleLv2Options, AHostWithoutFeaturesMakesAnInstance)
{
    auto usual = load();
    ASSERT_NE (usual, nullptr);
    const rawlv2::Bundle bundle (KELVO_LV2_BUNDLE, KELVO_LV2_URI);
    ASSERT_NE (bundle.plugin, nullptr);
    // What a host checks before it instantiates.
    auto* required = lilv_plugin_get_required_features (bundle.plugin);
    LILV_FOREACH (nodes, i, required)
        ADD_FAILURE() << "the plug-in requires " << lilv_node_as_uri (lilv_nodes_get (required, i));
    lilv_nodes_free (required);
    const LV2_Feature* const noFeatures[] = { nullptr };
    auto* instance = lilv_plugin_instantiate (bundle.plugin, 48000.0, noFeatures);
    ASSERT_NE (instance, nullptr) << "no instance without features";

    // Four of the usual host's blocks at once; every control port at the usual instance's value.
    constexpr uint32_t frames = 4 * rawlv2::Plugin::blockSize;
    std::vector<std::vector<float>> input (2, std::vector<float> (frames)), output = input;
    std::vector<float> controls (lilv_plugin_get_num_ports (bundle.plugin), 0.0f);
    const auto moved = movedValues (*usual);
    setControls (*usual, moved);
    size_t audioIn = 0, audioOut = 0;
    for (uint32_t i = 0; i < controls.size(); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (bundle.plugin, i);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (bundle.plugin, port));
        if (symbol.rfind ("audio_in_", 0) == 0)
            lilv_instance_connect_port (instance, i, input[audioIn++].data());
        else if (symbol.rfind ("audio_out_", 0) == 0)
            lilv_instance_connect_port (instance, i, output[audioOut++].data());
        else if (symbol != "in" && symbol != "out")
        {
            controls[i] = moved.count (symbol) != 0 ? moved.at (symbol) : symbol == "enabled" ? 1.0f : 0.0f;
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }
    lilv_instance_activate (instance);

    std::vector<std::vector<float>> expected (2);
    for (uint32_t block = 0; block < 4; ++block)
    {
        usual->run();
        for (size_t c = 0; c < 2; ++c)
        {
            std::copy (usual->input[c].begin(), usual->input[c].end(), input[c].begin() + block * rawlv2::Plugin::blockSize);
            expected[c].insert (expected[c].end(), usual->output[c].begin(), usual->output[c].end());
        }
    }
    lilv_instance_run (instance, frames);
    EXPECT_EQ (output, expected);

    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    const auto stored = state->save (lilv_instance_get_handle (instance),
                                     [] (LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) { return LV2_STATE_SUCCESS; },
                                     nullptr, LV2_STATE_IS_POD, nullptr);
    EXPECT_NE (stored, LV2_STATE_SUCCESS);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}
