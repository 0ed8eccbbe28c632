#include "HalfBandOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    using JuceOversampling = juce::dsp::Oversampling<float>;

    // JUCE snaps small filter state to zero on Intel processors; elsewhere it leaves that to the
    // processor's flush-to-zero mode.
   #if JUCE_INTEL
    constexpr bool juceSnapsToZero = true;
   #else
    constexpr bool juceSnapsToZero = false;
   #endif

    std::unique_ptr<JuceOversampling> makeJuce (size_t channels, int stages, size_t maximumBlock)
    {
        auto o = std::make_unique<JuceOversampling> (channels, (size_t) stages, JuceOversampling::filterHalfBandPolyphaseIIR, true, false);
        o->initProcessing (maximumBlock);
        o->setUsingIntegerLatency (true);
        return o;
    }

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    // What the engine does between the two directions, in miniature: a curve of the dry signal
    // and the coloured one, so that the downsampler sees a signal of its own.
    float between (float dry, float coloured)
    {
        return std::tanh (1.5f * dry) * 0.6f + coloured * 0.4f;
    }

    struct Step
    {
        enum Kind { block, reset, prepare } kind;
        int length;              // samples of a block, or the new largest block
        bool coloured = true;    // whether the coloured signal is upsampled too
        float level = 0.8f;      // 0: silence, for the filters' state to decay and snap to zero
        bool settled = false;    // after enough silence: nothing but zeros come out
    };

    // The same steps through ours (the filters' version of that name) and through two of JUCE's
    // (dry, coloured), sample for sample, both directions. Reports the first difference.
    void expectSameAsJuce (const char* version, size_t channels, int stages, int maximumBlock, const std::vector<Step>& steps)
    {
        HalfBandOversampler ours (channels, stages);
        ASSERT_TRUE (ours.useVersion (version)) << version;
        ours.initProcessing ((size_t) maximumBlock);
        auto dry = makeJuce (channels, stages, (size_t) maximumBlock);
        auto colouredUp = makeJuce (channels, stages, (size_t) maximumBlock);
        ASSERT_EQ (ours.getLatencyInSamples(), dry->getLatencyInSamples());
        ASSERT_EQ (ours.getOversamplingFactor(), dry->getOversamplingFactor());

        juce::Random random (stages * 10 + (int) channels);
        int stepIndex = 0;
        for (const auto& step : steps)
        {
            const auto where = ::testing::Message() << version << ", " << (1 << stages) << "x, " << channels << " channels, step " << stepIndex++;
            if (step.kind == Step::reset)
            {
                ours.reset();
                dry->reset();
                colouredUp->reset();
                continue;
            }
            if (step.kind == Step::prepare)
            {
                ours.initProcessing ((size_t) step.length);
                dry->initProcessing ((size_t) step.length);
                colouredUp->initProcessing ((size_t) step.length);
                continue;
            }

            juce::AudioBuffer<float> input (2 * (int) channels, step.length);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                for (int i = 0; i < step.length; ++i)
                    input.setSample (ch, i, step.level * (random.nextFloat() * 2.0f - 1.0f));
            juce::dsp::AudioBlock<float> whole (input);
            const auto dryIn = whole.getSubsetChannelBlock (0, channels);
            const juce::dsp::AudioBlock<const float> colouredIn (whole.getSubsetChannelBlock (channels, channels));

            ours.processSamplesUp (dryIn, step.coloured ? &colouredIn : nullptr);
            auto expectedDry = dry->processSamplesUp (dryIn);
            auto expectedColoured = step.coloured ? colouredUp->processSamplesUp (colouredIn) : juce::dsp::AudioBlock<float>();
            ASSERT_EQ (ours.getNumUpsampledSamples(), expectedDry.getNumSamples()) << where;

            for (size_t ch = 0; ch < channels; ++ch)
            {
                auto* oursDry = ours.getUpsampledDry (ch / 2) + ch % 2;
                const auto* oursColoured = ours.getUpsampledColoured (ch / 2) + ch % 2;
                for (size_t i = 0; i < expectedDry.getNumSamples(); ++i)
                {
                    ASSERT_TRUE (sameBits (oursDry[2 * i], expectedDry.getSample ((int) ch, (int) i)))
                        << where << ": dry up, channel " << ch << ", sample " << i << ": " << oursDry[2 * i] << " against " << expectedDry.getSample ((int) ch, (int) i);
                    auto coloured = 0.0f;
                    if (step.coloured)
                    {
                        coloured = expectedColoured.getSample ((int) ch, (int) i);
                        ASSERT_TRUE (sameBits (oursColoured[2 * i], coloured))
                            << where << ": coloured up, channel " << ch << ", sample " << i << ": " << oursColoured[2 * i] << " against " << coloured;
                    }
                    const auto shaped = between (expectedDry.getSample ((int) ch, (int) i), coloured);
                    oursDry[2 * i] = shaped;
                    expectedDry.setSample ((int) ch, (int) i, shaped);
                }
            }

            juce::AudioBuffer<float> oursOut (input), juceOut (input);
            juce::dsp::AudioBlock<float> oursBlock (oursOut), juceBlock (juceOut);
            auto oursDryOut = oursBlock.getSubsetChannelBlock (0, channels);
            auto juceDryOut = juceBlock.getSubsetChannelBlock (0, channels);
            ours.processSamplesDown (oursDryOut);
            dry->processSamplesDown (juceDryOut);
            if (step.settled && juceSnapsToZero)
            {
                for (size_t ch = 0; ch < channels; ++ch)
                    ASSERT_EQ (juceOut.getMagnitude ((int) ch, 0, step.length), 0.0f) << where << ": the state never snapped to zero";
            }
            for (size_t ch = 0; ch < channels; ++ch)
                for (int i = 0; i < step.length; ++i)
                    ASSERT_TRUE (sameBits (oursOut.getSample ((int) ch, i), juceOut.getSample ((int) ch, i)))
                        << where << ": down, channel " << ch << ", sample " << i << ": " << oursOut.getSample ((int) ch, i) << " against " << juceOut.getSample ((int) ch, i);
        }
    }

    // Every version of the filters this processor runs, widest first, as the test's output names them.
    std::vector<const char*> versionsToTest()
    {
        const auto versions = HalfBandOversampler::versionsHere();
        std::string names;
        for (const auto* v : versions)
            names += std::string (" ") + v;
        std::printf ("half-band filter versions this processor runs:%s\n", names.c_str());
        return versions;
    }
}

