/*
 * Drives an audio processor the way a host does and compares what comes out with exact
 * expectations. Parameter values travel from the host-facing parameters into atomics of the
 * engine; audio is processed in place, block by block, and mostly compared bit for bit with a
 * delayed input or with a second, fresh instance. The usual order is parameters first, then
 * prepareToPlay, then blocks, and tests that depart from it do so to check the result. Latency
 * changes made while playing are published by a timer, so those tests run pending timers by hand
 * on their own thread. Sections that must not allocate lie between arming and disarming a counter,
 * which has a test of its own here.
 */
#include "AllocationCounter.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
    using Set = juce::AudioChannelSet;

    // Compares all seven engine atomics with the parameters' raw values, which are in real units
    // rather than 0 to 1. The comparison is exact, so the engine has to hold plain copies; any
    // scaling or rounding on the way would fail here.
    void expectEngineHoldsParameters (HalderAudioProcessor& processor)
    {
        auto& engine = processor.mastering;
        const auto raw = [&] (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); };
        EXPECT_EQ (engine.inputDb.load(), raw (inputID));
        EXPECT_EQ (engine.driveDb.load(), raw (driveID));
        EXPECT_EQ (engine.texturePercent.load(), raw (textureID));
        EXPECT_EQ (engine.colorMode.load(), raw (colorID));
        EXPECT_EQ (engine.oversampleChoice.load(), raw (oversampleID));
        EXPECT_EQ (engine.mixPercent.load(), raw (mixID));
        EXPECT_EQ (engine.outputDb.load(), raw (outputID));
    }

    // Takes the value in the parameter's own units and normalises it, because
    // setValueNotifyingHost expects 0 to 1. Listeners are called before it returns, so callers can
    // check the effect on the next line. The id must belong to an existing parameter, since the
    // pointer is used without a check.
    void setReal (HalderAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
}

// Asked of a processor that was never prepared, so these answers, the zero latency included, must
// hold straight after construction.
TEST (PluginProcessor, FixedAnswers)
{
    HalderAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Kelvo Mastering Tape Saturator");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (PluginProcessor, AcceptsOnlyMatchingMonoOrStereo)
{
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    HalderAudioProcessor processor;
    for (const auto& c : cases)
    {
        // The layout needs one input and one output bus, matching the processor's bus counts; with
        // other counts the check would refuse it whatever the channel sets are.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This asks without applying the layout, so one processor can serve all the cases without
        // one affecting the next.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (PluginProcessor, SingleNamedProgramThatNothingChanges)
{
    HalderAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (3), "");

    // A program call that loaded or reset settings would show at the end as a drive other than 9.
    setReal (processor, driveID, 9.0f);
    // With one program, 0 is the sole index in range; 1, -1 and 7 must be tolerated and still
    // leave program 0 current.
    for (int index : { 0, 1, -1, 7 })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "renamed");
        EXPECT_EQ (processor.getCurrentProgram(), 0);
    }
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.apvts.getRawParameterValue (driveID)->load(), 9.0f);
}

// After each single change the whole set is compared, not just the changed value. On an unprepared
// processor the engine's texture starts at 0 while its parameter stands at 50, so the first
// change, to the input gain, must already bring the other six values across.
TEST (PluginProcessor, AnyParameterChangeMakesAllEngineCopiesCurrent)
{
    const std::pair<juce::String, float> changes[] = {
        { inputID, -24.0f }, { driveID, 12.0f }, { textureID, 3.5f }, { colorID, 3.0f },
        { oversampleID, 4.0f }, { mixID, 0.0f }, { outputID, 6.25f },
    };

    // A new processor per pass keeps the first change meaningful: without prepareToPlay it is the
    // change alone that can load the engine.
    for (const bool prepared : { false, true })
    {
        HalderAudioProcessor processor;
        if (prepared)
            processor.prepareToPlay (48000.0, 512);

        for (const auto& [id, value] : changes)
        {
            setReal (processor, id, value);
            expectEngineHoldsParameters (processor);
        }
    }
}

