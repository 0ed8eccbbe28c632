/*
 * Runs the same noise through BiquadCascade and through a chain of JUCE filters, and demands equal
 * bits in every sample. Both sides keep their state across the whole list of blocks, so a
 * difference in state shows up in a later block even if the block that caused it matched. Each
 * combination of section and channel counts starts with fresh filters.
 */
#include "BiquadCascade.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (BiquadCascade, SameSamplesAsJucesFiltersOneAfterTheOther)
{
    // Every number of sections and channel layout, blocks of uneven length, a block with fewer
    // channels (the missing one keeps its state), silence until the state snaps to zero, a reset.
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    // A cascade of n sections uses the first n of these, so there must be at least maximumSections
    // of them.
    const Coefficients::Ptr designs[] = {
        Coefficients::makePeakFilter (48000.0, 2000.0, 0.35, 1.02),
        Coefficients::makeHighPass (48000.0, 35.0, 0.85),
        Coefficients::makeHighShelf (48000.0, 8000.0, 0.4, 0.6),
        Coefficients::makeLowShelf (48000.0, 300.0, 0.7, 1.5),
        Coefficients::makePeakFilter (48000.0, 15000.0, 0.8, 1.06),
    };
    // -1 channels stands for all the cascade was prepared for.
    struct Block { int length, channels = -1; float level = 0.7f; bool reset = false; };
    // The order matters: the one-channel block is followed by a full one, which shows whether the
    // absent channels kept their state, and the long silence by another silent block, which shows
    // what the state decayed to.
    const Block blocks[] = { { 64 }, { 1 }, { 37 }, { 0 }, { 50, 1 }, { 64 }, { 64, -1, 0.0f }, { 4000, -1, 0.0f },
                             { 64, -1, 0.0f }, { 20, -1, 0.7f, true }, { 63 } };

    for (int numSections = 1; numSections <= BiquadCascade::maximumSections; ++numSections)
        for (const int channels : { 1, 2, 3 })
        {
            BiquadCascade ours;
            std::vector<std::vector<juce::dsp::IIR::Filter<double>>> juces ((size_t) channels);
            // One filter per section and channel, as each juce::dsp::IIR::Filter holds the state
            // of a single channel.
            for (auto& perChannel : juces)
                for (int k = 0; k < numSections; ++k)
                    perChannel.emplace_back (designs[k]);
            // The sections go in as a braced list, whose length is fixed when compiling, so each
            // count needs its own call.
            switch (numSections)
            {
                case 1: ours.prepare ((size_t) channels, { designs[0].get() }); break;
                case 2: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get() }); break;
                case 3: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get(), designs[2].get() }); break;
                case 4: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get(), designs[2].get(), designs[3].get() }); break;
                default: ours.prepare ((size_t) channels, { designs[0].get(), designs[1].get(), designs[2].get(), designs[3].get(), designs[4].get() }); break;
            }

            // A fixed seed per combination, such as 9 for one section on two channels, makes a
            // failure repeatable.
            juce::Random random (numSections * 7 + channels);
            int index = 0;
            for (const auto& b : blocks)
            {
                if (b.reset)
                {
                    // Both sides are reset at the same point, between two blocks.
                    ours.reset();
                    for (auto& perChannel : juces)
                        for (auto& f : perChannel)
                            f.reset();
                }
                const auto present = b.channels < 0 ? channels : b.channels;
                juce::AudioBuffer<double> mine (present, b.length);
                // Noise between -level and +level; a level of 0 gives zeros of either sign.
                for (int ch = 0; ch < present; ++ch)
                    for (int i = 0; i < b.length; ++i)
                        mine.setSample (ch, i, b.level * (random.nextDouble() * 2.0 - 1.0));
                // Copied before process() overwrites `mine` in place, so both sides start from the
                // same input.
                auto theirs = mine;

                ours.process (juce::dsp::AudioBlock<double> (mine));
                for (int ch = 0; ch < present; ++ch)
                    for (auto& f : juces[(size_t) ch])
                    {
                        // A one-channel view into `theirs`: each filter works on what the one
                        // before it left there.
                        juce::dsp::AudioBlock<double> one (theirs.getArrayOfWritePointers() + ch, 1, (size_t) b.length);
                        f.process (juce::dsp::ProcessContextReplacing<double> (one));
                    }

                for (int ch = 0; ch < present; ++ch)
                    for (int i = 0; i < b.length; ++i)
                    {
                        const auto a = mine.getSample (ch, i), e = theirs.getSample (ch, i);
                        // Compares bits, not values: 0.0 and -0.0 would pass as equal numbers but
                        // fail here.
                        ASSERT_EQ (std::memcmp (&a, &e, sizeof (double)), 0)
                            << numSections << " sections, " << channels << " channels, block " << index << ", channel " << ch
                            << ", sample " << i << ": " << a << " against " << e;
                    }
                ++index;
            }
        }
}
