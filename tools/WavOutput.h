#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// A WAV file written next to its destination under a hidden temporary name and moved into place
// only once complete, so that a failed or interrupted render never leaves a partial file behind
// under the name asked for.
class WavOutput
{
public:
    // bits: 16 or 24 for integer samples, 32 for floating point. Returns nullptr and fills `error`
    // when the destination cannot be written.
    static std::unique_ptr<WavOutput> create (const juce::File& destination, double sampleRate, int numChannels,
                                              int bits, juce::String& error);

    // Removes the temporary file unless commit() succeeded.
    ~WavOutput();

    bool write (const juce::AudioBuffer<float>& block);

    // Finishes the file and moves it to its destination.
    bool commit (juce::String& error);

private:
    WavOutput (const juce::File& destination, std::unique_ptr<juce::TemporaryFile>, std::unique_ptr<juce::AudioFormatWriter>);

    juce::File destination;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool failed = false;
};