TEST (PluginProcessor, PrepareLoadsParametersIntoEngine)
{
    HalderAudioProcessor processor;
    // Before any change or prepare, the engine keeps its construction values.
    EXPECT_EQ (processor.mastering.texturePercent.load(), 0.0f);
    // Both start values differ from the parameters' 50 and 100, so the checks below can pass only
    // if prepareToPlay does the copying.
    EXPECT_EQ (processor.mastering.mixPercent.load(), 0.0f);

    processor.prepareToPlay (44100.0, 256);
    expectEngineHoldsParameters (processor);
    EXPECT_EQ (processor.mastering.texturePercent.load(), 50.0f);
    EXPECT_EQ (processor.mastering.mixPercent.load(), 100.0f);
}

TEST (PluginProcessor, EditorComesAndGoesWithoutTouchingParameters)
{
    HalderAudioProcessor processor;
    setReal (processor, mixID, 37.0f);
    for (int i = 0; i < 3; ++i)
    {
        // The caller owns the editor that createEditor returns. It is destroyed at the end of each
        // round, before the next one is made and before the processor goes.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 400);
    }
    EXPECT_EQ (processor.apvts.getRawParameterValue (mixID)->load(), 37.0f);
}

namespace
{
    // Uniform noise from -level up to level: at 0.5, a random 0.75 becomes 0.25. The same
    // arguments give the same samples, which lets two processors be fed equal audio. One generator
    // fills the channels in turn, so they carry different noise.
    juce::AudioBuffer<float> noise (int channels, int samples, int seed, float level = 0.5f)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
        return b;
    }

    // Overwrites the audio with the result, so callers that need the input copy it first. The last
    // block is shortened to what remains: 1000 samples in blocks of 64 make 15 full blocks and one
    // of 40. State carries over between calls, as nothing is prepared or reset here.
    void processInBlocks (HalderAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize, bool bypassed = false)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, audio.getNumSamples() - start);
            // The view refers to the caller's samples instead of copying them; that is how the
            // results get back into the buffer.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            if (bypassed)
                processor.processBlockBypassed (view, midi);
            else
                processor.processBlock (view, midi);
        }
    }

    // Compares bytes, so 0.0 and -0.0 count as different and a NaN matches the same NaN. Sizes are
    // taken from the first buffer and not compared; the second must have at least as many channels
    // and samples.
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Runs due timers on this (the message) thread, as the host's message loop would, until the
    // reported latency is the expected one or two seconds have passed.
    void waitForLatency (HalderAudioProcessor& processor, int expected)
    {
        // Returns at once if the latency already matches, otherwise after at most 100 rounds of 20
        // ms. A timeout is not reported from here, so callers check the latency themselves
        // afterwards.
        for (int waited = 0; waited < 2000 && processor.getLatencySamples() != expected; waited += 20)
        {
            juce::Thread::sleep (20);
            juce::Timer::callPendingTimersSynchronously();
        }
    }
}

// Another thread allocating meanwhile (JUCE's timer thread, say) is not the audio thread's doing.
TEST (AllocationCounter, CountsTheArmingThreadAlone)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter does not work in this build";

    // Kept in atomics so that the compiler cannot leave the allocations out.
    std::atomic<void*> theirs { nullptr }, mine { nullptr };
    // Hands control back and forth: 0 holds the other thread back, 1 lets it allocate, 2 says it
    // has finished. This places all its allocations between arm and disarm.
    std::atomic<int> stage { 0 };
    // The thread is started before arming because starting one can itself allocate on this thread,
    // which would spoil the expected count of 1.
    std::thread other ([&]
    {
        while (stage.load() != 1)
            std::this_thread::yield();
        // Each round frees the block stored by the round before. The first frees null, which does
        // nothing, and the last block stays behind for the main thread to free after the join.
        for (int i = 0; i < 100; ++i)
            std::free (theirs.exchange (std::malloc (16)));
        stage = 2;
    });

    AllocationCounter::arm();
    stage = 1;
    while (stage.load() != 2)
        std::this_thread::yield();
    mine = std::malloc (16);
    // The count is taken before the join, the frees and the expectation, so nothing they do can
    // enter it.
    const auto counted = AllocationCounter::disarm();
    other.join();
    std::free (mine.load());
    std::free (theirs.load());
    EXPECT_EQ (counted, 1u);
}

