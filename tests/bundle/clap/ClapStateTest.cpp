// The CLAP's saved state is the VST3's, byte for byte, and each format restores the other's;
// damaged states (KELVO_FUZZ_STATES and KELVO_FUZZ_SEED set the run) are read as the VST3 reads
// them, and hurt neither the host nor the audio. Built with AddressSanitizer, this also proves
// that nothing reads outside its data.
#include "KeptOutputs.h"
#include "RawClapHost.h"
#include "StateMutator.h"
#include "vst3/RawVst3Host.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <random>

namespace
{
    std::unique_ptr<rawclap::Plugin> loadClap()
    {
        auto plugin = std::make_unique<rawclap::Plugin> (KELVO_CLAP_MODULE, 48000.0, 256);
        return plugin->isLoaded() ? std::move (plugin) : nullptr;
    }

    std::unique_ptr<rawvst3::Plugin> loadVst3()
    {
        auto plugin = std::make_unique<rawvst3::Plugin> (KELVO_VST3_BUNDLE, 48000.0, 256);
        return plugin->isLoaded() ? std::move (plugin) : nullptr;
    }

    // Each parameter away from its default, in its own units: input, drive, texture, color,
    // oversample, mix, output, bypass.
    const double moved[] = { -6.0, 12.0, 80.0, 2.0, 1.0, 60.0, -3.0, 1.0 };

    void moveEveryParameter (rawclap::Plugin& clap, rawvst3::Plugin& vst3)
    {
        ASSERT_EQ (clap.parameters.size(), std::size (moved));
        std::vector<rawclap::Change> changes;
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> vst3Changes;
        for (size_t i = 0; i < std::size (moved); ++i)
        {
            const auto& p = clap.parameters[i];
            changes.push_back ({ 0, p.id, moved[i] });
            vst3Changes.push_back ({ p.id, (moved[i] - p.min_value) / (p.max_value - p.min_value) });
        }
        clap.process (changes);
        vst3.process (vst3Changes);
    }

    // The wrapper's section ends the state: its size field sits this far from the end.
    constexpr size_t sizeFieldOffsetFromEnd = 15 + 8;

    // Where two states part, if they do: "" for none.
    std::string difference (const std::string& clap, const std::string& vst3)
    {
        if (clap == vst3)
            return {};
        const auto at = (size_t) (std::mismatch (clap.begin(), clap.begin() + (std::ptrdiff_t) std::min (clap.size(), vst3.size()), vst3.begin()).first - clap.begin());
        const auto byte = [] (const std::string& s, size_t i) { return i < s.size() ? std::to_string ((unsigned char) s[i]) : std::string ("none"); };
        return "the CLAP's " + std::to_string (clap.size()) + " bytes and the VST3's " + std::to_string (vst3.size())
             + " part at byte " + std::to_string (at) + ": " + byte (clap, at) + " against " + byte (vst3, at);
    }
}

TEST (ClapState, SavesTheVst3sBytesAndEachFormatRestoresTheOthers)
{
    auto clap = loadClap();
    auto vst3 = loadVst3();
    ASSERT_TRUE (clap != nullptr && vst3 != nullptr);
    EXPECT_EQ (difference (clap->saveState(), vst3->saveState()), "") << "fresh";
    moveEveryParameter (*clap, *vst3);
    const auto saved = clap->saveState();
    ASSERT_EQ (difference (saved, vst3->saveState()), "") << "moved";
    keepOutput ("state-moved", saved.data(), saved.size());

    auto restoredClap = loadClap();
    auto restoredVst3 = loadVst3();
    ASSERT_TRUE (restoredClap != nullptr && restoredVst3 != nullptr);
    ASSERT_TRUE (restoredClap->loadState (vst3->saveState()));
    restoredVst3->restoreState (saved);
    for (size_t i = 0; i < std::size (moved); ++i)
    {
        const auto& p = clap->parameters[i];
        EXPECT_NEAR (restoredClap->valueOf (p.id), moved[i], 1.0e-4) << p.name;
        EXPECT_NEAR (restoredVst3->valueOf (p.id), (moved[i] - p.min_value) / (p.max_value - p.min_value), 1.0e-6) << p.name;
    }
    EXPECT_EQ (restoredClap->saveState(), saved);
    EXPECT_GT (restoredClap->host.rescans, 0) << "the host hears that the values changed";
    EXPECT_FALSE (restoredClap->loadState ("")) << "an empty state";

    // What is no state of ours is refused, so that the host does not believe it restored anything,
    // and changes nothing.
    std::mt19937 random (7);
    std::string noise (1 << 20, '\0');
    for (int round = 0; round < 3; ++round)
    {
        std::generate (noise.begin(), noise.end(), [&] { return (char) random(); });
        EXPECT_FALSE (restoredClap->loadState (noise)) << "1 MiB of random bytes, round " << round;
    }
    EXPECT_FALSE (restoredClap->loadState (saved.substr (0, 40))) << "a state cut short";

    // A host's stream that says it read more than it was asked for is refused, never read past.
    clap_istream_t boasting { nullptr, [] (const clap_istream_t*, void*, uint64_t size) -> int64_t { return (int64_t) size + 1; } };
    EXPECT_FALSE (restoredClap->state->load (restoredClap->plugin, &boasting));
    EXPECT_EQ (restoredClap->saveState(), saved);
}

