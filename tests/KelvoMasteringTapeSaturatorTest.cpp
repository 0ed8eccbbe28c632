/*
 * Tests the saturation engine at two levels: the shaper and the engine called directly, then the
 * whole processor set through its parameters. Expected values come from a slow double-precision
 * shaper, from JUCE's own filter designs, from a second engine run under simpler conditions, or
 * from hashes and samples recorded earlier. The helpers run the engine in place, so a buffer holds
 * the output after a run, and a test that needs the input again copies it first. Signals come from
 * fixed formulas and fixed random seeds, on which the recorded values depend.
 */
#include "KelvoMasteringTapeSaturator.h"
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
    using Engine = KelvoMastering<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    constexpr double pi = 3.141592653589793;
    // This is -4 dB, about 0.631, so the shaper starts to clip at an input of 1 / 0.631, about
    // 1.585.
    const float pad = std::pow (10.0f, -0.2f);

    // The shaper written out literally: power and sine in double for every sample.
    float referenceShape (float w, float texture)
    {
        const auto y = juce::jlimit (-1.0f, 1.0f, w * pad);
        const auto m = std::pow (std::abs ((double) y), 0.25);
        // Zero input makes m zero, and dividing by it below would give NaN. The negated comparison
        // also sends a NaN input this way, and it comes out as NaN.
        if (! (m > 0.0))
            return y * texture + y * (1.0f - texture);

        // Worked for w = 2: w * pad is 1.26, clipped to y = 1, so m = 1 and theta = pi / 2; s is
        // then 1 and l is pi / 2. For tiny y the sine nearly equals its argument, and both come to
        // y * pi / 2.
        const auto theta = (double) y * m * pi * 0.5;
        const auto s = (float) (std::sin (theta) / m);
        const auto l = (float) (theta / m);
        // Only the positive half gets the straight line l, so texture makes the curve asymmetric:
        // w = 2 at texture 0.5 gives (pi / 2 + 1) / 2, about 1.285, while w = -2 gives -1 at any
        // texture.
        const auto a = y > 0 ? l : s;
        return a * texture + s * (1.0f - texture);
    }

    int ulpDistance (float a, float b)
    {
        std::int32_t ia, ib;
        std::memcpy (&ia, &a, 4);
        std::memcpy (&ib, &b, 4);
        // Float bits are sign and magnitude, so negative floats run backwards when read as
        // integers. Subtracting from the minimum puts them in order below zero: -0.0 becomes 0,
        // the same as 0.0, and the negative float closest to zero becomes -1.
        if (ia < 0) ia = std::numeric_limits<std::int32_t>::min() - ia;
        if (ib < 0) ib = std::numeric_limits<std::int32_t>::min() - ib;
        return std::abs (ia - ib);
    }

    // Gains are in dB, texture and mix in percent. Tests fill this by position, as in { 0, 6, 50,
    // 1, 100, 0 }, so the order of the members matters. The defaults give a fully wet signal with
    // colour 0 and no gain.
    struct Settings
    {
        float input = 0, drive = 0, texture = 50, color = 0, mix = 100, output = 0;
    };

    void apply (Engine& engine, const Settings& s)
    {
        engine.inputDb = s.input;
        engine.driveDb = s.drive;
        engine.texturePercent = s.texture;
        engine.colorMode = s.color;
        engine.mixPercent = s.mix;
        engine.outputDb = s.output;
    }

    void prepare (Engine& engine, double rate = 48000.0, int channels = 2, int block = 512)
    {
        engine.prepare ({ rate, (juce::uint32) block, (juce::uint32) channels });
    }

    // At the host rate, or through `oversampler` when one is given.
    void run (Engine& engine, juce::AudioBuffer<float>& buffer, Engine::Oversampler* oversampler = nullptr)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        const juce::dsp::ProcessContextReplacing<float> context (block);
        if (oversampler != nullptr)
            engine.process (context, *oversampler);
        else
            engine.process (context);
    }

    juce::AudioBuffer<float> constant (float value, int channels = 2, int samples = 64)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
        return b;
    }

    // Steady-state gain of the engine for a small sine at `frequency`, in dB.
    double measuredGainDb (Engine& engine, double rate, double frequency, Engine::Oversampler* oversampler = nullptr)
    {
        // One second lets the filters settle, then half a second is measured. Half a second holds
        // whole cycles of an even frequency in Hz, 15 of them at 30 Hz, so no cut cycle disturbs
        // the sums below.
        const int settle = (int) rate, length = (int) rate / 2;
        juce::AudioBuffer<float> buffer (1, settle + length);
        // A level of 0.001 keeps the shaper on the nearly straight part of its curve, so the
        // measured gain hardly depends on level.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 1.0e-3f * (float) std::sin (2.0 * pi * frequency * i / rate));
        run (engine, buffer, oversampler);

        double re = 0, im = 0;
        for (int i = settle; i < settle + length; ++i)
        {
            re += buffer.getSample (0, i) * std::cos (2.0 * pi * frequency * i / rate);
            im += buffer.getSample (0, i) * std::sin (2.0 * pi * frequency * i / rate);
        }
        // Using both the cosine and the sine sum makes the result independent of phase. A sine of
        // amplitude A against a sine in phase sums to A * length / 2, hence the factor 2 / length.
        const auto amplitude = 2.0 * std::sqrt (re * re + im * im) / length;
        return juce::Decibels::gainToDecibels (amplitude / 1.0e-3);
    }

    // A parameter set in its own units, as a host sets it.
    void setParameter (HalderAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        // The call takes a normalised value from 0 to 1, so a value in the parameter's own units
        // must be converted first.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The settings of the recorded renders, but for drive, colour and oversampling.
    void setRecordedSettings (HalderAudioProcessor& processor, float driveDb, int color, int choice)
    {
        // The recorded hashes and samples hold for exactly these values; changing one here
        // invalidates both tests that use them.
        setParameter (processor, inputID, 3.0f);
        setParameter (processor, driveID, driveDb);
        setParameter (processor, textureID, 70.0f);
        setParameter (processor, colorID, (float) color);
        // The choice is the exponent of the factor: 0 runs without oversampling, 4 runs at 16x.
        setParameter (processor, oversampleID, (float) choice);
        setParameter (processor, mixID, 80.0f);
        setParameter (processor, outputID, -2.0f);
    }

    // FNV-1a over the bytes of every sample.
    std::uint64_t hashOf (const juce::AudioBuffer<float>& audio)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* bytes = reinterpret_cast<const std::uint8_t*> (audio.getReadPointer (ch));
            // Channels are hashed one after the other and every bit counts, even the sign of a
            // zero. A mismatch tells that something moved, but not where.
            for (size_t i = 0; i < (size_t) audio.getNumSamples() * sizeof (float); ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
        return hash;
    }
}