TEST (PluginProcessor, ProcessBlockNeverAllocates)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter does not work in this build";

    HalderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // As long as the longest block below. The calls keep overwriting it, so later ones process
    // earlier output, which does not matter when only allocations are checked.
    auto audio = noise (2, 1024, 1);
    juce::MidiBuffer midi;

    std::size_t allocations = 0;
    for (int choice = 0; choice < 5; ++choice)
    {
        for (int color = 0; color < 4; ++color)
        {
            // The choice changes without a new prepare, so the first block after a switch is
            // counted too: switching must make do with memory obtained earlier.
            setReal (processor, oversampleID, (float) choice);
            setReal (processor, colorID, (float) color);
            for (const int blockSize : { 512, 1, 17, 256, 511, 1024 }) // 1024: longer than prepared
            {
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, 0, blockSize);
                // The view is built and the parameters are set before this, which leaves just the
                // two process calls inside the counted section.
                AllocationCounter::arm();
                processor.processBlock (view, midi);
                processor.processBlockBypassed (view, midi);
                allocations += AllocationCounter::disarm();
            }
        }
    }
    EXPECT_EQ (allocations, 0u);
}

// A host automates on its audio thread: the first change of every parameter of a fresh processor
// allocates nothing either.
TEST (PluginProcessor, FirstAutomationOfEveryParameterNeverAllocates)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter does not work in this build";

    HalderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    AllocationCounter::arm();
    // These values are normalised, so one minus the value stays within 0 to 1; a parameter at 0
    // goes to 1.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (1.0f - parameter->getValue());
    // The argument is evaluated before the comparison, so counting has stopped by the time a
    // failure message could allocate.
    EXPECT_EQ (AllocationCounter::disarm(), 0u);
}

TEST (PluginProcessor, ReportedLatencyFollowsTheOversamplingChoice)
{
    HalderAudioProcessor processor;
    setReal (processor, oversampleID, 3.0f);
    // The choice is already set here, so prepareToPlay must report its latency directly, without
    // any timer having run.
    processor.prepareToPlay (48000.0, 512);
    const auto latency8x = processor.getLatencySamples();
    EXPECT_GT (latency8x, 0);
    EXPECT_EQ (latency8x, processor.getLatencyForChoice (3));

    // Preparing with "OFF" reports no latency.
    setReal (processor, oversampleID, 0.0f);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // A change while playing reaches the host from the message thread, without a new prepare.
    for (int choice = 1; choice < 5; ++choice)
    {
        setReal (processor, oversampleID, (float) choice);
        waitForLatency (processor, processor.getLatencyForChoice (choice));
        // Without this, an expected latency of 0 for an active choice would let the comparison
        // below pass with nothing reported.
        EXPECT_GT (processor.getLatencyForChoice (choice), 0);
        EXPECT_EQ (processor.getLatencySamples(), processor.getLatencyForChoice (choice));
    }
    // The way back to 0 is also taken without a prepare, so it tests the timer's path and not the
    // one checked above.
    setReal (processor, oversampleID, 0.0f);
    waitForLatency (processor, 0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (PluginProcessor, OutputLinesUpWithTheReportedLatency)
{
    for (int choice = 0; choice < 5; ++choice)
    {
        HalderAudioProcessor processor;
        setReal (processor, oversampleID, (float) choice);
        processor.prepareToPlay (48000.0, 256);
        const auto latency = processor.getLatencySamples();

        juce::AudioBuffer<float> audio (1 + 1, 9600);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0));
        // Processing overwrites the audio, so the reference has to be copied beforehand.
        const auto input = audio;
        processInBlocks (processor, audio, 256);

        // The integer lag at which the output best matches the input.
        int bestLag = -1;
        // The high start lets the first finite error replace it. If the output held NaN, no
        // comparison would succeed, bestLag would stay -1 and the check would fail.
        double bestError = 1.0e9;
        // At 48 kHz a 200 Hz sine repeats every 240 samples. Searching 200 lags stays within one
        // period, so a second, equally good match one period later cannot appear.
        for (int lag = 0; lag < 200; ++lag)
        {
            double error = 0;
            // Skips the first 4800 samples, 0.1 s, which keeps the start-up out of the error. It
            // also keeps i - lag at 4601 or more, inside the buffer.
            for (int i = 4800; i < 9600; ++i)
                error += std::pow (audio.getSample (0, i) - 0.9910f * input.getSample (0, i - lag), 2.0);
            if (error < bestError)
                std::tie (bestError, bestLag) = std::make_tuple (error, lag);
        }
        EXPECT_EQ (bestLag, latency) << "choice " << choice;
    }
}

