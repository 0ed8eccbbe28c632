/*
 * Checks the verdicts on signals and maps built in memory, with temporary files where a reader is
 * under test. music supplies a repeatable signal, shifted moves it by whole samples, and writeWav
 * puts it on disk for readWav. For the latency sweep, sweep and rendered form a matching pair that
 * each fault then damages in one respect. Many tests also look for a phrase in the failure
 * message, so that a verdict failing for some other reason does not count as a pass.
 */
#include "ArdourVerdicts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// Each verdict on a small fixture that must fail it, beside the good file that must pass.
namespace
{
    // Noise with most of its energy low, as music has: neighbouring samples alike, as in the exports.
    juce::AudioBuffer<float> music (int channels = 2, int frames = 24000)
    {
        // The fixed seed makes every call with the same arguments return the same samples. Each
        // step adds at most 0.2 and keeps 0.95 of the state, so values stay within 4 but may pass
        // 1.0. The channels differ because they draw from one running generator.
        juce::AudioBuffer<float> audio (channels, frames);
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
        {
            float state = 0.0f;
            for (int n = 0; n < frames; ++n)
                audio.setSample (c, n, state = 0.95f * state + 0.05f * (random.nextFloat() - 0.5f) * 8.0f);
        }
        return audio;
    }

    juce::AudioBuffer<float> shifted (const juce::AudioBuffer<float>& audio, int lag)
    {
        // A positive lag delays: with lag 1, frame 0 stays zero and frame 1 takes the old frame 0.
        // With lag -1 the last frame is the zero one. The length stays the same, so matches gets
        // past its length check and reaches its search for a lag.
        juce::AudioBuffer<float> out (audio.getNumChannels(), audio.getNumSamples());
        out.clear();
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int n = juce::jmax (0, lag); n < audio.getNumSamples() + juce::jmin (0, lag); ++n)
                out.setSample (c, n, audio.getSample (c, n - lag));
        return out;
    }

    // Fixtures go to temporary files of unique names, deleted after the test: a file of the same
    // name that another user's run left in the temporary folder can neither block nor stand in.
    juce::File writeWav (const juce::AudioBuffer<float>& audio, const juce::TemporaryFile& temporary)
    {
        const auto file = temporary.getFile();
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            out == nullptr ? nullptr : wav.createWriterFor (out.get(), 48000.0, (unsigned) audio.getNumChannels(), 32, {}, 0));
        // A null writer has not taken the stream, so out still deletes it on this path.
        // ADD_FAILURE marks the test as failed without stopping it, and the caller still gets a
        // path.
        if (writer == nullptr)
        {
            ADD_FAILURE() << "cannot write " << file.getFullPathName();
            return file;
        }
        out.release(); // the writer owns it now
        // At 32 bits JUCE writes float samples, so values beyond 1.0 survive and the file reads
        // back bit for bit. The writer is destroyed on return, which completes the header before
        // the caller opens the file. The caller must keep its TemporaryFile alive until it has
        // read it.
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }
}

TEST (ArdourVerdicts, ReadsAWholeExportAndRefusesAnEmptyOne)
{
    const auto good = music();
    const juce::TemporaryFile goodFile (".wav"), emptyFile (".wav");
    juce::AudioBuffer<float> read;
    EXPECT_TRUE (ardour::readWav (writeWav (good, goodFile), read));
    EXPECT_EQ (read.getNumSamples(), good.getNumSamples());
    EXPECT_TRUE (ardour::matches (read, good, 1.0f, 0.0f));

    // A WAV with a header but no frames must be refused for that reason, which the searched words
    // confirm. The path below covers a file that cannot be opened.
    const auto empty = ardour::readWav (writeWav (juce::AudioBuffer<float> (2, 0), emptyFile), read);
    EXPECT_FALSE (empty);
    EXPECT_NE (std::string (empty.message()).find ("no audio"), std::string::npos) << empty.message();
    EXPECT_FALSE (ardour::readWav (juce::File ("/nonexistent/export.wav"), read));
}

TEST (ArdourVerdicts, LengthIsTheTakesToTheFrame)
{
    const auto audio = music (2, 1000);
    EXPECT_TRUE (ardour::hasLength (audio, 2, 1000));
    EXPECT_FALSE (ardour::hasLength (audio, 2, 1001)) << "one frame short";
    EXPECT_FALSE (ardour::hasLength (audio, 1, 1000)) << "mono where stereo is due";
}

TEST (ArdourVerdicts, SilenceFails)
{
    EXPECT_TRUE (ardour::isAudible (music()));
    juce::AudioBuffer<float> silent (2, 1000);
    silent.clear();
    EXPECT_FALSE (ardour::isAudible (silent));
    // A buffer without frames has no peak to measure and takes the verdict's own branch for that
    // case.
    EXPECT_FALSE (ardour::isAudible (juce::AudioBuffer<float> (2, 0)));
}

