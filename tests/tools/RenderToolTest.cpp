/*
 * Runs the renderer as a separate program and judges it by its exit code, its printed text and the
 * WAV files it leaves. Most tests write an input into a scratch folder, run the tool on it and
 * read the output back. That output is compared with the processor class run inside the test, with
 * the input itself, or with a render through another plug-in format. Other tests hold refusals,
 * the parameter table and the editor's messages against expected text. Where outputs are compared,
 * a second check often asks that the sound differs from the input, so that two unprocessed copies
 * cannot pass as agreement.
 */
#include "ToolProcess.h"

#include "Parameters.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
    // Set at build time. It is run directly, or handed to /usr/bin/env as an argument where the
    // tool needs a changed environment.
    const juce::String renderTool = KELVO_RENDER_TOOL;

    // The loops take their bounds from `a`, so `b` must have at least as many channels and
    // samples; callers check lengths first where the tool decides them. An empty `a` gives 0.
    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return largest;
    }

    // The plug-in's own code, run directly on the same input in blocks of the size the tool uses.
    juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, double sampleRate,
                                              const std::vector<std::pair<juce::String, float>>& settings)
    {
        // A fresh processor for each call, so `settings` need only name the parameters that the
        // case moves away from their defaults.
        HalderAudioProcessor processor;
        // The layout has to be settled before prepareToPlay. Two-channel input keeps the layout
        // the processor is constructed with.
        if (input.getNumChannels() == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor.setBusesLayout (mono));
        }
        // Values come in the parameter's own units, or as an index for a choice (color 1 is R),
        // while the host call takes 0 to 1, hence the conversion. This runs before prepareToPlay,
        // so the first block already uses them.
        for (const auto& [id, value] : settings)
        {
            auto* p = processor.apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        // Must stay equal to the tool's block size, because the caller expects identical samples
        // and not merely similar ones.
        constexpr int blockSize = 512;
        processor.prepareToPlay (sampleRate, blockSize);

        // A copy, so that the caller can still compare the result with the untouched input.
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            // This buffer only refers to a stretch of `output`, so processBlock writes straight
            // into the result. The last block is cut to what remains: 20000 samples make 39 blocks
            // of 512 and one of 32.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                            juce::jmin (blockSize, output.getNumSamples() - start));
            processor.processBlock (block, midi);
        }
        return output;
    }

    // A raised-cosine click 33 samples wide: short, yet with little energy near the top of the band,
    // where the oversampling filters delay a signal more than the low-frequency latency they report.
    void addClick (juce::AudioBuffer<float>& audio, int centre)
    {
        // The click covers centre - 16 to centre + 16, and the caller must leave that room. It
        // starts and ends at 0 and peaks at k = 16, where 0.25 * (1 - cos(pi)) = 0.5. Samples are
        // replaced, not added to.
        for (int k = 0; k <= 32; ++k)
            audio.setSample (0, centre - 16 + k,
                             (float) (0.25 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * k / 32.0))));
    }

    // Searches the first channel from `from` up to but not including `to`. Of equal peaks the
    // earliest wins, and silence gives `from`, so a caller that needs a real peak must check its
    // level too.
    int peakIndex (const juce::AudioBuffer<float>& audio, int from, int to)
    {
        int peak = from;
        for (int i = from; i < to; ++i)
            if (std::abs (audio.getSample (0, i)) > std::abs (audio.getSample (0, peak)))
                peak = i;
        return peak;
    }
}

