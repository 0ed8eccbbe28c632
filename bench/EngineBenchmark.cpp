// Cost per host sample (stereo, 48 kHz, 512-sample blocks) of the engine as the plug-in runs it,
// against the plain literal chain, against the engine as it ran on JUCE's oversampling and against
// JUCE's bare oversampling round trip. Prints the ratios after the usual benchmark table, beside
// the floor that the filters' recursions put under the cost.
#include "HalfBandOversampler.h"
#include "IIRCascade.h"
#include "JuceOversampledEngine.h"
#include "LiteralEngine.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "RecursionFloor.h"
#include "TapeShaper.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

namespace
{
    // Every buffer, every prepare() and the conversion to time per sample share this block size,
    // so a change here carries through to the results, but not to the headings in main(), which
    // spell out 48 kHz and 512.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // Indexed by the oversampling choice, where choice n means a factor of 2^n: index 3 is "8x".
    // The strings also form the benchmark names, and main() looks the results up under the same
    // names.
    const char* const choiceNames[] = { "OFF", "2x", "4x", "8x", "16x" };
    const char* const colourNames[] = { "N", "R", "S", "O" };

    // The generator starts from the same seed on each call, so the benchmarks get identical
    // samples: a sine of amplitude 0.5 at 0.03 radians per sample, about 229 Hz at 48 kHz, plus
    // noise within 0.05 either way. It runs on from the first channel into the second, so their
    // noise differs.
    juce::AudioBuffer<float> testSignal()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (i * 0.03) + 0.1f * (random.nextFloat() - 0.5f));
        return buffer;
    }

    // Takes the value in the parameter's own units, such as 12 for the drive, and maps it onto the
    // 0 to 1 scale that setValueNotifyingHost() expects. The id has to name an existing parameter.
    void setReal (HalderAudioProcessor& p, const juce::String& id, float value)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void plugin (benchmark::State& state, int choice, int colour)
    {
        // Declared ahead of the processor so that it is destroyed after it: JUCE's message manager
        // has to outlive the processor and its parameters.
        juce::ScopedJuceInitialiser_GUI juce;
        HalderAudioProcessor processor;
        setReal (processor, oversampleID, (float) choice);
        setReal (processor, colorID, (float) colour);
        setReal (processor, driveID, 12.0f);
        processor.prepareToPlay (sampleRate, blockSize);
        const auto signal = testSignal();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (auto _ : state)
        {
            // processBlock() overwrites the buffer, so each iteration starts from a fresh copy;
            // otherwise one block's output would become the next one's input. The copy is part of
            // the measured time, here and in the other benchmarks that process a buffer.
            buffer.makeCopyOf (signal, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        // One item is a host sample of both channels together: 512 per iteration, not 1024.
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void literal (benchmark::State& state, int choice, int colour)
    {
        // Denormal numbers, which slow arithmetic down on many processors, are flushed to zero for
        // the whole run, so that they cannot distort the timing.
        juce::ScopedNoDenormals noDenormals;
        LiteralEngine chain;
        // The oversampling choice is fixed here, at preparation, whereas engineAlone() hands an
        // oversampler to each process() call.
        chain.prepare ({ sampleRate, (juce::uint32) blockSize, 2 }, choice);
        chain.colorMode = (float) colour;
        chain.driveDb = 12.0f;
        const auto signal = testSignal();
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (auto _ : state)
        {
            buffer.makeCopyOf (signal, true);
            juce::dsp::AudioBlock<float> block (buffer);
            chain.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    // The engine alone, as the processor drives it: `Engine` is ours or the baseline.
    template <typename Engine>
    void engineAlone (benchmark::State& state, int choice, int colour)
    {
        juce::ScopedNoDenormals noDenormals;
        Engine chain;
        chain.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        chain.colorMode = (float) colour;
        chain.driveDb = 12.0f;
        chain.texturePercent = 50.0f;
        chain.mixPercent = 100.0f;
        // The choice counts doublings, so 3 gives 8x. It has to be at least 1 here: main()
        // registers this benchmark for choices 1 to 4.
        auto oversampler = Engine::makeOversampler (2, choice, blockSize);
        const auto signal = testSignal();
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (auto _ : state)
        {
            buffer.makeCopyOf (signal, true);
            juce::dsp::AudioBlock<float> block (buffer);
            chain.process (juce::dsp::ProcessContextReplacing<float> (block), *oversampler);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void roundTrip (benchmark::State& state, int choice)
    {
        juce::ScopedNoDenormals noDenormals;
        auto oversampler = JuceOversampledEngine<float>::makeOversampler (2, choice, blockSize);
        const auto signal = testSignal();
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (auto _ : state)
        {
            buffer.makeCopyOf (signal, true);
            juce::dsp::AudioBlock<float> block (buffer);
            // `up` refers to the oversampler's own buffer, which processSamplesDown() reads back.
            // Nothing touches it in between, so the time is that of the two conversions and the
            // copy.
            auto up = oversampler->processSamplesUp (block);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            oversampler->processSamplesDown (block);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    // Keeps nanoseconds per host sample of every run for the ratio table.
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> nsPerSample;

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            // GetAdjustedRealTime() is the time per iteration in the run's own unit, and the
            // multiplier is the number of those units in a second. A block that takes 10.24
            // microseconds gives 10.24 * 1e9 / 1e6 / 512 = 20 ns per sample. A run without
            // iterations is left out, and a repeated name replaces the earlier value.
            for (const auto& run : runs)
                if (run.iterations > 0)
                    nsPerSample[run.benchmark_name()] = run.GetAdjustedRealTime() * 1.0e9
                                                        / benchmark::GetTimeUnitMultiplier (run.time_unit) / blockSize;
        }
    };

    // Sweeps the shaper's input from -2 to 2 in steps of 0.00001 at three textures and returns the
    // largest distance from the literal formula, counted in representable floats. The engine takes
    // the texture as a share from 0 to 1, the literal chain as a percentage.
    int worstShaperUlp()
    {
        int worst = 0;
        for (const auto texture : { 0.0f, 0.5f, 1.0f })
            for (int i = -200000; i <= 200000; ++i)
            {
                const auto w = (float) i / 100000.0f;
                const auto a = KelvoMastering<float>::shape (w, texture);
                const auto b = LiteralEngine::shape (w, texture * 100.0f);
                // Read as integers, neighbouring floats of one sign differ by 1, so the difference
                // of the bit patterns is the distance in ULP: 1.0f is 0x3F800000 and the next
                // float up is 0x3F800001.
                std::int32_t ia, ib;
                std::memcpy (&ia, &a, 4);
                std::memcpy (&ib, &b, 4);
                // Across the sign the bit patterns are no measure of distance and their difference
                // could overflow. Zero and minus zero compare equal and count as 0; any other pair
                // of opposite signs counts as the largest int, so that it stands out in the
                // result.
                if ((ia < 0) != (ib < 0))
                    worst = std::max (worst, a == b ? 0 : std::numeric_limits<int>::max());
                else
                    worst = std::max (worst, std::abs (ia - ib));
            }
        return worst;
    }
}

int main (int argc, char** argv)
{
    // Without oversampling there is no round trip to compare with, so the plug-in runs against the
    // literal chain, in the two colours that the OFF line of the report reads.
    for (const int colour : { 0, 1 })
    {
        const std::string suffix = std::string ("/OFF/") + colourNames[colour];
        benchmark::RegisterBenchmark (("plugin" + suffix).c_str(), plugin, 0, colour)->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark (("literal" + suffix).c_str(), literal, 0, colour)->Unit (benchmark::kMicrosecond);
    }
    for (const int choice : { 1, 2, 3, 4 })
    {
        const std::string factor = choiceNames[choice];
        benchmark::RegisterBenchmark (("roundtrip/" + factor).c_str(), roundTrip, choice)->Unit (benchmark::kMicrosecond);
        for (const int colour : { 0, 1, 2, 3 })
        {
            const auto suffix = "/" + factor + "/" + colourNames[colour];
            benchmark::RegisterBenchmark (("plugin" + suffix).c_str(), plugin, choice, colour)->Unit (benchmark::kMicrosecond);
            benchmark::RegisterBenchmark (("engine" + suffix).c_str(), engineAlone<KelvoMastering<float>>, choice, colour)->Unit (benchmark::kMicrosecond);
            benchmark::RegisterBenchmark (("before" + suffix).c_str(), engineAlone<JuceOversampledEngine<float>>, choice, colour)->Unit (benchmark::kMicrosecond);
        }
    }

    // As many steps per iteration as a block has samples, so that its time per host sample in the
    // table below is its time per step.
    benchmark::RegisterBenchmark ("floor/step", recursionfloor::chain, (size_t) blockSize)->Unit (benchmark::kMicrosecond);

    // Takes the library's own flags out of the arguments, a name filter for instance, so some of
    // the benchmarks registered above may not run.
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    auto& t = reporter.nsPerSample;
    // A benchmark that did not run reads as 0, without an entry being added to the map, and a
    // ratio with a missing side is 0 as well instead of a division by zero.
    const auto ns = [&] (const std::string& name) { return t.count (name) != 0 ? t[name] : 0.0; };
    const auto ratio = [&] (const std::string& a, const std::string& b) { return ns (b) > 0.0 ? ns (a) / ns (b) : 0.0; };

    std::printf ("\nns per host sample (stereo, 48 kHz, 512-sample blocks)\n");
    for (const auto& [name, value] : t)
        std::printf ("  %-20s %9.2f\n", name.c_str(), value);

    std::printf ("\nliteral / plug-in, OFF N %7.2fx (goal >= 10x), OFF R %7.2fx\n",
                 ratio ("literal/OFF/N", "plugin/OFF/N"), ratio ("literal/OFF/R", "plugin/OFF/R"));
    // Each doubling's recursions run in time, one step per sample pair at its own rate: the last
    // stage takes factor / 2 steps per host sample up and as many down, whatever runs beside them.
    const auto step = ns ("floor/step");
    std::printf ("\nns per host sample, and the plug-in's ratio to JUCE's round trip and to the floor\n");
    std::printf ("factor  round trip   floor ");
    for (const auto* c : colourNames)
        std::printf ("   %s: ns  /trip /floor", c);
    std::printf ("\n");
    for (const int choice : { 1, 2, 3, 4 })
    {
        const std::string f = choiceNames[choice];
        // Factor / 2 steps up and factor / 2 down make factor steps, which is 2^choice. At 8x and
        // 0.5 ns per step that is 4 + 4 = 8 steps, or 4 ns per host sample.
        const auto floor = step * (double) (1 << choice);
        std::printf ("%-6s %10.2f %7.2f ", f.c_str(), ns ("roundtrip/" + f), floor);
        for (const auto* c : colourNames)
        {
            const auto plugin = "plugin/" + f + "/" + c;
            std::printf ("  %8.2f %5.2f %6.2f", ns (plugin), ratio (plugin, "roundtrip/" + f), floor > 0.0 ? ns (plugin) / floor : 0.0);
        }
        std::printf ("\n");
    }
    std::printf ("floor: one dependent step of the allpass recursion %.3f ns, times factor / 2 steps each way\n", step);
    std::printf ("the versions that ran: the shaper's %s, the half-band filters' %s, the colour filters' %s\n",
                 tapeshaper::versionsHere().front().name, HalfBandOversampler::versionsHere().front(), IIRCascade::versionsHere().front());

    std::printf ("\n        engine / before\n");
    std::printf ("factor     N      R      S      O\n");
    for (const int choice : { 1, 2, 3, 4 })
    {
        const std::string f = choiceNames[choice];
        std::printf ("%-6s", f.c_str());
        // Below 1 the engine takes less time than the baseline; 0 means that one of the two did
        // not run.
        for (const auto* c : colourNames)
            std::printf (" %6.2f", ratio ("engine/" + f + "/" + c, "before/" + f + "/" + c));
        std::printf ("\n");
    }
    std::printf ("goals: plug-in / round trip at 16x N <= 0.25, R <= 0.25, at 2x R <= 0.6; 16x R <= 2 floors\n");
    // The sweep makes about 1.2 million comparisons, and it runs here, after the benchmarks,
    // outside their timing.
    std::printf ("\nworst shaper difference from the double-precision pow/sin formula: %d ULP (goal <= 1)\n", worstShaperUlp());
    return 0;
}