// The size field of the wrapper's section set to what does not fit: both formats then leave the
// section aside and restore the plug-in's own part alike.
TEST (ClapState, DamagedWrapperSectionsAreReadAsTheVst3ReadsThem)
{
    auto clap = loadClap();
    auto vst3 = loadVst3();
    ASSERT_TRUE (clap != nullptr && vst3 != nullptr);
    moveEveryParameter (*clap, *vst3);
    const auto saved = clap->saveState();
    ASSERT_GT (saved.size(), sizeFieldOffsetFromEnd);

    uint64_t realSize = 0;
    for (size_t i = 0; i < 8; ++i)
        realSize |= (uint64_t) (unsigned char) saved[saved.size() - sizeFieldOffsetFromEnd + i] << (8 * i);
    const uint64_t sizes[] = { realSize | (1ull << 63), realSize | (1ull << 31), saved.size(),
                               saved.size() - sizeFieldOffsetFromEnd - 8 + 1, ~0ull, 0 };
    for (const auto size : sizes)
    {
        SCOPED_TRACE ("size field " + std::to_string (size));
        auto damaged = saved;
        for (size_t i = 0; i < 8; ++i)
            damaged[damaged.size() - sizeFieldOffsetFromEnd + i] = (char) (size >> (8 * i));
        auto freshClap = loadClap();
        auto freshVst3 = loadVst3();
        ASSERT_TRUE (freshClap != nullptr && freshVst3 != nullptr);
        freshClap->loadState (damaged);
        freshVst3->restoreState (damaged);
        EXPECT_EQ (difference (freshClap->saveState(), freshVst3->saveState()), "");
        EXPECT_NEAR (freshClap->valueOf (freshClap->idOf ("Drive")), 12.0, 1.0e-4);
    }
}

TEST (ClapState, NoDamagedStateHurtsTheHostOrTheAudio)
{
    const auto count = fuzzStateCount();
    const auto seed = fuzzSeed();

    auto clap = loadClap();
    auto vst3 = loadVst3();
    ASSERT_TRUE (clap != nullptr && vst3 != nullptr);
    std::vector<std::string> originals { clap->saveState() };
    moveEveryParameter (*clap, *vst3);
    originals.push_back (clap->saveState());
    ASSERT_EQ (difference (originals[1], vst3->saveState()), "");

    StateMutator mutator (seed, sizeFieldOffsetFromEnd);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
    {
        const auto state = mutator.mutate (originals[(size_t) i % originals.size()]);
        const auto where = "state " + std::to_string (i) + " of seed " + std::to_string (seed);

        // Now and then read as the VST3 reads it, both starting from the same settings (the
        // VST3's own boundary test restores many more).
        const auto compared = i % 8 == 0;
        if (compared)
        {
            clap->loadState (originals[1]);
            vst3->restoreState (originals[1]);
            vst3->restoreState (state);
        }
        clap->loadState (state);
        for (const auto& p : clap->parameters)
        {
            const auto value = clap->valueOf (p.id);
            ASSERT_TRUE (std::isfinite (value) && value >= p.min_value && value <= p.max_value) << p.name << " = " << value << ", " << where;
        }
        clap->process();
        ASSERT_TRUE (clap->outputIsFinite()) << where;

        if (compared)
        {
            ASSERT_EQ (difference (clap->saveState(), vst3->saveState()), "") << where;
        }
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << "restored " << count << " damaged states (seed " << seed << ") in " << elapsed.count() << " s\n";
}