TEST (TapeShaper, MatchesTheDoublePrecisionFormulaWithinOneUlp)
{
    int worst = 0;
    for (const auto texture : { 0.0f, 0.25f, 0.5f, 0.9999f, 1.0f })
    {
        // The sweep ends at 400000 / 250000 = 1.6, just past the clipping point of about 1.585, in
        // steps of 0.000004.
        for (int i = -400000; i <= 400000; ++i)
        {
            const auto w = (float) i / 250000.0f; // beyond both clipping points
            worst = std::max (worst, ulpDistance (Engine::shape (w, texture), referenceShape (w, texture)));
        }
        // The sweep above has nothing between zero and 0.000004. Growing by 1 % a step covers
        // thirty decades in about 7000 steps.
        for (float w = 1.0e-30f; w < 1.0f; w *= 1.01f) // tiny magnitudes of both signs
        {
            worst = std::max (worst, ulpDistance (Engine::shape (w, texture), referenceShape (w, texture)));
            worst = std::max (worst, ulpDistance (Engine::shape (-w, texture), referenceShape (-w, texture)));
        }
    }
    EXPECT_LE (worst, 1);
    // Zero has a branch of its own in the reference because of the division by m; here the result
    // has to be exactly zero, not just close.
    EXPECT_EQ (Engine::shape (0.0f, 0.5f), 0.0f);
}

