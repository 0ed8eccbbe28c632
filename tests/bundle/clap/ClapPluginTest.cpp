// The CLAP module as a bare CLAP host sees it: what the factory describes, the audio ports, the
// life cycle of activation, the latency and the restart it asks for, and the real-time rules.
#include "RawClapHost.h"
#include "vst3/RawVst3Host.h"

#include <clap/plugin-features.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
    std::unique_ptr<rawclap::Plugin> load (bool activated = true, uint32_t blockSize = 256)
    {
        auto plugin = std::make_unique<rawclap::Plugin> (KELVO_CLAP_MODULE, 48000.0, blockSize, activated);
        return plugin->isLoaded() ? std::move (plugin) : nullptr;
    }

    // What the VST3 reports at an oversampling choice: a new latency comes from its message
    // thread, so it is awaited.
    int vst3Latency (int choice)
    {
        rawvst3::Plugin vst3 (KELVO_VST3_BUNDLE, 48000.0, 256);
        if (! vst3.isLoaded())
            return -1;
        for (const auto& p : vst3.parameters)
            if (rawvst3::toAscii (p.title) == "Oversample")
                vst3.process ({ { p.id, choice / 4.0 } });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while ((vst3.latencySamples() > 0) != (choice > 0) && std::chrono::steady_clock::now() < deadline)
        {
            vst3.process();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return (int) vst3.latencySamples();
    }

    bool hasFeature (const clap_plugin_descriptor_t& descriptor, const std::string& feature)
    {
        for (auto* f = descriptor.features; f != nullptr && *f != nullptr; ++f)
            if (feature == *f)
                return true;
        return false;
    }
}

TEST (ClapPlugin, TheFactoryDescribesOneStereoAudioEffectOfOurs)
{
    rawclap::Module module (KELVO_CLAP_MODULE);
    ASSERT_NE (module.factory, nullptr) << module.error;
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, "audio.brenwick.kelvo-mastering-tape-saturator");
    EXPECT_STREQ (d->name, "Kelvo Mastering Tape Saturator");
    EXPECT_STREQ (d->vendor, "Brenwick");
    EXPECT_STREQ (d->version, "1.3.0");
    EXPECT_TRUE (hasFeature (*d, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT));
    EXPECT_TRUE (hasFeature (*d, CLAP_PLUGIN_FEATURE_STEREO));
    EXPECT_FALSE (hasFeature (*d, CLAP_PLUGIN_FEATURE_INSTRUMENT));
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);

    rawclap::Host host;
    EXPECT_EQ (module.factory->create_plugin (module.factory, &host.host, "audio.brenwick.another"), nullptr);
}

