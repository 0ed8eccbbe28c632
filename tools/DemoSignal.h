#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A few seconds of synthetic music to render when no input file is given: a low sine bass,
// soft chords and noise bursts in the manner of hi-hats and a snare, in stereo, peaking near
// -3 dBFS so that the saturator has something to work on.
class DemoSignal
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int numChannels = 2;
    static constexpr double seconds = 8.0;

    static juce::AudioBuffer<float> render();
};