TEST (Engine, ShaperLevelsThroughTheWholeChain)
{
    const auto halfPi = (float) (pi / 2);
    struct Case { float in, texture, out; };
    // Texture is in percent here. An input of 2 clips, so the outputs are the shaper's end points:
    // 1 from the sine, pi / 2 from the line. Inputs of 0.0001 show the slope near zero, pad * pi /
    // 2 or about 0.991, which is the same for both signs and at any texture.
    const Case cases[] = {
        { 2.0f, 0, 1.0f }, { 2.0f, 50, (halfPi + 1.0f) / 2.0f }, { 2.0f, 100, halfPi },
        { -2.0f, 0, -1.0f }, { -2.0f, 50, -1.0f }, { -2.0f, 100, -1.0f },
        { 1.0e-4f, 0, pad * halfPi * 1.0e-4f }, { -1.0e-4f, 100, -pad * halfPi * 1.0e-4f },
        { 1.0e-4f, 100, pad * halfPi * 1.0e-4f }, { 0.0f, 50, 0.0f },
    };

    for (const auto& c : cases)
    {
        Engine engine;
        prepare (engine);
        Settings s;
        s.texture = c.texture;
        apply (engine, s);

        auto buffer = constant (c.in);
        run (engine, buffer);
        // The tolerance is relative to the expected value, so the zero input is allowed none and
        // must give exactly zero. Sample 63 is the last of the block.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (buffer.getSample (ch, 63), c.out, std::abs (c.out) * 2.0e-6f) << c.in << " at " << c.texture;
    }
}

TEST (Engine, MixAndGains)
{
    // Mix 0 is input and output gain alone, whatever runs in the wet path.
    {
        Engine engine;
        prepare (engine);
        // In order: input, drive, texture, colour, mix, output. Drive, texture and colour are set
        // to values that change the wet signal, so a leak of it into mix 0 would show.
        apply (engine, { 6.0f, 18.0f, 80.0f, 1.0f, 0.0f, -3.0f });
        auto buffer = constant (0.25f);
        run (engine, buffer);
        // 6 dB and -3 dB give 1.995 * 0.708 = 1.413, so 0.25 should come out near 0.353.
        const auto expected = 0.25f * juce::Decibels::decibelsToGain (6.0f) * juce::Decibels::decibelsToGain (-3.0f);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 10), expected);
        EXPECT_FLOAT_EQ (buffer.getSample (1, 63), expected);
    }

    // Drive is compensated: at low levels the wet gain stays P * pi / 2, at high levels it saturates harder.
    std::vector<float> loud;
    for (const float drive : { 0.0f, 12.0f, 24.0f })
    {
        Engine engine;
        prepare (engine);
        apply (engine, { 0.0f, drive, 0.0f, 0.0f, 100.0f, 0.0f });
        auto quiet = constant (1.0e-5f);
        run (engine, quiet);
        // The first sample is read, so the gains must be in force from the start of the block,
        // without a ramp.
        EXPECT_NEAR (quiet.getSample (0, 0) / 1.0e-5f, pad * pi / 2, 1.0e-3) << drive;

        // Texture 0 uses the sine branch, which levels off near 1. Beyond that, more drive adds
        // hardly any level while its compensation still takes the gain away, so the three outputs
        // must fall in turn.
        auto hot = constant (0.5f);
        run (engine, hot);
        loud.push_back (hot.getSample (0, 0));
    }
    EXPECT_GT (loud[0], loud[1]);
    EXPECT_GT (loud[1], loud[2]);
}

