/*
 * Runs the report tool as a child process and checks what it leaves behind: exit code, printed
 * text, plots, summary and measured numbers. The fixture makes one quick run before its first test
 * and keeps the results in static members, which its two tests only read, so either can run first
 * or alone. The numbers are compared with a processor built inside the test and with values
 * computed here. The command-line test stands apart, with its own folder and one run per bad set
 * of arguments.
 */
#include "ToolProcess.h"

#include "PluginProcessor.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace
{
    // Must be a path to the executable, because runTool hands it to posix_spawn, which does not
    // search PATH.
    const juce::String reportTool = KELVO_REPORT_TOOL;
    const char* const colors[] = { "N", "R", "S", "O" };
    // The order matters: the index is the choice passed to getLatencyForChoice, and the text is
    // the key in the JSON.
    const char* const factors[] = { "OFF", "2x", "4x", "8x", "16x" };

    constexpr double pi = juce::MathConstants<double>::pi;
    // About 0.63096 * 1.5708 = 0.9911, or roughly -0.078 dB.
    const double smallSignalGain = std::pow (10.0, -0.2) * pi / 2.0; // the -4 dB pad times the shaper's slope
}

// One quick run of the report, shared by the tests that read its files.
class ReportTool : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<ScratchFolder>();
        run = runTool (reportTool, { "--quick", "--out", scratch->path ("report") });
        // Parsed while the folder still exists. Text that is not valid JSON gives a void var,
        // which the isObject check in the first test catches.
        numbers = juce::JSON::parse (scratch->file ("report/measurements.json"));
    }

    static void TearDownTestSuite()
    {
        // Destroying the ScratchFolder deletes the report from disk; run and numbers stay in
        // memory.
        scratch.reset();
    }

    static inline std::unique_ptr<ScratchFolder> scratch;
    static inline ToolRun run;
    static inline juce::var numbers;
};

TEST_F (ReportTool, WritesEveryPlotAndTheSummary)
{
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto report = scratch->file ("report");
    for (const auto* name : { "voicings.png", "transfer.png", "harmonics.png", "aliasing.png" })
    {
        SCOPED_TRACE (name);
        const auto image = juce::ImageFileFormat::loadFrom (report.getChildFile (name));
        // A fatal assertion, so an unreadable plot ends the whole test and its size is never
        // queried.
        ASSERT_TRUE (image.isValid());
        EXPECT_GE (image.getWidth(), 600);
        EXPECT_GE (image.getHeight(), 400);
        EXPECT_TRUE (run.output.contains ("wrote " + report.getChildFile (name).getFullPathName()));
    }

    const auto summary = report.getChildFile ("summary.md").loadFileAsString();
    for (const auto* part : { "## Latency", "![Colour voicings](voicings.png)", "![Static transfer curve](transfer.png)",
                              "![Harmonics](harmonics.png)", "![Aliasing](aliasing.png)", "| 16x |" })
        EXPECT_TRUE (summary.contains (part)) << part;

    EXPECT_TRUE (numbers.isObject());
    // Four plots, summary.md and measurements.json make six. Folders count too, so a leftover
    // temporary entry fails this.
    EXPECT_EQ (report.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 6);
}

