// The plug-in's own bypass as a bare VST3 host drives it: the parameter flagged kIsBypass.
#include "RawVst3Host.h"

#include <chrono>
#include <thread>

using namespace Steinberg;

namespace
{
    Vst::ParamID idOf (const rawvst3::Plugin& plugin, const std::string& title)
    {
        for (const auto& p : plugin.parameters)
            if (rawvst3::toAscii (p.title) == title)
                return p.id;
        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }

    Vst::ParamID bypassId (const rawvst3::Plugin& plugin)
    {
        for (const auto& p : plugin.parameters)
            if ((p.flags & Vst::ParameterInfo::kIsBypass) != 0)
                return p.id;
        ADD_FAILURE() << "no parameter flagged kIsBypass";
        return 0;
    }
}

// At every oversampling factor, bypassed output is the input delayed by the latency the processor
// reports, which a host compensates whether the plug-in is bypassed or not.
TEST (PluginBypass, PassesTheInputDelayedByTheReportedLatencyAtEveryFactor)
{
    constexpr int32 blockSize = 256;
    for (int choice = 0; choice < 5; ++choice)
    {
        SCOPED_TRACE ("oversampling choice " + std::to_string (choice));
        rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, blockSize);
        ASSERT_TRUE (plugin.isLoaded());
        plugin.process ({ { idOf (plugin, "Oversample"), choice / 4.0 }, { idOf (plugin, "Drive"), 0.5 } });

        // The plug-in reports a new latency from its message thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while ((plugin.latencySamples() > 0) != (choice > 0) && std::chrono::steady_clock::now() < deadline)
        {
            plugin.process();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        const auto latency = (size_t) plugin.latencySamples();
        ASSERT_EQ (latency > 0, choice > 0) << "the processor reports " << latency << " samples";
        ASSERT_LT (latency, (size_t) blockSize);

        plugin.process ({ { bypassId (plugin), 1.0 } });
        for (int block = 0; block < 4; ++block)
        {
            const auto previous = plugin.input;
            plugin.process();
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < (size_t) blockSize; ++i)
                    ASSERT_EQ (plugin.output[c][i], i >= latency ? plugin.input[c][i - latency] : previous[c][(size_t) blockSize - latency + i])
                        << "channel " << c << ", sample " << i << " of block " << block;
        }
    }
}