TEST (ArdourVerdicts, OneSampleOfShiftFailsAlignmentAndComparison)
{
    const auto input = music();
    // A gentle filter and a gain, as the saturator applies: still aligned.
    auto processed = input;
    // The filter reads from input, not from processed, so the direction of the loop does not
    // affect the result. Frame 0 has no predecessor and stays unfiltered.
    for (int c = 0; c < 2; ++c)
        for (int n = processed.getNumSamples() - 1; n > 0; --n)
            processed.setSample (c, n, 0.7f * (0.8f * input.getSample (c, n) + 0.2f * input.getSample (c, n - 1)));
    // The filter itself moves the peak a little. With neighbouring samples correlated at about
    // 0.95, the sums at lags -1, 0 and 1 stand near 0.94, 0.99 and 0.96, which puts the peak about
    // 0.12 of a sample late. That is within the half sample allowed, so an expected lag of 0
    // passes as well. The gain of 0.7 scales all the sums alike and moves nothing.
    const auto ownLag = ardour::lagAgainst (processed, input);
    EXPECT_TRUE (ardour::isAlignedWith (processed, input, ownLag));
    EXPECT_TRUE (ardour::isAlignedWith (processed, input, 0.0)) << ownLag;

    for (const int lag : { -1, 1 })
    {
        const auto moved = shifted (processed, lag);
        // The filter's own lag adds to the shift, so about 0.12 becomes 1.12 or -0.88.
        EXPECT_NEAR (ardour::lagAgainst (moved, input), lag + ownLag, 0.1);
        const auto alignment = ardour::isAlignedWith (moved, input, ownLag);
        EXPECT_FALSE (alignment);
        EXPECT_NE (std::string (alignment.message()).find (lag < 0 ? "early" : "late"), std::string::npos);

        // At the right lag the zeroed frame falls outside the overlap and the residual is 0, so
        // the hint must name a shift of 1 in either direction.
        const auto comparison = ardour::matches (moved, processed, 1.0f, ardour::roundingTolerance);
        EXPECT_FALSE (comparison);
        EXPECT_NE (std::string (comparison.message()).find ("shifted 1 sample"), std::string::npos)
            << comparison.message();
    }
}

TEST (ArdourVerdicts, ResidualJustOverTheToleranceFails)
{
    const auto reference = music (1);
    juce::AudioBuffer<float> exported (2, reference.getNumSamples());
    for (int c = 0; c < 2; ++c)
        exported.copyFrom (c, 0, reference, 0, 0, reference.getNumSamples());

    // A mono reference against both channels, at the pan law's gain.
    const auto gain = juce::Decibels::decibelsToGain (-3.0f);
    exported.applyGain (gain);
    EXPECT_TRUE (ardour::matches (exported, reference, gain, ardour::roundingTolerance));

    // The change goes into channel 1 to show that the mono reference is held against the second
    // channel too. One sample off by 1.01e-5 must fail at a tolerance of 1.0e-5 and pass at
    // 1.02e-5, so the limit is pinned from both sides.
    exported.setSample (1, 5000, exported.getSample (1, 5000) + 1.01f * ardour::roundingTolerance);
    EXPECT_FALSE (ardour::matches (exported, reference, gain, ardour::roundingTolerance));
    EXPECT_TRUE (ardour::matches (exported, reference, gain, 1.02f * ardour::roundingTolerance));

    // A gain fault of 0.01 dB is far over float rounding.
    exported.copyFrom (1, 0, exported, 0, 0, exported.getNumSamples());
    // Channel 1 has just been overwritten with channel 0, so the altered sample is gone and the
    // gain is the one fault left. 0.01 dB is a factor of about 1.00115: a reference sample of 0.5,
    // exported at about 0.354, moves by 4e-4, some forty times the tolerance.
    exported.applyGain (juce::Decibels::decibelsToGain (0.01f));
    EXPECT_FALSE (ardour::matches (exported, reference, gain, ardour::roundingTolerance));
}

TEST (ArdourVerdicts, ALengthMismatchFailsTheComparison)
{
    const auto reference = music();
    EXPECT_TRUE (ardour::matches (reference, reference, 1.0f, 0.0f));

    // Each agrees with the other over the frames both have.
    juce::AudioBuffer<float> shorter (2, reference.getNumSamples() - 1);
    for (int c = 0; c < 2; ++c)
        shorter.copyFrom (c, 0, reference, c, 0, shorter.getNumSamples());
    // With the shared frames identical, a comparison over the overlap would find a residual of 0
    // even at zero tolerance. The searched word shows that the length check made the verdict.
    const auto shortReference = ardour::matches (reference, shorter, 1.0f, 0.0f);
    EXPECT_FALSE (shortReference);
    EXPECT_NE (std::string (shortReference.message()).find ("unchecked"), std::string::npos) << shortReference.message();
    EXPECT_FALSE (ardour::matches (shorter, reference, 1.0f, 0.0f)) << "a short export";
    // Without the length check, an empty reference would leave nothing to compare and so pass.
    EXPECT_FALSE (ardour::matches (reference, juce::AudioBuffer<float> (1, 0), 1.0f, 0.0f)) << "an empty reference";
}

