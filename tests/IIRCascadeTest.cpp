/*
 * Compares the cascade bit for bit with a reference built from JUCE's filters: a Linkwitz-Riley
 * high-pass over the channels when a low cut is wanted, then one filter for each channel and
 * section. Both sides get the same random blocks in the same order and carry their state from
 * block to block, so a mistake in that state shows up in a later block. The first difference ends
 * the test and names the version, section count, channel and sample.
 */
#include "IIRCascade.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

TEST (IIRCascade, SameSamplesAsJucesFiltersOneAfterTheOther)
{
    // Every version this processor runs, every number of sections, with and without the low cut,
    // every channel layout, blocks of uneven length, a block with fewer channels (the missing one
    // keeps its state), silence until the state snaps to zero, a reset.
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    // Indexed by section number below, so it needs at least IIRCascade::maximumSections entries.
    const Coefficients::Ptr designs[] = {
        Coefficients::makePeakFilter (48000.0, 2000.0, 0.35, 1.02),
        Coefficients::makeHighPass (48000.0, 35.0, 0.85),
        Coefficients::makeHighShelf (48000.0, 8000.0, 0.4, 0.6),
        Coefficients::makeLowShelf (48000.0, 300.0, 0.7, 1.5),
        Coefficients::makePeakFilter (48000.0, 15000.0, 0.8, 1.06),
    };
    // A channels value of -1 stands for all channels of the layout. The reset comes before the
    // block's samples, so { 20, -1, 0.7f, true } clears the state and then runs 20 samples.
    struct Block { int length, channels = -1; float level = 0.7f; bool reset = false; };
    const Block blocks[] = { { 64 }, { 1 }, { 37 }, { 0 }, { 50, 1 }, { 64 }, { 64, -1, 0.0f }, { 48000, -1, 0.0f },
                             { 64, -1, 0.0f }, { 20, -1, 0.7f, true }, { 63 } };

    constexpr double rate = 48000.0, lowCutHz = 30.0;
    const auto versions = IIRCascade::versionsHere();
    std::string names;
    for (const auto* v : versions)
        names += std::string (" ") + v;
    std::printf ("colour filter versions this processor runs:%s\n", names.c_str());
    for (const auto* version : versions)
        for (int numSections = 1; numSections <= IIRCascade::maximumSections; ++numSections)
            for (int layout = 0; layout < 6; ++layout)
            {
                // Layouts 0 to 2 run 1 to 3 channels without the low cut, 3 to 5 the same with it:
                // layout 4 gives 4 % 3 + 1 = 2 channels and the low cut.
                const bool withLowCut = layout >= 3;
                const int channels = layout % 3 + 1;
                IIRCascade ours;
                ASSERT_TRUE (ours.useVersion (version)) << version;
                juce::dsp::LinkwitzRileyFilter<double> lowCut;
                lowCut.prepare ({ rate, 4096, (juce::uint32) channels });
                lowCut.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
                lowCut.setCutoffFrequency (lowCutHz);
                const auto cut = withLowCut ? lowCutHz : 0.0;
                // JUCE's IIR::Filter keeps the state of one channel only, hence a filter for each
                // channel and section.
                std::vector<std::vector<juce::dsp::IIR::Filter<double>>> juces ((size_t) channels);
                for (auto& perChannel : juces)
                    for (int k = 0; k < numSections; ++k)
                        perChannel.emplace_back (designs[k]);
                // The length of a braced list is fixed in the source, so each section count needs
                // its own call; default stands for five.
                switch (numSections)
                {
                    case 1: ours.prepare ((size_t) channels, { designs[0].get() }, cut, rate); break;
                    case 2: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get() }, cut, rate); break;
                    case 3: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get(), designs[2].get() }, cut, rate); break;
                    case 4: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get(), designs[2].get(), designs[3].get() }, cut, rate); break;
                    default: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get(), designs[2].get(), designs[3].get(), designs[4].get() }, cut, rate); break;
                }

                juce::Random random (numSections * 7 + channels);
                int index = 0;
                for (const auto& b : blocks)
                {
                    if (b.reset)
                    {
                        ours.reset();
                        for (auto& perChannel : juces)
                            for (auto& f : perChannel)
                                f.reset();
                        lowCut.reset();
                    }
                    const auto present = b.channels < 0 ? channels : b.channels;
                    juce::AudioBuffer<double> mine (present, b.length);
                    for (int ch = 0; ch < present; ++ch)
                        for (int i = 0; i < b.length; ++i)
                            mine.setSample (ch, i, b.level * (random.nextDouble() * 2.0 - 1.0));
                    // Copied before ours.process, which overwrites mine with its output.
                    auto theirs = mine;

                    ours.process (juce::dsp::AudioBlock<double> (mine));
                    // The low cut has to run before the sections. Another order would have the
                    // same response on paper but round differently, and the bits would no longer
                    // match.
                    if (withLowCut)
                    {
                        juce::dsp::AudioBlock<double> all (theirs);
                        lowCut.process (juce::dsp::ProcessContextReplacing<double> (all));
                    }
                    for (int ch = 0; ch < present; ++ch)
                        for (auto& f : juces[(size_t) ch])
                        {
                            juce::dsp::AudioBlock<double> one (theirs.getArrayOfWritePointers() + ch, 1, (size_t) b.length);
                            f.process (juce::dsp::ProcessContextReplacing<double> (one));
                        }

                    for (int ch = 0; ch < present; ++ch)
                        for (int i = 0; i < b.length; ++i)
                        {
                            const auto a = mine.getSample (ch, i), e = theirs.getSample (ch, i);
                            // Comparing bytes is stricter than ==: 0.0 against -0.0 counts as a
                            // difference.
                            ASSERT_EQ (std::memcmp (&a, &e, sizeof (double)), 0)
                                << version << ", " << numSections << " sections, " << (withLowCut ? "with" : "without") << " the low cut, " << channels << " channels, block " << index << ", channel " << ch
                                << ", sample " << i << ": " << a << " against " << e;
                        }
                    ++index;
                }
            }
}