// The report's numbers against what the plug-in's code and the engine's own tests say they must be.
TEST_F (ReportTool, MeasurementsAgreeWithThePlugin)
{
    {
        SCOPED_TRACE ("latency: reported as the processor computes it, and the real delay");
        HalderAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        for (int choice = 0; choice < 5; ++choice)
        {
            const auto latency = numbers["latency"][factors[choice]];
            EXPECT_EQ ((int) latency["reported"], processor.getLatencyForChoice (choice)) << factors[choice];
            EXPECT_EQ ((int) latency["measured"], (int) latency["reported"]) << factors[choice];
        }
        // The equalities above would also hold if every latency were 0, so the two ends are pinned
        // separately.
        EXPECT_EQ ((int) numbers["latency"]["OFF"]["reported"], 0);
        EXPECT_GT ((int) numbers["latency"]["16x"]["reported"], 0);
    }
    {
        SCOPED_TRACE ("voicings: relative to N, the same at every oversampling factor, at both host rates");
        // N is left out because it is the reference, and f starts at 1 because the differences are
        // taken from OFF.
        for (const auto* color : { "R", "S", "O" })
            for (const auto* rate : { "48000", "44100" })
                for (int f = 1; f < 5; ++f)
                    EXPECT_LE ((double) numbers["voicings"][color]["differenceFromOff"][rate][factors[f]], 0.01)
                        << "color " << color << " at " << rate << " Hz, " << factors[f];
        EXPECT_NEAR ((double) numbers["voicings"]["N"]["gainAt1kHz"], juce::Decibels::gainToDecibels (smallSignalGain), 0.001);
    }
    {
        SCOPED_TRACE ("transfer curves: the shaper's levels at +2 and -2 and its slope at 0");
        struct Case { const char* texture; double atPlus2; };
        // Only the positive side moves with texture: at 50 it is halfway between 1 and pi/2, about
        // 1.2854, while -2 gives -1 throughout. That asymmetry is what brings in the even
        // harmonics tested below.
        const Case cases[] = { { "0", 1.0 }, { "50", (pi / 2.0 + 1.0) / 2.0 }, { "100", pi / 2.0 } };
        for (const auto& c : cases)
        {
            const auto curve = numbers["transfer"][c.texture];
            EXPECT_NEAR ((double) curve["atPlus2"], c.atPlus2, 1.0e-5) << c.texture;
            EXPECT_NEAR ((double) curve["atMinus2"], -1.0, 1.0e-5) << c.texture;
            EXPECT_NEAR ((double) curve["smallSignalGain"], smallSignalGain, 1.0e-4) << c.texture;
        }
    }
    {
        SCOPED_TRACE ("harmonics: odd only at texture 0, even ones growing with texture, more with drive");
        // Harmonics count from 1 but the JSON array from 0, so H2 is read from index 1.
        const auto level = [] (const char* texture, const char* drive, int harmonic)
        { return (double) numbers["harmonics"][texture][drive][harmonic - 1]; };
        for (const auto* drive : { "0", "9", "18" })
        {
            // Levels are relative to the fundamental, so H1 itself must come out as 0.
            EXPECT_NEAR (level ("0", drive, 1), 0.0, 1.0e-9) << drive;
            for (int h = 2; h <= 10; h += 2)
                EXPECT_LT (level ("0", drive, h), -100.0) << "drive " << drive << ", H" << h;
            EXPECT_GT (level ("100", drive, 2), -50.0) << drive;
            EXPECT_GT (level ("100", drive, 2), level ("50", drive, 2)) << drive;
        }
        EXPECT_LT (level ("0", "0", 3), level ("0", "9", 3));
        EXPECT_LT (level ("0", "9", 3), level ("0", "18", 3));
    }
    {
        SCOPED_TRACE ("aliasing: less at every higher factor");
        // Each factor is compared with the one before it, so 2x must beat OFF, 4x must beat 2x,
        // and so on up to 16x.
        for (int f = 1; f < 5; ++f)
            EXPECT_LT ((double) numbers["aliasing"][factors[f]], (double) numbers["aliasing"][factors[f - 1]]) << factors[f];
        EXPECT_LT ((double) numbers["aliasing"]["16x"], (double) numbers["aliasing"]["OFF"] - 40.0);
    }
}

TEST (ReportToolUsage, BadCommandLinesFailWithOneLine)
{
    ScratchFolder scratch;
    // Occupies the name with a plain file, so that the third case points --out at something that
    // cannot serve as a folder.
    scratch.file ("taken").replaceWithText ("a file, not a folder");

    struct Case { const char* what; juce::StringArray arguments; int exitCode; juce::String message; };
    // Malformed arguments are expected to exit with 2, and well-formed ones naming an unusable
    // path with 1.
    const Case cases[] = {
        { "unknown argument", { "--slow" }, 2, "unexpected argument --slow" },
        { "option without value", { "--out" }, 2, "--out needs a value" },
        { "output is a file", { "--out", scratch.path ("taken") }, 1, "not a folder: " + scratch.path ("taken") },
        { "missing plug-in", { "--quick", "--plugin", scratch.path ("none.vst3"), "--out", scratch.path ("report") }, 1,
          "plug-in not found" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A crash cannot pass as a refusal, since runTool reports it as 128 plus the signal
        // number, which matches neither 1 nor 2.
        expectRefusal (runTool (reportTool, c.arguments), "kelvo-report", c.exitCode, c.message);
    }
    // Only the missing plug-in case names this folder, so the tool has to refuse without leaving
    // an output folder behind.
    EXPECT_FALSE (scratch.file ("report").exists());
}