// Each case spoils one thing in an otherwise plausible command line or input file. The tool must
// refuse it with the expected code and message and leave the folder as it was.
TEST (RenderTool, BadInputFailsWithOneLineAndLeavesNoFile)
{
    ScratchFolder scratch;
    const auto good = testSignal (2, 4800, 48000.0, 0.5f);
    writeWav (scratch.file ("good.wav"), good, 48000.0, 16, false);
    writeWav (scratch.file ("truncated.wav"), good, 48000.0, 16, false, 48000);
    writeWav (scratch.file ("quad.wav"), testSignal (4, 4800, 48000.0, 0.5f), 48000.0, 16, false);
    writeWav (scratch.file ("empty.wav"), juce::AudioBuffer<float> (2, 0), 48000.0, 16, false);
    scratch.file ("text.wav").replaceWithText ("these are not the samples you are looking for\n");
    // A directory with a WAV file's name, used below both as an input and as an output.
    scratch.file ("folder.wav").createDirectory();
    // Taken once the fixtures exist and before the first run, so a file that the tool leaves
    // behind shows up as a difference.
    const auto inputs = scratch.list();

    const auto in = scratch.path ("good.wav"), out = scratch.path ("out.wav");
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        // 1 where a file, folder or plug-in cannot be used, 2 where the command line itself is
        // wrong.
        int exitCode;
        // May be just a part of the printed line: the one for an unknown parameter stops in the
        // middle of the list of names.
        juce::String message;
    };
    // Several values sit just past a limit: -24.5 under a minimum of -24, and index 5 for
    // oversample, whose five choices count from 0 to 4. The cases share `out`, which must never
    // come into being.
    const Case cases[] = {
        { "missing input", { scratch.path ("absent.wav"), "-o", out }, 1, "input file not found: " + scratch.path ("absent.wav") },
        { "folder as input", { scratch.path ("folder.wav"), "-o", out }, 1, "input is a directory, not a WAV file" },
        { "text file", { scratch.path ("text.wav"), "-o", out }, 1, "not a readable WAV file" },
        { "truncated WAV", { scratch.path ("truncated.wav"), "-o", out }, 1, "damaged WAV file, its audio data is cut short" },
        { "four channels", { scratch.path ("quad.wav"), "-o", out }, 1, "has 4 channels; only mono and stereo are supported" },
        { "no samples", { scratch.path ("empty.wav"), "-o", out }, 1, "no audio in" },
        { "unknown parameter", { in, "--set", "colour=R", "-o", out }, 2, "unknown parameter \"colour\" (parameters: input, drive," },
        { "value above range", { in, "--set", "drive=30", "-o", out }, 2, "drive: 30 is out of range (0 to 24)" },
        { "value below range", { in, "--set", "input=-24.5 dB", "-o", out }, 2, "input: -24.5 dB is out of range (-24 to 24)" },
        { "not a number", { in, "--set", "drive=loud", "-o", out }, 2, "drive: \"loud\" is not a number" },
        { "number with junk", { in, "--set", "mix=50.5.5", "-o", out }, 2, "mix: \"50.5.5\" is not a number" },
        { "not a choice", { in, "--set", "color=X", "-o", out }, 2, "color: \"X\" is not one of N, R, S, O" },
        { "choice index too high", { in, "--set", "oversample=5", "-o", out }, 2, "oversample: \"5\" is not one of OFF, 2x, 4x, 8x, 16x" },
        { "setting without value", { in, "--set", "drive", "-o", out }, 2, "--set expects NAME=VALUE, not \"drive\"" },
        { "unknown option", { in, "--louder", "-o", out }, 2, "unknown option --louder" },
        { "bad bit depth", { in, "--bits", "12", "-o", out }, 2, "--bits must be 16, 24 or 32, not \"12\"" },
        { "option without value", { in, "-o" }, 2, "-o needs a value" },
        { "no output", { in }, 2, "no output file given" },
        { "two inputs", { in, in, "-o", out }, 2, "more than one input file" },
        { "list with output", { "--list-parameters", "-o", out }, 2, "renders nothing: it takes no input, output or --set" },
        { "json alone", { "--json", in, "-o", out }, 2, "--json goes with --list-parameters" },
        { "editor with output", { "--editor", in, "-o", out }, 2, "--editor renders nothing: it takes no input, output" },
        { "editor with a bad setting", { "--editor", "--set", "drive=30" }, 2, "drive: 30 is out of range (0 to 24)" },
        { "output folder missing", { in, "-o", scratch.path ("missing/out.wav") }, 1, "the folder " + scratch.path ("missing") + " does not exist" },
        { "output is a folder", { in, "-o", scratch.path ("folder.wav") }, 1, "output is a directory" },
        { "missing plug-in", { in, "--plugin", scratch.path ("none.vst3"), "-o", out }, 1, "plug-in not found" },
        { "not a plug-in", { in, "--plugin", in, "-o", out }, 1, "no VST3 plug-in found in" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefusal (runTool (renderTool, c.arguments), "kelvo-render", c.exitCode, c.message);
        // Compared after each run and not once at the end, so a leftover file is reported under
        // the case that made it.
        EXPECT_EQ (scratch.list(), inputs);
    }
}