TEST (Engine, DesignsForTheHostRate)
{
    Engine engine;
    prepare (engine, 48000.0, 2, 512);
    // JUCE's peak and shelf designs take a gain factor, not dB.
    const auto gain = [] (float db) { return juce::Decibels::decibelsToGain (db); };
    const std::pair<Engine::IIRStage*, Coefficients::Ptr> expected[] = {
        { &engine.rMidPeak, Coefficients::makePeakFilter (48000.0, 2000.0f, 0.35f, gain (0.2f)) },
        { &engine.rLowPeak, Coefficients::makePeakFilter (48000.0, 120.0f, 1.1f, gain (-0.2f)) },
        { &engine.rAirPeak, Coefficients::makePeakFilter (48000.0, 15000.0f, 0.8f, gain (0.5f)) },
        { &engine.rHighShelf, Coefficients::makeHighShelf (48000.0, 10000.0f, 0.707f, gain (-1.0f)) },
        { &engine.sHighShelf, Coefficients::makeHighShelf (48000.0, 8000.0f, 0.4f, gain (-2.0f)) },
        { &engine.oHighShelf, Coefficients::makeHighShelf (48000.0, 8000.0f, 0.4f, gain (-4.0f)) },
        { &engine.rLowCut, Coefficients::makeHighPass (48000.0, 35.0f, 0.85f) },
    };

    EXPECT_EQ (engine.sampleRate, 48000.0f);
    // JUCE divides a second-order design by a0 and stores the five numbers left: b0, b1, b2, a1
    // and a2.
    for (const auto& [stage, design] : expected)
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (stage->state->coefficients[i], design->coefficients[i], 1.0e-6);
    EXPECT_EQ (engine.sLowCut.getCutoffFrequency(), 25.0f);
    EXPECT_EQ (engine.oLowCut.getCutoffFrequency(), 30.0f);
    EXPECT_EQ (engine.sLowCut.getType(), juce::dsp::LinkwitzRileyFilterType::highpass);
}

TEST (Engine, ColourResponsesAgreeAtEveryRate)
{
    // Each voicing at the host rate against its designs; then at every factor, relative to "N" at
    // that factor (so that the oversampling filters' passband drops out), against the same without
    // oversampling. Mix 50 there: a dry signal out of step with the coloured one would comb-filter.
    const double frequencies[] = { 30.0, 120.0, 1000.0, 2000.0, 8000.0, 12000.0, 16000.0, 20000.0 };
    // About -0.08 dB, the shaper's own gain for small signals at any texture. Subtracting it from
    // a measurement leaves the gain of the filters.
    const auto smallSignalDb = juce::Decibels::gainToDecibels (pad * pi / 2);
    constexpr int block = 4096;

    for (const double hostRate : { 44100.0, 48000.0 })
    {
        for (const auto f : frequencies)
        {
            for (int color = 1; color < 4; ++color)
            {
                Engine engine;
                prepare (engine, hostRate, 1, block);
                apply (engine, { 0, 0, 50, (float) color, 100, 0 });
                const auto hostDb = measuredGainDb (engine, hostRate, f) - smallSignalDb;

                double designDb = 0.0;
                const auto addStage = [&] (Engine::IIRStage& s) { designDb += juce::Decibels::gainToDecibels (s.state->getMagnitudeForFrequency (f, hostRate)); };
                // A fourth-order Linkwitz-Riley high-pass has the magnitude 1 / (1 + (cutoff /
                // f)^4): about -6 dB at the cutoff itself, and about -3.4 dB for a cutoff of 25 Hz
                // at f = 30.
                const auto lowCutDb = [&] (double cutoff) { return -20.0 * std::log10 (1.0 + std::pow (cutoff / f, 4.0)); };
                // The low cut of colour 1 is an ordinary second-order stage, so its magnitude
                // comes from its coefficients; colours 2 and 3 need the formula above for theirs.
                if (color == 1) { addStage (engine.rMidPeak); addStage (engine.rLowPeak); addStage (engine.rAirPeak); addStage (engine.rLowCut); addStage (engine.rHighShelf); }
                if (color == 2) { addStage (engine.sHighShelf); designDb += lowCutDb (25.0); }
                if (color == 3) { addStage (engine.oHighShelf); designDb += lowCutDb (30.0); }
                EXPECT_NEAR (hostDb, designDb, 0.02) << "colour " << color << " at " << f << " Hz, " << hostRate;
            }

            std::array<std::array<double, 5>, 4> gainDb {}; // [colour][stages]
            // Column 0 holds the run without oversampling, so five columns are enough for a
            // maximumStages of 4 and no more.
            for (int color = 0; color < 4; ++color)
                for (int stages = 0; stages <= Engine::maximumStages; ++stages)
                {
                    // Engine and oversampler are new for each measurement, so no filter state
                    // carries over. With 0 stages the oversampler is null, and run takes the path
                    // at the host rate.
                    Engine engine;
                    prepare (engine, hostRate, 1, block);
                    apply (engine, { 0, 0, 50, (float) color, 50, 0 });
                    const auto oversampler = stages > 0 ? Engine::makeOversampler (1, stages, block) : nullptr;
                    gainDb[(size_t) color][(size_t) stages] = measuredGainDb (engine, hostRate, f, oversampler.get());
                }

            for (size_t color = 1; color < 4; ++color)
                for (size_t stages = 1; stages <= Engine::maximumStages; ++stages)
                    EXPECT_NEAR (gainDb[color][stages] - gainDb[0][stages], gainDb[color][0] - gainDb[0][0], 0.01)
                        << "colour " << color << " at " << f << " Hz, " << (1 << stages) << "x at " << hostRate;
        }
    }
}