TEST (PluginProcessor, BypassDelaysByTheReportedLatency)
{
    for (int choice = 0; choice < 5; ++choice)
    {
        HalderAudioProcessor processor;
        setReal (processor, oversampleID, (float) choice);
        setReal (processor, driveID, 12.0f);
        processor.prepareToPlay (44100.0, 128);
        const auto latency = processor.getLatencySamples();
        // Latency must be zero for choice 0 and positive for the other four.
        ASSERT_EQ (latency > 0, choice > 0) << "choice " << choice;

        auto audio = noise (2, 4096, 5);
        const auto input = audio;
        // Both parts are views of one buffer, so the bypassed stretch follows the processed one
        // without a gap in the processor's input.
        juce::AudioBuffer<float> processedPart (audio.getArrayOfWritePointers(), 2, 0, 1024);
        processInBlocks (processor, processedPart, 128);
        juce::AudioBuffer<float> bypassedPart (audio.getArrayOfWritePointers(), 2, 1024, 3072);
        // The block size of 100 neither matches the prepared 128 nor divides 3072, which ends on a
        // block of 72; the delay must not depend on such boundaries.
        processInBlocks (processor, bypassedPart, 100, true);

        // Sample 1024, the first bypassed one, must equal the input from latency samples earlier,
        // which arrived during normal processing. So processBlock has to keep feeding the bypass
        // delay with unprocessed input, or switching would bring up old or empty samples. Equality
        // is exact: bypass may delay but not scale.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1024; i < 4096; ++i)
                ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i - latency)) << "choice " << choice << ", sample " << i;
    }
}

TEST (PluginProcessor, SurvivesHostContractSlips)
{
    // Before any prepare the audio passes untouched, and a reset changes nothing.
    {
        HalderAudioProcessor processor;
        processor.reset();
        auto audio = noise (2, 512, 2);
        const auto input = audio;
        processInBlocks (processor, audio, 512);
        EXPECT_TRUE (identical (audio, input));
    }

    // A block longer than announced gives what announced-size blocks give.
    for (int choice : { 0, 4 })
    {
        // Both are prepared for 64 samples. One then gets all 1000 in a single call, the other in
        // pieces that fit.
        HalderAudioProcessor whole, chunked;
        for (auto* p : { &whole, &chunked })
        {
            setReal (*p, oversampleID, (float) choice);
            setReal (*p, colorID, 1.0f);
            setReal (*p, driveID, 10.0f);
            p->prepareToPlay (48000.0, 64);
        }
        auto a = noise (2, 1000, 3), b = a;
        processInBlocks (whole, a, 1000);
        processInBlocks (chunked, b, 64);
        EXPECT_TRUE (identical (a, b)) << "choice " << choice;
    }

    // Channels beyond those prepared pass through untouched.
    {
        HalderAudioProcessor processor;
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        // The layout has to be set before prepareToPlay, so that one channel is prepared while the
        // buffers below carry two.
        ASSERT_TRUE (processor.setBusesLayout (mono));
        setReal (processor, oversampleID, 1.0f);
        setReal (processor, driveID, 20.0f);
        processor.prepareToPlay (48000.0, 128);

        auto audio = noise (2, 512, 4);
        const auto input = audio;
        processInBlocks (processor, audio, 128);
        EXPECT_EQ (std::memcmp (audio.getReadPointer (1), input.getReadPointer (1), 512 * sizeof (float)), 0);
        // Shows that channel 0 really was processed; otherwise a processor that did nothing would
        // pass the check on channel 1.
        EXPECT_NE (std::memcmp (audio.getReadPointer (0), input.getReadPointer (0), 512 * sizeof (float)), 0);
    }
}

