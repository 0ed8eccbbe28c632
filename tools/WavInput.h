#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A WAV file checked to be complete and usable before any audio is read from it: mono or stereo,
// PCM 8/16/24/32-bit or 32-bit float, every sample that its header announces present.
class WavInput
{
public:
    // Returns nullptr and fills `error` with a one-line reason when the file cannot be used.
    static std::unique_ptr<WavInput> open (const juce::File& file, juce::String& error);

    double getSampleRate() const noexcept { return reader->sampleRate; }
    int getNumChannels() const noexcept { return (int) reader->numChannels; }
    juce::int64 getLengthInSamples() const noexcept { return reader->lengthInSamples; }

    // Fills the whole block with the samples from `position` on.
    void read (juce::AudioBuffer<float>& block, juce::int64 position) const;

private:
    explicit WavInput (std::unique_ptr<juce::MemoryMappedAudioFormatReader>);

    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader;
};