TEST (Engine, UnselectedVoicingsKeepTheirState)
{
    // R, then S, then R again continues R exactly where it stopped.
    Engine switching, plain;
    prepare (switching);
    prepare (plain);
    juce::Random random (7);
    const auto noise = [&]
    {
        juce::AudioBuffer<float> b (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                b.setSample (ch, i, random.nextFloat() - 0.5f);
        return b;
    };

    auto first = noise(), second = noise(), third = noise();
    // Copied now, because run overwrites its buffer with the output.
    auto firstCopy = first, thirdCopy = third;

    apply (switching, { 0, 6, 50, 1, 100, 0 });
    run (switching, first);
    switching.colorMode = 2.9f; // truncates to "S"
    // This block must leave the filters of colour 1 alone. The plain engine never gets it, so a
    // change to their state would separate the two engines in the third block.
    run (switching, second);
    switching.colorMode = 1.0f;
    run (switching, third);

    apply (plain, { 0, 6, 50, 1, 100, 0 });
    run (plain, firstCopy);
    run (plain, thirdCopy);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (third.getSample (ch, i), thirdCopy.getSample (ch, i));
}

TEST (Engine, ChannelsKeepTheirOwnState)
{
    Engine stereo, mono;
    prepare (stereo, 44100.0, 2);
    prepare (mono, 44100.0, 1);
    apply (stereo, { 0, 12, 70, 3, 80, 0 });
    apply (mono, { 0, 12, 70, 3, 80, 0 });

    juce::AudioBuffer<float> left (2, 300), single (1, 300);
    // A new AudioBuffer is not cleared, and the second channel must be silent for the zero check
    // below.
    left.clear();
    for (int i = 0; i < 300; ++i)
    {
        const auto x = (float) std::sin (i * 0.05) * 0.8f;
        left.setSample (0, i, x);
        single.setSample (0, i, x);
    }
    run (stereo, left);
    run (mono, single);
    // Both checks are exact: the driven channel has to match the mono engine, and the silent one
    // must stay at zero, so nothing may cross between the channels.
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ (left.getSample (0, i), single.getSample (0, i));
        ASSERT_EQ (left.getSample (1, i), 0.0f);
    }
}

TEST (Engine, EmptyBlocksAndLowRates)
{
    Engine engine;
    prepare (engine);
    apply (engine, { 0, 0, 50, 1, 100, 0 });
    juce::AudioBuffer<float> empty (2, 0);
    // There is no output to check here or for the buffer without channels; the engine only has to
    // get through both calls.
    run (engine, empty);
    juce::AudioBuffer<float> noChannels (0, 16);
    run (engine, noChannels);

    // Where a design frequency is not below half the rate, that stage is flat instead of unstable.
    for (const double rate : { 8000.0, 22050.0, 32000.0 })
    {
        for (int color = 1; color < 4; ++color)
        {
            Engine low;
            prepare (low, rate, 1, 4096);
            apply (low, { 0, 0, 0, (float) color, 100, 0 });
            juce::AudioBuffer<float> buffer (1, 4096);
            juce::Random random (3);
            for (int i = 0; i < 4096; ++i)
                buffer.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
            run (low, buffer);
            const auto range = buffer.findMinMax (0, 0, 4096);
            EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())) << rate;
            // With texture 0 the shaper stays near 1 at most. A limit of 2 leaves room for
            // overshoot from the filters but still catches an output that keeps growing.
            EXPECT_LT (std::max (-range.getStart(), range.getEnd()), 2.0f) << rate << " colour " << color;
        }
    }
}