TEST (PluginProcessor, SilenceStaysSilentAndClean)
{
    for (int choice = 0; choice < 5; ++choice)
    {
        for (int color = 0; color < 4; ++color)
        {
            HalderAudioProcessor processor;
            setReal (processor, oversampleID, (float) choice);
            setReal (processor, colorID, (float) color);
            processor.prepareToPlay (48000.0, 512);

            // Sent through a fresh processor, before any signal, so an exact zero rules out offset
            // or noise that the colour and oversampling stages might add by themselves.
            juce::AudioBuffer<float> silence (2, 4096);
            silence.clear();
            processInBlocks (processor, silence, 512);
            EXPECT_EQ (silence.getMagnitude (0, 4096), 0.0f) << choice << " " << color;

            // After a signal stops, what decays never turns subnormal or NaN.
            auto audio = noise (2, 4800, 6);
            processInBlocks (processor, audio, 512);
            // Two seconds of zeros after the noise, with no reset between, so the state must decay
            // by itself. The last 1000 samples have to be exactly zero, not merely small.
            juce::AudioBuffer<float> tail (2, 96000);
            tail.clear();
            processInBlocks (processor, tail, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < tail.getNumSamples(); ++i)
                {
                    // Exact zeros pass this test; subnormal values do not, as they can slow
                    // floating-point arithmetic badly on many processors.
                    const auto x = tail.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL) << choice << " " << color;
                }
            EXPECT_EQ (tail.getMagnitude (95000, 1000), 0.0f) << choice << " " << color;
        }
    }
}

TEST (PluginProcessor, MidiIsLeftAlone)
{
    HalderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    // Position 3 lies inside the 64-sample block. The checks below would notice the event being
    // removed, doubled or moved.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    juce::AudioBuffer<float> audio (2, 64);
    audio.clear();
    processor.processBlock (audio, midi);
    EXPECT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).samplePosition, 3);
}