// The refusal comes from a setting while input and output paths are both usable, so only the order
// of the tool's work protects the earlier file: it must not touch the output before the settings
// are accepted.
TEST (RenderTool, FailedRenderLeavesAnExistingOutputAlone)
{
    ScratchFolder scratch;
    writeWav (scratch.file ("in.wav"), testSignal (1, 4800, 48000.0, 0.5f), 48000.0, 24, false);
    // Plain text instead of audio, so even a valid but unwanted render would be noticed.
    scratch.file ("out.wav").replaceWithText ("the previous render");

    const auto run = runTool (renderTool, { scratch.path ("in.wav"), "--set", "texture=101", "-o", scratch.path ("out.wav") });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "the previous render");
    // Also rules out a temporary file left beside the output.
    EXPECT_EQ (scratch.list(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST (RenderTool, RendersWhatThePluginsOwnCodeRenders)
{
    // `arguments` and `settings` say the same thing twice, as text for the tool and as numbers for
    // the processor. Change them together, or the two renders will differ for no fault of the
    // tool.
    struct Case
    {
        double sampleRate;
        int channels;
        juce::StringArray arguments;
        std::vector<std::pair<juce::String, float>> settings;
    };
    // The spellings vary on purpose: a capital in the name (Color), a unit with a space (80 %, -3
    // dB), a choice by text (R) and by index (2, which is S). The first case leaves both sides at
    // their defaults.
    const Case cases[] = {
        { 48000.0, 2, {}, {} },
        { 44100.0, 1, { "--set", "drive=6.5", "--set", "Color=R", "--set", "texture=80 %", "--set", "mix=70", "--set", "output=-3 dB" },
          { { driveID, 6.5f }, { colorID, 1.0f }, { textureID, 80.0f }, { mixID, 70.0f }, { outputID, -3.0f } } },
        { 96000.0, 2, { "--set", "input=3", "--set", "drive=12", "--set", "color=2", "--set", "texture=0" },
          { { inputID, 3.0f }, { driveID, 12.0f }, { colorID, 2.0f }, { textureID, 0.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.channels) + " channels");
        ScratchFolder scratch;
        // Not a whole number of blocks, and loud enough to saturate.
        const auto input = testSignal (c.channels, 20000, c.sampleRate, 0.9f);
        // Written as 32-bit float, so the tool reads the very values that processDirectly gets;
        // integer samples would be rounded and the exact comparison below would fail.
        writeWav (scratch.file ("in.wav"), input, c.sampleRate, 32, true);

        auto arguments = c.arguments;
        arguments.addArray ({ scratch.path ("in.wav"), "-o", scratch.path ("out.wav") });
        const auto run = runTool (renderTool, arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto rendered = readWav (scratch.file ("out.wav"));
        // Shape comes first and ends the test on a mismatch, because maxDifference reads both
        // buffers by the size of its first argument.
        ASSERT_EQ (rendered.audio.getNumChannels(), c.channels);
        ASSERT_EQ (rendered.audio.getNumSamples(), input.getNumSamples());
        EXPECT_EQ (rendered.sampleRate, c.sampleRate);

        // The bundle is built from the same code, runs the same blocks and gets the same
        // parameter values, so every sample must come out identical.
        const auto expected = processDirectly (input, c.sampleRate, c.settings);
        EXPECT_EQ (maxDifference (rendered.audio, expected), 0.0f);
        // Equality alone would also hold if neither side processed anything; this shows that the
        // sound was changed.
        EXPECT_GT (maxDifference (rendered.audio, input), 0.01f);
    }
}

// Oversampling delays the sound, yet the file must keep both its length and its timing. The tool
// therefore has to drop the delay at the front and feed the plug-in past the end of the input to
// get the tail.
TEST (RenderTool, OutputLinesUpWithTheInputAtEveryOversamplingFactor)
{
    ScratchFolder scratch;
    // The late click is centred on 5980 and ends at 5996, three samples before the last one, so
    // even a small uncorrected delay pushes part of it out of the file.
    constexpr int length = 6000, first = 1000, last = length - 20;
    juce::AudioBuffer<float> clicks (1, length);
    clicks.clear();
    addClick (clicks, first);
    addClick (clicks, last); // ends too close to the end to come out unless the tail is flushed
    writeWav (scratch.file ("clicks.wav"), clicks, 48000.0, 32, true);

    for (const auto* choice : { "OFF", "2x", "4x", "8x", "16x" })
    {
        SCOPED_TRACE (choice);
        const auto run = runTool (renderTool, { scratch.path ("clicks.wav"), "--set", juce::String ("oversample=") + choice,
                                                "-o", scratch.path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto out = readWav (scratch.file ("out.wav")).audio;
        ASSERT_EQ (out.getNumSamples(), length);
        // Each half of the file holds one click, so searching 0 to 2999 and 3000 to 5999 finds
        // them separately. The index must match exactly, without a sample of tolerance.
        EXPECT_EQ (peakIndex (out, 0, length / 2), first);
        EXPECT_EQ (peakIndex (out, length / 2, length), last);
        // peakIndex returns some index even for a faint remainder, so the level is checked as
        // well: the click went in with a peak of 0.5.
        EXPECT_GT (out.getSample (0, last), 0.4f);
    }
}

TEST (RenderTool, ReadsAndWritesEverySampleFormatAtCommonRates)
{
    // With mix at 0 and no oversampling the plug-in passes its input through unchanged, which shows
    // any change of rate, length, channel order or sample value on the way in or out.
    struct Case
    {
        double sampleRate;
        int channels, inputBits;
        bool inputFloating;
        // Null leaves --bits off the command line; the tool is then expected to write 32-bit
        // float, whatever the input's format.
        const char* outputBits;
        int expectedBits;
    };
    const Case cases[] = {
        { 44100.0, 1, 16, false, nullptr, 32 },
        { 48000.0, 2, 24, false, "24", 24 },
        { 96000.0, 2, 32, false, nullptr, 32 },
        { 96000.0, 1, 32, true, "16", 16 },
        { 88200.0, 2, 32, true, "32", 32 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.channels) + " channels, "
                      + juce::String (c.inputBits) + (c.inputFloating ? "-bit float" : "-bit"));
        ScratchFolder scratch;
        writeWav (scratch.file ("in.wav"), testSignal (c.channels, 3000, c.sampleRate, 0.8f), c.sampleRate, c.inputBits, c.inputFloating);
        // Read back from the file instead of keeping the generated signal, so that the rounding
        // done when writing a 16 or 24-bit input is not counted against the tool.
        const auto input = readWav (scratch.file ("in.wav"));

        juce::StringArray arguments { scratch.path ("in.wav"), "--set", "mix=0", "-o", scratch.path ("out.wav") };
        if (c.outputBits != nullptr)
            arguments.addArray ({ "--bits", c.outputBits });
        const auto run = runTool (renderTool, arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto out = readWav (scratch.file ("out.wav"));
        EXPECT_EQ (out.sampleRate, c.sampleRate);
        EXPECT_EQ (out.bits, c.expectedBits);
        // 32 bits always means float on the way out, even in the case whose input is 32-bit
        // integer.
        EXPECT_EQ (out.floating, c.expectedBits == 32);
        ASSERT_EQ (out.audio.getNumChannels(), c.channels);
        ASSERT_EQ (out.audio.getNumSamples(), 3000);
        // Floating-point output keeps every value; integer output may round by one step.
        const auto step = c.expectedBits == 32 ? 0.0f : std::ldexp (1.0f, 1 - c.expectedBits);
        // For 16 bits the step is 2 to the power of 1 - 16, or 1/32768; for 24 bits it is 2 to the
        // power of -23. For float it is 0, which demands exact equality.
        EXPECT_LE (maxDifference (out.audio, input.audio), step);
    }
}

TEST (RenderTool, RendersTheDemoWithoutInputFile)
{
    ScratchFolder scratch;
    // With mix at 0 this run writes the demo signal itself, which gives the dry side of the
    // comparison below.
    const auto before = runTool (renderTool, { "--set", "mix=0", "-o", scratch.path ("before.wav") });
    const auto after = runTool (renderTool, { "--set", "drive=12", "--set", "oversample=4x", "-o", scratch.path ("after.wav") });
    ASSERT_EQ (before.exitCode, 0) << before.output;
    ASSERT_EQ (after.exitCode, 0) << after.output;
    EXPECT_TRUE (after.output.contains ("built-in demo")) << after.output;
    // The summary shows a number with two decimals and a choice by its text, not its index.
    EXPECT_TRUE (after.output.contains ("drive 12.00, oversample 4x")) << after.output;

    const auto dry = readWav (scratch.file ("before.wav")).audio;
    const auto wet = readWav (scratch.file ("after.wav")).audio;
    ASSERT_EQ (dry.getNumChannels(), 2);
    // Eight seconds at 48 kHz, 384000 samples.
    EXPECT_EQ (dry.getNumSamples(), 8 * 48000);
    // The demo peaks at -3 dB, a gain of about 0.708; the tolerance covers float rounding only.
    EXPECT_NEAR (dry.getMagnitude (0, dry.getNumSamples()), juce::Decibels::decibelsToGain (-3.0f), 1.0e-6f);
    EXPECT_GT (maxDifference (dry, wet), 0.01f);
}

TEST (RenderTool, Help)
{
    const auto run = runTool (renderTool, { "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("Usage: kelvo-render")) << run.output;
}

// Where no X display can be reached the editor cannot open: one line says so (the clean-root check
// of the package opens it where one can).
TEST (RenderTool, EditorWithoutADisplayFailsWithOneLine)
{
    // env removes DISPLAY for the child alone, so the test gives the same result on a desktop and
    // leaves its own environment as it was.
    expectRefusal (runTool ("/usr/bin/env", { "-u", "DISPLAY", renderTool, "--editor" }),
                   "kelvo-render", 1, "no display to show the editor on");
}

// On a scaled desktop (tests/hidpi/on-desktop, which sets KELVO_DESKTOP_SCALE) the editor opens at
// the desktop's scale in both formats, which JUCE's hosting alone would give 1. The tool keeps its
// window open until it is closed: it is stopped once it has said what it shows.
TEST (RenderTool, EditorOpensAtTheDesktopsScale)
{
    const auto* desktop = std::getenv ("KELVO_DESKTOP_SCALE");
    if (desktop == nullptr)
        GTEST_SKIP() << "for a desktop of tests/hidpi/on-desktop";
    const auto scale = std::atof (desktop);
    // The editor measures 800 by 400 at scale 1, so a scale of 1.5 must be reported as 1200x600.
    // Rounding gives whole pixels for scales that do not divide evenly.
    const auto expected = juce::String (std::lround (800 * scale)) + "x" + juce::String (std::lround (400 * scale));
    for (const auto* bundle : { KELVO_VST3_BUNDLE, KELVO_LV2_BUNDLE })
    {
        // The exit code is not checked, since the tool is ended from outside and does not finish
        // by itself; only what it printed counts.
        const auto run = runTool (renderTool, { "--editor", "--plugin", bundle }, 5000);
        EXPECT_TRUE (run.output.contains ("editor, " + expected + ";")) << bundle << ": " << run.output;
    }
}

// The parameter table that scripts and the host tests read: what each format's host sees through
// the bundle must be the plug-in's own definitions.
TEST (RenderTool, ListsEveryParameterAsTheHostSeesIt)
{
    // Never prepared or played: it serves only as the source of the definitions that each format
    // is held against.
    HalderAudioProcessor processor;
    for (const auto* bundle : { KELVO_VST3_BUNDLE, KELVO_LV2_BUNDLE, KELVO_CLAP_MODULE })
    {
        SCOPED_TRACE (bundle);
        const auto run = runTool (renderTool, { "--list-parameters", "--json", "--plugin", bundle });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The JSON on stdout; a host library may have said something on stderr before it.
        const auto table = juce::JSON::parse (run.output.fromFirstOccurrenceOf ("{", true, false));
        EXPECT_EQ (table["plugin"].toString(), processor.getName());
        const auto* listed = table["parameters"].getArray();
        ASSERT_NE (listed, nullptr) << run.output;

        // Each format's host indexes the parameters in its own order.
        const auto& own = processor.getParameters();
        // Equal counts, together with finding each of the processor's IDs below, mean that the
        // table has no extra entries either.
        ASSERT_EQ (listed->size(), own.size()) << run.output;
        for (const auto* parameter : own)
        {
            // The cast gives access to the ID and the range, which the base parameter class does
            // not offer.
            const auto& p = *dynamic_cast<const juce::RangedAudioParameter*> (parameter);
            const auto* found = std::find_if (listed->begin(), listed->end(),
                                              [&] (const juce::var& e) { return e["id"].toString() == p.getParameterID(); });
            ASSERT_NE (found, listed->end()) << p.getParameterID();
            const auto& entry = *found;
            SCOPED_TRACE (p.getParameterID());
            EXPECT_EQ (entry["name"].toString(), p.getName (64));
            EXPECT_EQ ((double) entry["minimum"], p.getNormalisableRange().start);
            EXPECT_EQ ((double) entry["maximum"], p.getNormalisableRange().end);
            // A default passes through the host's 0 to 1 scale and back, which can cost some
            // precision, so it gets a tolerance while the limits must match exactly.
            EXPECT_NEAR ((double) entry["default"], p.convertFrom0to1 (p.getDefaultValue()), 1.0e-4);
            // A continuous parameter is listed with 0 steps, whatever number JUCE gives for it;
            // color, with four choices, is listed with 4.
            EXPECT_EQ ((int) entry["steps"], p.isDiscrete() ? p.getNumSteps() : 0);

            juce::StringArray texts;
            // Steps are spread evenly over 0 to 1 with both ends included: four choices lie at 0,
            // 1/3, 2/3 and 1. A continuous parameter leaves the list empty.
            if (p.isDiscrete())
                for (int step = 0; step < p.getNumSteps(); ++step)
                    texts.add (p.getText ((float) step / (float) (p.getNumSteps() - 1), 64));
            juce::StringArray listedTexts;
            // Relies on each entry carrying a texts array, an empty one for continuous parameters.
            for (const auto& t : *entry["texts"].getArray())
                listedTexts.add (t.toString());
            EXPECT_EQ (listedTexts, texts);
        }
    }

    const auto text = runTool (renderTool, { "--list-parameters" });
    EXPECT_EQ (text.exitCode, 0);
    EXPECT_TRUE (text.output.contains ("color       Color       N|R|S|O, default N")) << text.output;
}

namespace
{
    // What kelvo-render writes for the scratch folder's in.wav through `plugin` with `settings`.
    juce::AudioBuffer<float> renderThrough (ScratchFolder& scratch, const char* plugin, juce::StringArray settings)
    {
        // `settings` is a copy, so the caller can pass the same list for the next plug-in.
        settings.addArray ({ "--plugin", plugin, scratch.path ("in.wav"), "-o", scratch.path ("out.wav") });
        const auto run = runTool (renderTool, settings);
        // A failed run can leave the previous out.wav in place, and this check keeps that from
        // passing as a new render. It has to be EXPECT, because ASSERT returns without a value and
        // cannot be used in a function that returns a buffer.
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return readWav (scratch.file ("out.wav")).audio;
    }
}

// The LV2 bundle is the same processor behind another wrapper: through JUCE's LV2 hosting it
// renders what the VST3 renders.
TEST (RenderTool, LV2BundleRendersWhatTheVST3Renders)
{
    const juce::StringArray settings[] = {
        {},
        { "--set", "oversample=4x", "--set", "color=R", "--set", "drive=6", "--set", "texture=60" },
    };

    ScratchFolder scratch;
    writeWav (scratch.file ("in.wav"), testSignal (2, 20000, 48000.0, 0.9f), 48000.0, 32, true);

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.joinIntoString (" "));
        // Both runs write the same out.wav. That works because renderThrough reads the samples
        // into memory before it returns, and a braced list is evaluated from left to right.
        const juce::AudioBuffer<float> outputs[] { renderThrough (scratch, KELVO_VST3_BUNDLE, s),
                                                   renderThrough (scratch, KELVO_LV2_BUNDLE, s) };

        ASSERT_EQ (outputs[1].getNumSamples(), outputs[0].getNumSamples());
        EXPECT_LE (maxDifference (outputs[1], outputs[0]), 1.0e-6f);
        // At the defaults any change from the input will do; with drive at 6 the change must be
        // clearly larger than rounding.
        EXPECT_GT (maxDifference (outputs[0], readWav (scratch.file ("in.wav")).audio), s.isEmpty() ? 0.0f : 0.01f);
    }
}

// The CLAP is the same processor behind our own wrapper, loaded through our own hosting class: it
// renders what the VST3 renders, sample for sample, at every colour and factor.
TEST (RenderTool, ClapRendersWhatTheVST3RendersAtEveryColourAndFactor)
{
    // One input serves the 20 combinations of colour and factor. Each starts the tool twice, so
    // the signal is kept to a tenth of a second.
    ScratchFolder scratch;
    writeWav (scratch.file ("in.wav"), testSignal (2, 4800, 48000.0, 0.9f), 48000.0, 32, true);

    for (const auto* colour : { "N", "R", "S", "O" })
        for (const auto* factor : { "OFF", "2x", "4x", "8x", "16x" })
        {
            const juce::StringArray settings { "--set", juce::String ("color=") + colour, "--set",
                                               juce::String ("oversample=") + factor, "--set", "drive=12" };
            SCOPED_TRACE (settings.joinIntoString (" "));
            const juce::AudioBuffer<float> outputs[] { renderThrough (scratch, KELVO_VST3_BUNDLE, settings),
                                                       renderThrough (scratch, KELVO_CLAP_MODULE, settings) };
            ASSERT_EQ (outputs[1].getNumSamples(), outputs[0].getNumSamples());
            EXPECT_EQ (maxDifference (outputs[1], outputs[0]), 0.0f);
            EXPECT_GT (maxDifference (outputs[0], readWav (scratch.file ("in.wav")).audio), 0.01f);
        }
}

// A copy of the LV2 installed for the user, with the same URI and other content, does not take
// the place of the bundle asked for (lilv keeps the first bundle it finds for a URI).
TEST (RenderTool, LV2BundleAskedForLoadsWhenACopyIsInstalled)
{
    ScratchFolder scratch;
    writeWav (scratch.file ("in.wav"), testSignal (2, 4000, 48000.0, 0.9f), 48000.0, 32, true);

    // The folder .lv2 in the home directory is where LV2 hosts look for a user's plug-ins. The
    // runs below get this scratch home, so the real one is neither read nor changed.
    const auto installed = scratch.file ("home/.lv2/installed-copy.lv2");
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File (KELVO_LV2_BUNDLE).copyDirectoryTo (installed));
    bool renamed = false;
    for (const auto& ttl : installed.findChildFiles (juce::File::findFiles, false, "*.ttl"))
    {
        const auto text = ttl.loadFileAsString();
        // Stays true once one of the files held the name. Without that check a changed product
        // name would leave the copy identical to the bundle, and the test would no longer test
        // anything.
        renamed = renamed || text.contains ("Kelvo Mastering Tape Saturator");
        ASSERT_TRUE (ttl.replaceWithText (text.replace ("Kelvo Mastering Tape Saturator", "Installed Copy")));
    }
    ASSERT_TRUE (renamed);

    // The input path is part of the shared list, so the two runs differ only in the plug-in they
    // name.
    const juce::StringArray settings { "--set", "oversample=2x", "--set", "drive=9", scratch.path ("in.wav") };
    juce::AudioBuffer<float> outputs[2];
    for (const int i : { 0, 1 })
    {
        auto arguments = settings;
        arguments.addArray ({ "--plugin", i == 0 ? KELVO_VST3_BUNDLE : KELVO_LV2_BUNDLE, "-o", scratch.path ("out.wav") });
        // Both inserts go to the front, so the one made last comes first: env receives HOME=...,
        // then the tool, then the tool's own arguments.
        arguments.insert (0, renderTool);
        arguments.insert (0, "HOME=" + scratch.path ("home"));
        const auto run = runTool ("/usr/bin/env", arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        outputs[i] = readWav (scratch.file ("out.wav")).audio;
    }
    ASSERT_EQ (outputs[1].getNumSamples(), outputs[0].getNumSamples());
    // The VST3 render is the yardstick, as it is not looked up through the LV2 folders and the
    // installed copy cannot affect it.
    EXPECT_LE (maxDifference (outputs[1], outputs[0]), 1.0e-6f);
}