TEST (HalfBandOversampler, SameSamplesAsJucesOversamplingEveryFactorAndLayout)
{
    // Blocks of every kind of length (the largest, one sample, odd, none), the coloured signal
    // dropping out and back in (its filters must then resume where they were), silence long enough
    // for the filter state to snap to zero, a reset, and a preparation for another block size.
    const std::vector<Step> steps {
        { Step::block, 64 }, { Step::block, 1 }, { Step::block, 37 }, { Step::block, 0 },
        { Step::block, 63, false }, { Step::block, 64, false }, { Step::block, 17 },
        { Step::block, 64, true, 0.0f }, { Step::block, 64, true, 0.0f }, { Step::block, 64, true, 0.0f },
        { Step::block, 64, true, 0.0f }, { Step::block, 64, true, 0.0f }, { Step::block, 64, true, 0.0f },
        { Step::block, 64, true, 0.0f }, { Step::block, 64, true, 0.0f }, { Step::block, 64, false, 0.0f, true },
        { Step::block, 33 }, { Step::reset, 0 }, { Step::block, 29 }, { Step::block, 64, false },
        { Step::prepare, 101 }, { Step::block, 101 }, { Step::block, 7, false }, { Step::block, 100 },
    };
    for (const auto* version : versionsToTest())
        for (int stages = 1; stages <= HalfBandOversampler::maximumStages; ++stages)
            for (const size_t channels : { 1, 2, 3 })
                expectSameAsJuce (version, channels, stages, 64, steps);
}

TEST (HalfBandOversampler, SameSamplesAsJucesOversamplingInBlocksUpToTheLongest)
{
    // All stages run in one pass over a block: whatever a block's length, the state each stage
    // leaves at its end must be where the next block, or a reset, takes it up.
    const std::vector<Step> steps {
        { Step::block, 16384 }, { Step::block, 1 }, { Step::block, 3 }, { Step::block, 16383 },
        { Step::block, 4095, false }, { Step::block, 2 }, { Step::reset, 0 }, { Step::block, 9999 },
        { Step::block, 16384, false }, { Step::block, 511 }, { Step::reset, 0 }, { Step::block, 1 },
        { Step::block, 12345 },
    };
    for (const auto* version : versionsToTest())
        for (int stages = 1; stages <= HalfBandOversampler::maximumStages; ++stages)
            for (const size_t channels : { 1, 2, 3 })
                expectSameAsJuce (version, channels, stages, 16384, steps);
}
