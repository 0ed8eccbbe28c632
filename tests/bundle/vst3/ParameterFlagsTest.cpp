// The parameters' flags as the VST3 interface reports them, read with nothing but its headers.
#include "RawVst3Host.h"

#include <string>
#include <vector>

using namespace Steinberg;

// What a host's generic editor and automation lanes go by: the two choices are lists of steps
// with their texts, the numbers continuous, the bypass a switch.
TEST (PluginParameters, ChoicesAreListsOfStepsWithTheirTexts)
{
    rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_EQ (plugin.parameters.size(), 8u);

    struct Expected { int32 stepCount; std::vector<std::string> texts; };
    const Expected expected[] = {
        { 0, {} }, { 0, {} }, { 0, {} }, { 3, { "N", "R", "S", "O" } }, { 4, { "OFF", "2x", "4x", "8x", "16x" } },
        { 0, {} }, { 0, {} }, { 1, { "Off", "On" } },
    };

    for (size_t i = 0; i < plugin.parameters.size(); ++i)
    {
        const auto& info = plugin.parameters[i];
        const auto& e = expected[i];
        SCOPED_TRACE (rawvst3::toAscii (info.title));
        EXPECT_EQ (info.stepCount, e.stepCount);
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsList) != 0, e.stepCount > 1);
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, i == 7);
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);

        for (size_t step = 0; step < e.texts.size(); ++step)
            EXPECT_EQ (plugin.textOf (info.id, (double) step / (double) e.stepCount), e.texts[step]);
    }
}
