/*
 * Judges an exported recording and answers with a googletest AssertionResult whose message says
 * what went wrong. readWav fills a buffer that the other audio verdicts then take. They share one
 * sign convention: at lag L, frame n + L of the export is held against frame n of the other
 * signal, so a positive lag means a late export. isAlignedWith builds on lagAgainst and matches on
 * residualAt, and both routes pair channels through channelOf. readValues turns a text file into
 * the kind of map that followsEveryChoice compares. Nothing here keeps state between calls.
 */
#include "ArdourVerdicts.h"

#include "WavInput.h"

#include <cmath>
#include <optional>

namespace ardour
{
    namespace
    {
        // The floor of -1000 replaces JUCE's default of -100 dB, so a residual of 1.0e-6 prints as
        // "-120.0" instead of being cut off at -100. Zero has no logarithm and prints as "-inf".
        std::string dB (double gain)
        {
            return gain > 0.0 ? juce::String (juce::Decibels::gainToDecibels (gain, -1000.0), 1).toStdString() : "-inf";
        }

        // An index past the last channel falls back to the last, which is how a mono buffer serves
        // both sides of a stereo export. The buffer needs at least one channel, or the index
        // becomes -1.
        const float* channelOf (const juce::AudioBuffer<float>& audio, int channel)
        {
            return audio.getReadPointer (juce::jmin (channel, audio.getNumChannels() - 1));
        }

        // Largest |exported[n + lag] - gain * reference[n]| over the frames both have at that lag.
        float residualAt (const juce::AudioBuffer<float>& exported, const juce::AudioBuffer<float>& reference,
                          float gain, int lag)
        {
            // Keeps n + lag inside the export and n inside the reference. With 100 frames on each
            // side, lag 3 compares n = 0 to 96 and lag -3 compares n = 3 to 99. Without any
            // overlap the result is 0, the same as a perfect match, so matches compares the
            // lengths before it calls this.
            const auto frames = juce::jmin (exported.getNumSamples() - lag, reference.getNumSamples());
            float worst = 0.0f;
            for (int c = 0; c < exported.getNumChannels(); ++c)
            {
                const auto* out = exported.getReadPointer (c);
                const auto* ref = channelOf (reference, c);
                for (int n = juce::jmax (0, -lag); n < frames; ++n)
                    worst = juce::jmax (worst, std::abs (out[n + lag] - gain * ref[n]));
            }
            return worst;
        }
    }

    testing::AssertionResult readWav (const juce::File& file, juce::AudioBuffer<float>& audio)
    {
        juce::String error;
        const auto input = WavInput::open (file, error);
        if (input == nullptr)
            return testing::AssertionFailure() << "the export is not usable: " << error;
        // The size comes from the file, whatever the caller's buffer held, so a later hasLength
        // judges the file's own channels and frames. A refused file returns before this and leaves
        // the buffer as it was.
        audio.setSize (input->getNumChannels(), (int) input->getLengthInSamples());
        input->read (audio, 0);
        return testing::AssertionSuccess();
    }

    testing::AssertionResult hasLength (const juce::AudioBuffer<float>& exported, int channels, int frames)
    {
        if (exported.getNumChannels() == channels && exported.getNumSamples() == frames)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the export has " << exported.getNumChannels() << " channels and "
                                           << exported.getNumSamples() << " frames, where the take has "
                                           << channels << " and " << frames;
    }

    testing::AssertionResult isAudible (const juce::AudioBuffer<float>& exported)
    {
        // The magnitude is the largest over all channels, so one sounding channel is enough. A
        // peak of 0.0005 fails and is reported as -66.0 dBFS.
        const auto peak = exported.getNumSamples() > 0 ? exported.getMagnitude (0, exported.getNumSamples()) : 0.0f;
        if (peak > 1.0e-3f)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the plug-in's output is silent: peak " << dB (peak) << " dBFS";
    }

    double lagAgainst (const juce::AudioBuffer<float>& exported, const juce::AudioBuffer<float>& input)
    {
        constexpr int widest = 16;
        const auto frames = juce::jmin (exported.getNumSamples(), input.getNumSamples());
        double correlation[2 * widest + 1] {};
        for (int lag = -widest; lag <= widest; ++lag)
            for (int c = 0; c < exported.getNumChannels(); ++c)
            {
                const auto* out = exported.getReadPointer (c);
                const auto* in = channelOf (input, c);
                double sum = 0.0;
                // The margin of 16 frames at both ends keeps n + lag in range and gives every lag
                // the same number of products, so no lag wins by having a longer sum. With 32
                // common frames or fewer the loop never runs and the sums stay zero.
                for (int n = widest; n < frames - widest; ++n)
                    sum += (double) out[n + lag] * in[n];
                correlation[lag + widest] += sum;
            }

        int best = 0;
        for (int i = 1; i < 2 * widest + 1; ++i)
            if (correlation[i] > correlation[best])
                best = i;
        // The first or last lag has a neighbour on one side, too few for the parabola, so it is
        // returned whole. Silence ends here too: with all sums equal, best stays 0 and the answer
        // is -16.
        if (best == 0 || best == 2 * widest)
            return best - widest;

        // The parabola through the peak and its neighbours places it between samples.
        const auto before = correlation[best - 1], peak = correlation[best], after = correlation[best + 1];
        // Sums of 6, 10 and 8 give a curvature of -6 and an offset of 0.5 * (6 - 8) / -6, about
        // 0.17 of a sample towards the larger neighbour.
        const auto curvature = before - 2.0 * peak + after;
        return best - widest + (curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0);
    }

