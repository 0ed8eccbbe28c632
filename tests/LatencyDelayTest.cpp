/*
 * Writes a rising ramp through the delay in uneven blocks and checks that each read returns it
 * shifted by the requested number of samples, with silence first.
 */
#include "LatencyDelay.h"

#include <gtest/gtest.h>

TEST (LatencyDelay, ReadsWhatWasWrittenDelaySamplesEarlier)
{
    for (const int delay : { 0, 1, 7, 40 })
    {
        LatencyDelay line;
        line.prepare (2, 40, 16);

        int next = 1;
        for (const int blockSize : { 16, 3, 1, 16, 9, 16, 16, 5 })
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, (float) (next + i));
                buffer.setSample (1, i, (float) -(next + i));
            }

            juce::dsp::AudioBlock<float> block (buffer);
            line.write (block);
            line.read (block, delay);
            for (int i = 0; i < blockSize; ++i)
            {
                // With a delay of 7, samples 1 to 7 read 0 and sample 8 reads 1; the negated
                // second channel exposes a channel mix-up.
                const auto expected = std::max (0, next + i - delay);
                ASSERT_EQ (buffer.getSample (0, i), (float) expected) << delay;
                ASSERT_EQ (buffer.getSample (1, i), (float) -expected) << delay;
            }
            next += blockSize;
        }
    }
}