namespace
{
    // A few samples bypassed first, so that the bypass delay line shows what it holds from before,
    // too few for the engine's state to die away meanwhile; the rest processed.
    void processFromBypass (HalderAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
    {
        // The audio must be longer than this, or nothing is left for the second part. With 2048
        // samples, 2040 remain, which in blocks of 256 make seven full ones and one of 248.
        constexpr int bypassed = 8;
        juce::AudioBuffer<float> first (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, bypassed);
        processInBlocks (processor, first, bypassed, true);
        juce::AudioBuffer<float> rest (audio.getArrayOfWritePointers(), audio.getNumChannels(), bypassed,
                                       audio.getNumSamples() - bypassed);
        processInBlocks (processor, rest, blockSize);
    }

    // Loud noise through the previous choice, then through `choice`, so that both oversamplers,
    // the colour filters and the bypass delay line hold something.
    void playBefore (HalderAudioProcessor& processor, int choice)
    {
        // Adding 4 modulo 5 steps back by one with wrap-around: 3 gives 2 and 0 gives 4. The
        // requested choice comes last, so the parameter is left on it for the comparison that
        // follows.
        for (const auto played : { (choice + 4) % 5, choice })
        {
            setReal (processor, oversampleID, (float) played);
            // The channel count comes from the current layout, so the history fits whatever the
            // processor is set up for.
            auto history = noise (processor.getTotalNumOutputChannels(), 1000, 7, 0.9f);
            processInBlocks (processor, history, 256);
        }
    }
}

// Hosts start afresh by preparing again with the same figures (Ardour on its audio thread around
// every export) or by a reset (a VST3 host stopping, a CLAP host after a jump): nothing is
// allocated, the latency of the current choice is reported (a preparation reports a choice changed
// while playing at once), and what follows is what a fresh instance gives.
TEST (PluginProcessorPrepare, SameFiguresAgainOrAResetStartAfreshWithoutAllocating)
{
    for (const bool reset : { false, true })
    {
        for (int choice = 0; choice < 5; ++choice)
        {
            for (int color = 0; color < 4; ++color)
            {
                const auto where = juce::String (reset ? "reset" : "prepared again") + ", choice " + juce::String (choice)
                                   + ", colour " + juce::String (color);
                HalderAudioProcessor used, fresh;
                for (auto* p : { &used, &fresh })
                {
                    setReal (*p, colorID, (float) color);
                    setReal (*p, driveID, 12.0f);
                    // For the prepare-again case the used instance starts on the previous choice,
                    // for example 2 when 3 is tested, so the latency it first reports belongs to
                    // 2. A reset is not expected to publish a new choice, so there both start on
                    // the same one.
                    setReal (*p, oversampleID, (float) (p == &used && ! reset ? (choice + 4) % 5 : choice));
                    p->prepareToPlay (48000.0, 256);
                }
                if (reset)
                {
                    auto history = noise (2, 1000, 7, 0.9f);
                    processInBlocks (used, history, 256);
                }
                else
                {
                    playBefore (used, choice); // the choice changes while playing: its latency is not reported yet
                }

                AllocationCounter::arm();
                if (reset)
                    used.reset();
                else
                    used.prepareToPlay (48000.0, 256);
                // Read into a local before any expectation runs, since those may allocate.
                const auto allocations = AllocationCounter::disarm();
                // Without a working counter the test is not skipped, as the latency and audio
                // comparisons are still worth making.
                if (AllocationCounter::isAvailable())
                {
                    EXPECT_EQ (allocations, 0u) << where;
                }
                // There is no wait for the timer before this, so the second prepareToPlay must
                // itself have reported the new choice.
                EXPECT_EQ (used.getLatencySamples(), fresh.getLatencySamples()) << where;

                // Equal noise goes through both instances. Remains in the bypass delay show up in
                // the first 8 samples, remains in the engine after them.
                auto a = noise (2, 2048, 8), b = a;
                processFromBypass (used, a, 256);
                processFromBypass (fresh, b, 256);
                EXPECT_TRUE (identical (a, b)) << where;
            }
        }
    }
}

// Another rate, block size or channel count prepares anew: again what a fresh instance gives.
TEST (PluginProcessorPrepare, ChangedFiguresPrepareAnew)
{
    // Each case departs from the first preparation, 48000 Hz, 256 samples and stereo, in exactly
    // one figure, so ignoring a change in that figure fails its own case. Block size is tried both
    // smaller and larger.
    const struct { double rate; int blockSize; juce::AudioChannelSet channels; } cases[] = {
        { 44100.0, 256, juce::AudioChannelSet::stereo() },
        { 48000.0, 64, juce::AudioChannelSet::stereo() },
        { 48000.0, 512, juce::AudioChannelSet::stereo() },
        { 48000.0, 256, juce::AudioChannelSet::mono() },
    };
    for (const auto& c : cases)
    {
        const auto where = juce::String (c.rate) + " Hz, " + juce::String (c.blockSize) + ", " + c.channels.getDescription();
        HalderAudioProcessor used, fresh;
        for (auto* p : { &used, &fresh })
        {
            setReal (*p, colorID, 1.0f);
            setReal (*p, driveID, 12.0f);
            setReal (*p, oversampleID, 3.0f);
        }
        used.prepareToPlay (48000.0, 256);
        // Ends on choice 3, the one the fresh instance also has, so the two differ in history
        // alone.
        playBefore (used, 3);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.channels);
        layout.outputBuses.add (c.channels);
        for (auto* p : { &used, &fresh })
        {
            // Set before preparing, because the preparation has to see the new channel count. The
            // stereo cases set the layout already in force, which must succeed as well.
            ASSERT_TRUE (p->setBusesLayout (layout)) << where;
            p->prepareToPlay (c.rate, c.blockSize);
        }
        EXPECT_EQ (used.getLatencySamples(), fresh.getLatencySamples()) << where;

        auto a = noise (c.channels.size(), 4096, 9), b = a;
        processFromBypass (used, a, c.blockSize);
        processFromBypass (fresh, b, c.blockSize);
        EXPECT_TRUE (identical (a, b)) << where;
    }
}

// A host prepares on its own thread while the message thread's timer publishes the latency of a
// changing choice: neither waits for the other, and the latency settles on the current choice's.
// (ThreadSanitizer runs this too.)
TEST (PluginProcessorPrepare, PreparingBesideTheLatencyTimer)
{
    HalderAudioProcessor processor;
    // Done before the thread starts, so its 200 calls all repeat figures that are already
    // prepared.
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> preparing { true };
    std::thread host ([&]
    {
        for (int i = 0; i < 200; ++i)
            processor.prepareToPlay (48000.0, 256);
        // Set after the last preparation; it ends the loop below, which therefore keeps changing
        // the choice for as long as the host thread prepares.
        preparing = false;
    });
    for (int i = 0; preparing; ++i)
    {
        setReal (processor, oversampleID, (float) (i % 5));
        juce::Timer::callPendingTimersSynchronously();
    }
    // Joined before the final check, so no preparation can still be running when the last choice
    // is set and its latency awaited.
    host.join();

    setReal (processor, oversampleID, 2.0f);
    waitForLatency (processor, processor.getLatencyForChoice (2));
    EXPECT_EQ (processor.getLatencySamples(), processor.getLatencyForChoice (2));
}