// What host.lua and the driver write for a sweep over three choices, where each has its latency.
namespace
{
    const juce::StringArray choices { "OFF", "2x", "4x" };

    // Step numbers start at 1 and follow the order of the list, so "2x" appears as
    // latency.2.choice = 1 with a latency of 7. The fourth entry is the return to the first
    // choice.
    ardour::Values sweep (const std::string& prefix)
    {
        ardour::Values created;
        int step = 1;
        for (const auto& [choice, latency] : { std::pair (0, "0"), std::pair (1, "7"), std::pair (2, "12"), std::pair (0, "0") })
        {
            const auto key = prefix + "latency." + std::to_string (step++) + ".";
            created[key + "choice"] = std::to_string (choice);
            created[key + "plugin"] = created[key + "track"] = latency;
            created[key + "settled"] = "true";
        }
        return created;
    }

    // Keyed by the names in choices. Both builds have the same latencies, so a mix-up of prefixes
    // shows through the keys, not through the numbers.
    const ardour::Values rendered { { "latency.OFF", "0" }, { "latency.2x", "7" }, { "latency.4x", "12" },
                                    { "lv2.latency.OFF", "0" }, { "lv2.latency.2x", "7" }, { "lv2.latency.4x", "12" } };
}

TEST (ArdourVerdicts, ALatencyStepMissingOrWrongFails)
{
    EXPECT_TRUE (ardour::followsEveryChoice (sweep (""), rendered, "", choices));
    EXPECT_TRUE (ardour::followsEveryChoice (sweep ("lv2."), rendered, "lv2.", choices));

    // make alters the created or rendered values in place, and said is the piece of the message
    // that proves the intended check caught it.
    struct Fault
    {
        const char* what;
        std::function<void (ardour::Values&, ardour::Values&)> make;
        const char* said;
    };
    const Fault faults[] = {
        { "no latency key written", [] (auto& created, auto&) { created.clear(); }, "reported nothing" },
        { "the sweep cut short", [] (auto& created, auto&) { created.erase ("latency.4.choice"); }, "step 4 (OFF)" },
        { "a step at the wrong choice", [] (auto& created, auto&) { created["latency.3.choice"] = "1"; }, "choice 1 instead" },
        { "the plug-in's latency left out", [] (auto& created, auto&) { created.erase ("latency.2.plugin"); }, "reads nothing" },
        { "the track's latency off by one", [] (auto& created, auto&) { created["latency.3.track"] = "13"; }, "and 13 for" },
        { "kelvo-render's latency not recorded", [] (auto&, auto& render) { render.erase ("latency.2x"); }, "not recorded" },
        { "both left out",
          [] (auto& created, auto& render)
          {
              // With both values gone, comparing them directly would find two empty optionals
              // equal. The case holds followsEveryChoice to testing for the expected value first.
              created.erase ("latency.2.plugin");
              render.erase ("latency.2x");
          },
          "not recorded" },
    };
    for (const auto& fault : faults)
    {
        // Fresh copies for each fault keep one fault's damage out of the next.
        auto created = sweep ("");
        auto render = rendered;
        fault.make (created, render);
        const auto verdict = ardour::followsEveryChoice (created, render, "", choices);
        EXPECT_FALSE (verdict) << fault.what;
        EXPECT_NE (std::string (verdict.message()).find (fault.said), std::string::npos) << fault.what << ": " << verdict.message();
    }
    // The lv2 latencies are in rendered, but created has no key with that prefix, so every step
    // lacks its choice.
    EXPECT_FALSE (ardour::followsEveryChoice (sweep (""), rendered, "lv2.", choices)) << "the VST3's sweep taken for the LV2's";
    EXPECT_FALSE (ardour::followsEveryChoice (sweep (""), rendered, "", {})) << "no choices";
}

TEST (ArdourVerdicts, ValuesFileSplitsAtTheFirstEqualsSign)
{
    const juce::TemporaryFile temporary (".kv");
    const auto file = temporary.getFile();
    // ASSERT stops the test here, because without the file the at() below would throw on a missing
    // key.
    ASSERT_TRUE (file.replaceWithText ("a=1\nsettings=Drive=0.5;Color=1\nno pair here\n"));
    const auto values = ardour::readValues (file);
    // Two entries from three lines: the one without an equals sign is skipped.
    EXPECT_EQ (values.size(), 2u);
    EXPECT_EQ (values.at ("settings"), "Drive=0.5;Color=1");
}
