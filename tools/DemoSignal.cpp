#include "DemoSignal.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 2.0 * 3.141592653589793;
    constexpr double beatsPerSecond = 2.0; // 120 beats per minute

    // Am, F, C, G: one bar of four beats each, bass note first.
    struct Bar { double bass; double chord[3]; };
    constexpr Bar progression[] = {
        { 55.00, { 220.00, 261.63, 329.63 } },
        { 43.65, { 174.61, 220.00, 261.63 } },
        { 65.41, { 261.63, 329.63, 392.00 } },
        { 49.00, { 196.00, 246.94, 293.66 } },
    };

    double decay (double t, double timeConstant) { return t >= 0.0 ? std::exp (-t / timeConstant) : 0.0; }

    // Soft attack, exponential release: a struck, sustained note.
    double noteEnvelope (double t, double length)
    {
        if (t < 0.0 || t > length)
            return 0.0;
        return std::min (1.0, t / 0.01) * std::exp (-2.5 * t / length);
    }
}

juce::AudioBuffer<float> DemoSignal::render()
{
    const auto numSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> out (numChannels, numSamples);
    out.clear();

    juce::Random random (20240613);
    double previousNoise = 0.0, snareFilter = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto beat = t * beatsPerSecond;
        const auto& bar = progression[(size_t) ((int) (beat / 4.0) % 4)];
        const auto beatTime = std::fmod (beat, 1.0) / beatsPerSecond;      // seconds since the beat
        const auto eighthTime = std::fmod (beat * 2.0, 1.0) / beatsPerSecond / 2.0;
        const auto beatInBar = (int) beat % 4;

        // Bass: a sine with a little second harmonic, on every beat.
        const auto bassPhase = twoPi * bar.bass * t;
        const auto bass = 0.45 * noteEnvelope (beatTime, 0.45) * (std::sin (bassPhase) + 0.15 * std::sin (2.0 * bassPhase));

        // Chords on beats 1 and 3, each note with a few decaying harmonics like an electric piano.
        const auto chordTime = std::fmod (beat, 2.0) / beatsPerSecond;
        double chordLeft = 0.0, chordRight = 0.0;
        for (size_t n = 0; n < 3; ++n)
        {
            double note = 0.0;
            for (int h = 1; h <= 4; ++h)
                note += std::sin (twoPi * bar.chord[n] * h * t) * decay (chordTime, 0.6 / h) / (h * h);
            const auto pan = 0.25 + 0.25 * (double) n; // spread from left of centre to right of centre
            chordLeft += note * (1.0 - pan);
            chordRight += note * pan;
        }
        const auto chordLevel = 0.16 * std::min (1.0, chordTime / 0.005);

        // Noise bursts: high-passed hats on eighths, a band-limited snare on beats 2 and 4.
        const auto noise = random.nextDouble() * 2.0 - 1.0;
        const auto hat = 0.08 * (noise - previousNoise) * decay (eighthTime, 0.025);
        previousNoise = noise;
        snareFilter += 0.35 * (noise - snareFilter);
        const auto snare = (beatInBar == 1 || beatInBar == 3) ? 0.35 * snareFilter * decay (beatTime, 0.09) : 0.0;

        const auto hatPan = ((int) (beat * 2.0) % 2 == 0) ? 0.35 : 0.65;
        out.setSample (0, i, (float) (bass + chordLevel * chordLeft + hat * (1.0 - hatPan) + snare * 0.5));
        out.setSample (1, i, (float) (bass + chordLevel * chordRight + hat * hatPan + snare * 0.5));
    }

    // The same peak level whatever the synthesis adds up to.
    const auto peak = out.getMagnitude (0, numSamples);
    if (peak > 0.0f)
        out.applyGain (juce::Decibels::decibelsToGain (-3.0f) / peak);
    return out;
}