TEST (ClapPlugin, OneStereoPortEachWayProcessedInPlace)
{
    auto plugin = load (false);
    ASSERT_NE (plugin, nullptr);
    const auto* ports = plugin->audioPorts;
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (ports->count (plugin->plugin, isInput), 1u);
        clap_audio_port_info_t info {}, other {};
        ASSERT_TRUE (ports->get (plugin->plugin, 0, isInput, &info));
        ASSERT_TRUE (ports->get (plugin->plugin, 0, ! isInput, &other));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_EQ (info.in_place_pair, other.id);
        EXPECT_FALSE (ports->get (plugin->plugin, 1, isInput, &info));
    }

    // In place, the host's one buffer holds the input and gets the output.
    auto separate = load(), inPlace = load();
    ASSERT_TRUE (separate != nullptr && inPlace != nullptr);
    inPlace->inPlace = true;
    const std::vector<rawclap::Change> drive { { 0, separate->idOf ("Drive"), 18.0 } };
    for (int block = 0; block < 3; ++block)
    {
        ASSERT_EQ (separate->process (block == 0 ? drive : std::vector<rawclap::Change> {}), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ (inPlace->process (block == 0 ? drive : std::vector<rawclap::Change> {}), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ (separate->output, inPlace->output) << "block " << block;
    }
}

// Hosts deactivate and activate again (with other figures or the same) whenever they like, and a
// careless one processes before it activates: nothing breaks, and a re-activated plug-in sounds
// as a fresh one.
TEST (ClapPlugin, ActivatesAgainAndAgainAndRefusesToProcessInactive)
{
    auto plugin = load (false);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->process(), CLAP_PROCESS_ERROR);
    ASSERT_TRUE (plugin->activate());
    EXPECT_FALSE (plugin->plugin->activate (plugin->plugin, 48000.0, 1, 256)) << "activated twice";

    const std::vector<rawclap::Change> settings { { 0, plugin->idOf ("Drive"), 12.0 }, { 0, plugin->idOf ("Oversample"), 2.0 } };
    struct Figures { double rate; uint32_t frames; };
    for (const auto& figures : { Figures { 44100.0, 64 }, Figures { 96000.0, 512 }, Figures { 48000.0, 256 }, Figures { 48000.0, 256 } })
    {
        SCOPED_TRACE (std::to_string (figures.rate) + " Hz, " + std::to_string (figures.frames) + " frames");
        plugin->deactivate();
        EXPECT_EQ (plugin->process(), CLAP_PROCESS_ERROR);
        plugin->sampleRate = figures.rate;
        plugin->maximumFrames = figures.frames;
        ASSERT_TRUE (plugin->activate());
        plugin->level = 1.0f;
        for (int block = 0; block < 4; ++block)
            ASSERT_EQ (plugin->process (block == 0 ? settings : std::vector<rawclap::Change> {}), CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE (plugin->outputIsFinite());
    }

    // Same figures again, or a reset while active (as after a jump): the engine starts from
    // silence, as a fresh plug-in's does.
    for (const bool reset : { false, true })
    {
        SCOPED_TRACE (reset ? "reset" : "activated again");
        auto fresh = load (false);
        ASSERT_NE (fresh, nullptr);
        fresh->flush (settings);
        ASSERT_TRUE (fresh->activate());
        if (reset)
        {
            plugin->level = 1.0f;
            plugin->process();
            plugin->plugin->reset (plugin->plugin);
        }
        else
        {
            plugin->deactivate();
            ASSERT_TRUE (plugin->activate());
        }
        plugin->level = fresh->level = 0.25f;
        plugin->phase = fresh->phase = 1000;
        for (int block = 0; block < 3; ++block)
        {
            plugin->process();
            fresh->process();
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < 256; ++i)
                    ASSERT_EQ (plugin->output[c][i], fresh->output[c][i]) << "channel " << c << ", sample " << i << " of block " << block;
        }
    }
}

// Each factor has the VST3's latency, told while the host activates; choosing another while active
// asks the host to restart (the latency may change only then), and the bypassed output is the
// input delayed by what was reported, so the host's compensation holds.
TEST (ClapPlugin, ReportsEachFactorsLatencyAndAsksForARestartToChangeIt)
{
    int previousLatency = -1;
    for (int choice = 0; choice < 5; ++choice)
    {
        SCOPED_TRACE ("oversampling choice " + std::to_string (choice));
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->latency(), 0u);
        plugin->process ({ { 100, plugin->idOf ("Drive"), 6.0 } });
        EXPECT_EQ (plugin->host.restartRequests, 0) << "a drive change needs no restart";

        plugin->process ({ { 100, plugin->idOf ("Oversample"), (double) choice } });
        plugin->process ({ { 10, plugin->idOf ("Oversample"), (double) choice } });
        EXPECT_EQ (plugin->host.restartRequests, choice > 0 ? 1 : 0);
        EXPECT_EQ (plugin->host.latencyChanges, 0);

        plugin->deactivate();
        ASSERT_TRUE (plugin->activate());
        EXPECT_EQ (plugin->host.latencyChanges, choice > 0 ? 1 : 0) << "told while activating";
        const auto latency = (int) plugin->latency();
        EXPECT_EQ (latency, vst3Latency (choice)) << "the VST3's latency at this factor";
        EXPECT_GE (latency, previousLatency) << "a higher factor delays no less";
        ASSERT_LT (latency, 256);
        previousLatency = latency;

        plugin->process ({ { 0, plugin->idOf ("Bypass"), 1.0 } });
        for (int block = 0; block < 3; ++block)
        {
            const auto previous = plugin->input;
            plugin->process();
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < 256; ++i)
                    ASSERT_EQ (plugin->output[c][i], i >= (size_t) latency ? plugin->input[c][i - (size_t) latency]
                                                                             : previous[c][256 - (size_t) latency + i])
                        << "channel " << c << ", sample " << i << " of block " << block;
        }
    }

    // Other ways the choice changes while active: a flush, a restored state.
    auto plugin = load(), other = load();
    ASSERT_TRUE (plugin != nullptr && other != nullptr);
    plugin->flush ({ { 0, plugin->idOf ("Oversample"), 3.0 } });
    EXPECT_EQ (plugin->host.restartRequests, 1) << "after a flush";
    other->flush ({ { 0, other->idOf ("Oversample"), 1.0 } });
    const auto state = other->saveState();
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (restored->loadState (state));
    EXPECT_EQ (restored->host.restartRequests, 1) << "after a restored state";
}

