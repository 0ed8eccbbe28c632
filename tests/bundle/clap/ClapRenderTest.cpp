// The CLAP renders as the VST3 does, sample for sample, at every colour and factor, with parameter
// changes inside blocks: the CLAP takes each at its own sample, which a VST3 host gets by cutting
// its blocks there. Both are set up as their hosts set them up for a new latency: what holds from
// the first sample is set before the plug-in is activated (again), where the CLAP takes a new
// factor.
#include "KeptOutputs.h"
#include "RawClapHost.h"
#include "vst3/RawVst3Host.h"

#include <map>
#include <set>

namespace
{
    // The most frames a block holds in either render, so a move's sample has to lie below it: in
    // renderVst3 a cut past the end would make the unsigned piece length wrap.
    constexpr uint32_t blockSize = 256;
    // A move in block 8 or later would silently never be played, as both renders stop after block
    // 7.
    constexpr int blocks = 8;

    struct Move
    {
        int block;
        uint32_t sample;
        const char* parameter;
        double value; // in the parameter's units
    };

    // Splits the moves in two: these are set ahead of the first block, and the block loops skip
    // them, so no move is applied twice.
    bool fromTheStart (const Move& m) { return m.block == 0 && m.sample == 0; }

    // The VST3's block cut at every sample where something changes.
    std::vector<std::vector<float>> renderVst3 (const std::vector<Move>& moves, const std::vector<clap_param_info_t>& infos)
    {
        rawvst3::Plugin vst3 (KELVO_VST3_BUNDLE, 48000.0, (Steinberg::int32) blockSize);
        std::vector<std::vector<float>> rendered (2);
        if (! vst3.isLoaded())
            return rendered;

        // The VST3 takes values from 0 to 1, so a value is scaled by the range the CLAP reports:
        // in a range of 0 to 4, 2.0 becomes 0.5. The CLAP's id is used as it is, which holds only
        // while both formats number their parameters alike.
        const auto changeOf = [&] (const Move& m)
        {
            for (const auto& p : infos)
                if (std::string (p.name) == m.parameter)
                    return std::pair<Steinberg::Vst::ParamID, double> { p.id, (m.value - p.min_value) / (p.max_value - p.min_value) };
            ADD_FAILURE() << "no parameter " << m.parameter;
            return std::pair<Steinberg::Vst::ParamID, double> {};
        };

        for (const auto& m : moves)
            if (fromTheStart (m))
            {
                const auto [id, value] = changeOf (m);
                vst3.setFromController (id, value);
            }
        EXPECT_TRUE (vst3.restart());

        for (int block = 0; block < blocks; ++block)
        {
            // The entry at 0 makes the first piece start with the block even when nothing changes
            // there. The map sorts the cuts and gathers changes at one sample: block 3, with moves
            // at 60 and 255, becomes pieces of 60, 195 and 1 frames, and block 2 has one cut at
            // 128 carrying two changes.
            std::map<uint32_t, std::vector<std::pair<Steinberg::Vst::ParamID, double>>> cuts { { 0, {} } };
            for (const auto& m : moves)
                if (m.block == block && ! fromTheStart (m))
                    cuts[m.sample].push_back (changeOf (m));
            for (auto cut = cuts.begin(); cut != cuts.end(); ++cut)
            {
                const auto next = std::next (cut);
                const auto end = next == cuts.end() ? blockSize : next->first;
                vst3.process (cut->second, (Steinberg::int32) (end - cut->first));
                // Only the piece's own frames are taken, so the pieces of a block add up to
                // blockSize again.
                for (size_t c = 0; c < 2; ++c)
                    rendered[c].insert (rendered[c].end(), vst3.output[c].begin(), vst3.output[c].begin() + (end - cut->first));
            }
        }
        return rendered;
    }

    // Expects a plug-in not yet activated, since the starting settings have to be in place when it
    // activates here.
    std::vector<std::vector<float>> renderClap (rawclap::Plugin& plugin, const std::vector<Move>& moves)
    {
        std::vector<std::vector<float>> rendered (2);
        std::vector<rawclap::Change> settings;
        for (const auto& m : moves)
            if (fromTheStart (m))
                settings.push_back ({ 0, plugin.idOf (m.parameter), m.value });
        plugin.flush (settings);
        EXPECT_TRUE (plugin.activate());

        for (int block = 0; block < blocks; ++block)
        {
            std::vector<rawclap::Change> changes;
            // The changes keep the order of the list, and CLAP wants events sorted by time, so
            // moves within one block must be listed by rising sample. The VST3 side would sort
            // them by itself.
            for (const auto& m : moves)
                if (m.block == block && ! fromTheStart (m))
                    changes.push_back ({ m.sample, plugin.idOf (m.parameter), m.value });
            EXPECT_EQ (plugin.process (changes), CLAP_PROCESS_CONTINUE);
            for (size_t c = 0; c < 2; ++c)
                rendered[c].insert (rendered[c].end(), plugin.output[c].begin(), plugin.output[c].begin() + blockSize);
        }
        return rendered;
    }
}

TEST (ClapRender, SoundsAsTheVst3AtEveryColourAndFactorWithChangesInsideBlocks)
{
    for (int colour = 0; colour < 4; ++colour)
        for (int factor = 0; factor < 5; ++factor)
        {
            const auto where = "colour " + std::to_string (colour) + ", oversampling choice " + std::to_string (factor);
            SCOPED_TRACE (where);
            // The cuts include the edges of a block: sample 255 leaves a last piece of one frame,
            // sample 1 a first piece of one. The colour moves on to the next, 3 wrapping to 0. The
            // factor is set only at the start, as the CLAP takes a new one when activated.
            const std::vector<Move> moves {
                { 0, 0, "Color", (double) colour }, { 0, 0, "Oversample", (double) factor }, { 0, 0, "Drive", 12.0 },
                { 1, 77, "Drive", 18.0 }, { 2, 128, "Texture", 80.0 }, { 2, 128, "Mix", 75.0 },
                { 3, 60, "Color", (double) ((colour + 1) % 4) }, { 3, 255, "Output", -3.0 }, { 4, 1, "Input", 6.0 },
                { 5, 200, "Bypass", 1.0 }, { 6, 50, "Bypass", 0.0 }, { 7, 129, "Drive", 3.0 },
            };

            rawclap::Plugin plugin (KELVO_CLAP_MODULE, 48000.0, blockSize, false);
            ASSERT_TRUE (plugin.isLoaded());
            const auto clap = renderClap (plugin, moves);
            const auto vst3 = renderVst3 (moves, plugin.parameters);
            // A VST3 that failed to load gives empty channels. This stops the test before the loop
            // below, which runs over the CLAP's length, reads past their end.
            ASSERT_EQ (vst3[0].size(), (size_t) blocks * blockSize);
            // Handed over before the comparison, because the first differing sample ends the test.
            keepOutput ("render-colour" + std::to_string (colour) + "-factor" + std::to_string (factor) + "-vst3", vst3);
            keepOutput ("render-colour" + std::to_string (colour) + "-factor" + std::to_string (factor) + "-clap", clap);

            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < clap[c].size(); ++i)
                    ASSERT_EQ (clap[c][i], vst3[c][i]) << "channel " << c << ", sample " << i % blockSize << " of block " << i / blockSize;
            // Two silent renders would be equal as well. One channel of one render is enough here,
            // as the loop above has found both formats the same.
            EXPECT_GT (*std::max_element (clap[0].begin(), clap[0].end()), 0.01f) << "silence proves nothing";
        }
}