TEST (Engine, RecordedOutputsStayPut)
{
    // One fixed signal through the processor, recorded before the linear stages moved to the host
    // rate. Without oversampling nothing may change by a single bit (the hash covers every sample);
    // with colour N the oversampled chain may differ only by float rounding.
    struct Case { int choice, color; std::uint64_t hash; float samples[4]; }; // hash 0: not compared
    // Hexadecimal floats hold the recorded samples exactly, with no decimal rounding. The four in
    // each case belong to the positions in at and are read from the second channel.
    const Case cases[] = {
        { 0, 0, 0xe9ab53e0e7961e94ull, { 0x1.36e898p-2f, -0x1.2954ep-3f, 0x1.fbe9c2p-3f, -0x1.5940aep-2f } },
        { 0, 1, 0x028c7d0c98d6b497ull, { 0x1.cac0eep-3f, -0x1.bb0374p-3f, 0x1.1df298p-2f, -0x1.40c1eep-2f } },
        { 0, 2, 0x618b4837e79e4eaaull, { 0x1.7a4336p-3f, -0x1.fcaf62p-3f, 0x1.2019eap-2f, -0x1.1e175p-2f } },
        { 0, 3, 0xb86c1146113e5541ull, { 0x1.58cc1p-3f, -0x1.070f2cp-2f, 0x1.1a49b6p-2f, -0x1.0551f2p-2f } },
        { 1, 0, 0, { 0x1.393432p-2f, -0x1.3c205cp-3f, 0x1.297432p-2f, -0x1.200e08p-2f } },
        { 2, 0, 0, { 0x1.7c4fdap-2f, -0x1.2ffbaep-3f, 0x1.4032bp-2f, -0x1.5a72dep-2f } },
        { 3, 0, 0, { 0x1.69ad94p-2f, -0x1.2c126ep-3f, 0x1.387802p-2f, -0x1.55d41cp-2f } },
        { 4, 0, 0, { 0x1.65f3acp-2f, -0x1.277652p-3f, 0x1.33d7e2p-2f, -0x1.50cf32p-2f } },
    };
    const int at[] = { 100, 1500, 3000, 4095 };

    for (const auto& c : cases)
    {
        HalderAudioProcessor processor;
        setRecordedSettings (processor, 6.0f, c.color, c.choice);
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> audio (2, 4096);
        juce::Random random (11);
        // Samples run in the outer loop and channels in the inner one, so the random numbers
        // alternate between the channels. Swapping the loops would change the signal and with it
        // the recorded values.
        for (int i = 0; i < 4096; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.3f * (float) std::sin (i * (0.011 + 0.004 * ch)) + 0.1f * (random.nextFloat() - 0.5f));
        juce::MidiBuffer midi;
        for (int start = 0; start < 4096; start += 512)
        {
            // The view refers to audio's own memory, so processBlock writes its output straight
            // back into audio.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, 512);
            processor.processBlock (view, midi);
        }

        if (c.hash != 0)
        {
            EXPECT_EQ (hashOf (audio), c.hash) << "colour " << c.color;
        }
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (audio.getSample (1, at[i]), c.samples[i], 1.0e-6f) << "choice " << c.choice << ", colour " << c.color;
    }
}

