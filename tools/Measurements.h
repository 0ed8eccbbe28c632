#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// Measurements of the plug-in, each on audio rendered through a fresh instance of its VST3 bundle
// hosted as a DAW hosts it, mono at 48 kHz unless a rate is given, with the latency compensated. A bundle that cannot be
// loaded or set up throws std::runtime_error.
class Measurements
{
public:
    static constexpr double sampleRate = 48000.0;

    // Quick measurements use shorter signals: coarser at low frequencies, same results otherwise.
    Measurements (juce::File bundle, bool quick);

    using Settings = std::vector<std::pair<juce::String, juce::String>>;

    // Mono input through the plug-in with these parameter settings; `latency` receives what it reported.
    juce::AudioBuffer<float> render (const Settings&, const juce::AudioBuffer<float>& input, int* latency = nullptr,
                                     double rate = sampleRate) const;

    // Small-signal gain in dB at each frequency, from an impulse at -40 dBFS (texture 0, so both
    // half-waves alike).
    std::vector<double> magnitudeResponse (const juce::String& color, const juce::String& oversample,
                                           const std::vector<double>& frequencies, double rate = sampleRate) const;

    // The output sample for each input sample: colour N, no oversampling, no drive.
    std::vector<double> transferCurve (double texturePercent, const std::vector<double>& inputs) const;

    // A 1 kHz sine at -6 dBFS, oversampled 8x: the levels of harmonics 1 to count in dB relative
    // to the first.
    std::vector<double> harmonics (double texturePercent, double driveDb, int count) const;

    // A 15 kHz sine at -6 dBFS with 24 dB of drive. Its harmonics all lie above 24 kHz, so every
    // product inside the band is aliasing; with the sine's period of exactly 16 samples they all
    // land on multiples of 3 kHz.
    struct Aliasing
    {
        std::vector<juce::Point<double>> products; // frequency, dB relative to the sine; the sine included
        double totalDb = 0.0;                      // power of all products but the sine, relative to it
        int latency = 0;
    };
    Aliasing aliasing (const juce::String& oversample) const;

    // The latency the plug-in reports, and the delay measured with a short click: the reported
    // value plus where the click's peak lands after compensating for it.
    struct Latency { int reported = 0, measured = 0; };
    Latency latency (const juce::String& oversample) const;

    static constexpr double aliasingSineHz = 15000.0, harmonicSineHz = 1000.0;

private:
    juce::File bundle;
    bool quick;
};