    testing::AssertionResult isAlignedWith (const juce::AudioBuffer<float>& exported, const juce::AudioBuffer<float>& input,
                                            double expectedLag)
    {
        // What counts is the distance from the expected lag: a measured 1.1 against an expected
        // 0.1 leaves 1.0, reported as 1.00 samples late. Exactly half a sample already fails.
        const auto lag = lagAgainst (exported, input) - expectedLag;
        if (std::abs (lag) < 0.5)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the plug-in's output lies " << juce::String (std::abs (lag), 2)
                                           << (lag < 0.0 ? " samples early" : " samples late")
                                           << " against its input: its reported latency is not the one it has";
    }

    testing::AssertionResult matches (const juce::AudioBuffer<float>& exported, const juce::AudioBuffer<float>& reference,
                                      float gain, float tolerance)
    {
        // Channel counts are not compared here: residualAt walks the export's channels, and
        // hasLength is the verdict on their number.
        if (exported.getNumSamples() != reference.getNumSamples())
            return testing::AssertionFailure() << "the export has " << exported.getNumSamples() << " frames and the reference "
                                               << reference.getNumSamples() << ": the frames one lacks go unchecked";
        const auto residual = residualAt (exported, reference, gain, 0);
        if (residual <= tolerance)
            return testing::AssertionSuccess() << "residual " << dB (residual) << " dBFS";

        // From here on the verdict is a failure, and the search just adds a hint to its message.
        // Lag 0 keeps its place unless another lag is strictly better, so a gain fault that no
        // shift improves gets no hint.
        int bestLag = 0;
        auto best = residual;
        for (int lag = -32; lag <= 32; ++lag)
            if (const auto r = residualAt (exported, reference, gain, lag); r < best)
                best = r, bestLag = lag;

        auto failure = testing::AssertionFailure() << "the plug-in's output differs by up to " << dB (residual)
                                                   << " dBFS (tolerance " << dB (tolerance) << " dBFS)";
        if (bestLag != 0)
            failure << "; shifted " << std::abs (bestLag) << (bestLag < 0 ? " samples early" : " samples late")
                    << " it would differ by " << dB (best) << " dBFS";
        return failure;
    }

    Values readValues (const juce::File& file)
    {
        Values values;
        juce::StringArray lines;
        file.readLines (lines);
        // Keys and values are not trimmed, and a repeated key keeps its last value.
        for (const auto& line : lines)
            if (line.containsChar ('='))
                values[line.upToFirstOccurrenceOf ("=", false, false).toStdString()] =
                    line.fromFirstOccurrenceOf ("=", false, false).toStdString();
        return values;
    }

    testing::AssertionResult followsEveryChoice (const Values& created, const Values& rendered, const std::string& prefix,
                                                 const juce::StringArray& choices)
    {
        // An empty value counts as missing, so a line such as "latency.1.track=" cannot pass for a
        // reading.
        const auto value = [] (const Values& values, const std::string& key) -> std::optional<std::string>
        {
            const auto found = values.find (key);
            return found != values.end() && ! found->second.empty() ? std::optional (found->second) : std::nullopt;
        };
        if (choices.isEmpty())
            return testing::AssertionFailure() << "no oversampling choices to step through";

        std::string faults;
        for (int step = 1; step <= choices.size() + 1; ++step)
        {
            // Three choices make four steps, at indices 0, 1, 2 and 0. The last one shows whether
            // the latency also comes back when the setting does.
            const auto choice = step <= choices.size() ? step - 1 : 0;
            const auto key = prefix + "latency." + std::to_string (step) + ".";
            // The two maps use different keys: rendered is looked up by the choice's name, as in
            // "latency.2x", and created by the step's number, as in "latency.2.plugin".
            const auto expected = value (rendered, prefix + "latency." + choices[choice].toStdString());
            const auto said = value (created, key + "choice");
            const auto plugin = value (created, key + "plugin");
            const auto track = value (created, key + "track");
            std::string fault;
            // The order matters. At a wrong choice the latencies belong to another setting, so
            // that is reported first. A missing expected value must be caught before the
            // comparison, because two empty optionals are equal and a step with nothing recorded
            // would pass. Latencies are compared as text, and "settled" alters the message but not
            // the verdict.
            if (said != std::to_string (choice))
                fault = said ? "Ardour was set to choice " + *said + " instead" : "Ardour reported nothing for it";
            else if (! expected)
                fault = "kelvo-render's latency for it was not recorded";
            else if (plugin != expected || track != expected)
                fault = "Ardour reads " + plugin.value_or ("nothing") + " from the plug-in and " + track.value_or ("nothing")
                      + " for the track" + (value (created, key + "settled") == "true" ? "" : " when its wait ran out")
                      + "; kelvo-render compensates " + *expected;
            if (! fault.empty())
                faults += (faults.empty() ? "" : "\n") + prefix + "step " + std::to_string (step) + " ("
                        + choices[choice].toStdString() + "): " + fault;
        }
        if (faults.empty())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << faults;
    }
}