TEST (Engine, OversampledRendersStayBitForBit)
{
    // Every colour at every factor, recorded through the processor before the oversampling filters
    // went wide: not a single bit may move. Host blocks of uneven length, one longer than prepared
    // (the processor cuts it), a reset in the middle, mono, other rates, and a switch of factor or
    // colour for three blocks and back (each factor and voicing resumes its own state).
    struct Case { int choice, color, channels; double rate; std::uint64_t hash; int otherChoice = -1, otherColor = -1; };
    // The first sixteen cases run each factor from 2x to 16x with each of the four colours, in
    // stereo at 48000 Hz. The last three switch on the way: the one ending in 2, -1 starts at 16x,
    // goes to 4x and returns, with its colour untouched.
    const Case cases[] = {
        { 1, 0, 2, 48000.0, 0x21ee7d5cd903f002ull }, { 1, 1, 2, 48000.0, 0x4a57fbac726cf91cull }, { 1, 2, 2, 48000.0, 0xc2c61ea539f15310ull },
        { 1, 3, 2, 48000.0, 0x3ccf72db5d84b50bull }, { 2, 0, 2, 48000.0, 0x3cd12d84265d615full }, { 2, 1, 2, 48000.0, 0xbe43574913602a81ull },
        { 2, 2, 2, 48000.0, 0xbaed0deb11a1485aull }, { 2, 3, 2, 48000.0, 0xedc6afee97cd94cdull }, { 3, 0, 2, 48000.0, 0x3b721f19d9a0ecd7ull },
        { 3, 1, 2, 48000.0, 0x6bab7db3eee462f0ull }, { 3, 2, 2, 48000.0, 0x60ffbf06d6c86f70ull }, { 3, 3, 2, 48000.0, 0x506ec3caa0f37649ull },
        { 4, 0, 2, 48000.0, 0x32291eda55ab1381ull }, { 4, 1, 2, 48000.0, 0xa5afe33563fcb9c0ull }, { 4, 2, 2, 48000.0, 0x9e9304be2f64acaaull },
        { 4, 3, 2, 48000.0, 0xf8cd2492392b0641ull }, { 1, 1, 1, 44100.0, 0x68f3c307809fad04ull }, { 4, 0, 1, 44100.0, 0x0f354895ea5f2667ull },
        { 4, 3, 1, 96000.0, 0xcec006b459ddc1eeull }, { 2, 2, 2, 96000.0, 0xb0576e6c5c81544full }, { 3, 1, 2, 44100.0, 0x2eec0bd7736b6628ull },
        { 4, 1, 2, 48000.0, 0xdee9554d03887654ull, 2, -1 }, { 3, 0, 2, 48000.0, 0x1c66013ad5b1b70eull, -1, 2 }, { 2, 3, 2, 48000.0, 0xa53bbb82dad97a23ull, 0, 1 },
    };
    const int blocks[] = { 512, 37, 1, 700, 256, 511, 512, 512, 300, 565 }; // 4096 in all

    for (const auto& c : cases)
    {
        HalderAudioProcessor processor;
        const auto channelSet = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // Input and output get the same channel set, and the layout has to be in place before
        // prepareToPlay. The buffers below must have the same number of channels.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet);
        layout.outputBuses.add (channelSet);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        setRecordedSettings (processor, 9.0f, c.color, c.choice);
        processor.prepareToPlay (c.rate, 512);

        juce::AudioBuffer<float> audio (c.channels, 4096);
        juce::Random random (5);
        for (int i = 0; i < 4096; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                audio.setSample (ch, i, 0.6f * (float) std::sin (i * (0.013 + 0.005 * ch)) + 0.2f * (random.nextFloat() - 0.5f));
        juce::MidiBuffer midi;
        int start = 0, index = 0;
        for (const auto length : blocks)
        {
            // The reset comes one block after the return to the case's own settings, so block 6
            // still runs on the resumed state before that state is cleared.
            if (index == 7)
                processor.reset();
            if (index == 3 || index == 6)
            {
                // True at block 3, where the other values go in, and false at block 6, where the
                // case's own come back: blocks 3, 4 and 5 run switched.
                const auto switching = index == 3;
                // A value of -1 means no switch. 0 is a real choice, without oversampling, so the
                // check has to include it.
                if (c.otherChoice >= 0)
                    setParameter (processor, oversampleID, (float) (switching ? c.otherChoice : c.choice));
                if (c.otherColor >= 0)
                    setParameter (processor, colorID, (float) (switching ? c.otherColor : c.color));
            }
            ++index;
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), c.channels, start, length);
            processor.processBlock (view, midi);
            start += length;
        }

        // The shift turns the choice into the factor for the message: choice 3 reads as 8x.
        EXPECT_EQ (hashOf (audio), c.hash) << (1 << c.choice) << "x, colour " << c.color << ", " << c.channels << " channels at " << c.rate;
    }
}
