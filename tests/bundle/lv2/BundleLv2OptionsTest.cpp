// The integer options a host passes as it makes the plug-in. LV2 means an atom:Int of 4 bytes, but
// Audacity (3.2.4, Debian 12's, and 3.7 alike) passes its size_t block lengths and sequence size
// typed atom:Int, 8 bytes long. An integer of either size, atom:Int or atom:Long, is read; a
// maximum block length of another size, beyond what an int holds, or not positive is none, and
// without one the plug-in, which needs it, is not made. The other lengths it does not read.
#include "Lv2TestSupport.h"

#include <climits>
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