// A factor chosen while active waits for the next activation, where the host hears of its latency:
// until then the sound stays that of the factor whose latency the host compensates, sample for
// sample, however late the host restarts.
TEST (ClapPlugin, ANewFactorTakesEffectWhenTheHostActivatesAgain)
{
    auto switched = load(), kept = load();
    ASSERT_TRUE (switched != nullptr && kept != nullptr);
    const auto oversample = switched->idOf ("Oversample");
    for (int block = 0; block < 6; ++block)
    {
        const auto changes = block == 1 ? std::vector<rawclap::Change> { { 100, oversample, 4.0 } } : std::vector<rawclap::Change> {};
        ASSERT_EQ (switched->process (changes), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ (kept->process(), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ (switched->output, kept->output) << "block " << block;
        EXPECT_EQ (switched->latency(), 0u);
    }
    EXPECT_EQ (switched->host.restartRequests, 1);
    EXPECT_EQ (switched->valueOf (oversample), 4.0) << "the host's value is kept meanwhile";

    switched->deactivate();
    ASSERT_TRUE (switched->activate());
    const auto latency = switched->latency();
    EXPECT_EQ ((int) latency, vst3Latency (4));
    // Now at 16x, bypassed: the input delayed by the latency the host was just told.
    switched->process ({ { 0, switched->idOf ("Bypass"), 1.0 } });
    const auto previous = switched->input;
    switched->process();
    for (size_t i = latency; i < 256; ++i)
        ASSERT_EQ (switched->output[0][i], switched->input[0][i - latency]) << "sample " << i;
    ASSERT_LT (latency, 256u);
    EXPECT_EQ (switched->output[0][0], previous[0][256 - latency]);
}

// Whatever the host sends in a block (every parameter moved at its own sample, the bypass and
// the factor among them, blocks of any size, longer ones than announced too), process allocates
// nothing, also after a re-activation with unchanged figures.
TEST (ClapPlugin, ProcessAllocatesNothingWhateverTheBlock)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto& p = plugin->parameters;
    ASSERT_EQ (p.size(), 8u);
    const std::vector<std::vector<rawclap::Change>> moves {
        { { 3, p[0].id, 6.0 }, { 40, p[1].id, 18.0 }, { 41, p[2].id, 80.0 }, { 90, p[3].id, 2.0 } },
        { { 0, p[4].id, 4.0 }, { 7, p[5].id, 50.0 }, { 200, p[6].id, -6.0 }, { 255, p[7].id, 1.0 } },
        { { 0, p[7].id, 0.0 }, { 100, p[4].id, 1.0 }, { 130, p[3].id, 1.0 } },
    };
    const uint32_t sizes[] = { 256, 1, 17, 255, 1000 };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // The first round warms up what JUCE sets up at first use; it is not counted.
        std::vector<size_t> allocations;
        for (const auto& move : moves)
            for (const auto frames : sizes)
            {
                ASSERT_EQ (plugin->process (move, frames), CLAP_PROCESS_CONTINUE);
                allocations.push_back (plugin->allocations);
                ASSERT_TRUE (plugin->outputIsFinite());
            }
        if (round > 0 && AllocationCounter::isAvailable())
        {
            for (size_t i = 0; i < allocations.size(); ++i)
                EXPECT_EQ (allocations[i], 0u) << "call " << i;
        }
        plugin->deactivate();
        ASSERT_TRUE (plugin->activate());
    }
}
