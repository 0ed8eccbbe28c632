/*
 * Opens a WAV file through a chain of checks and then serves sample blocks from a memory map of
 * it. A plain stream reader parses the header for the checks on format, channels, rate and length,
 * and a mapped reader then proves the data is there. Only that second reader is kept, so read()
 * works on a fully mapped file.
 */
#include "WavInput.h"

std::unique_ptr<WavInput> WavInput::open (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();

    if (file.isDirectory())
    {
        error = "input is a directory, not a WAV file: " + path;
        return nullptr;
    }
    if (! file.existsAsFile())
    {
        error = "input file not found: " + path;
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot read " + path + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    juce::WavAudioFormat wav;
    // The `true` has the stream deleted if no reader can be made, so releasing it here leaks
    // nothing.
    const std::unique_ptr<juce::AudioFormatReader> header (wav.createReaderFor (stream.release(), true));
    if (header == nullptr)
    {
        error = "not a readable WAV file (PCM 8/16/24/32-bit or 32-bit float expected): " + path;
        return nullptr;
    }

    const auto bits = (int) header->bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    {
        error = "unsupported " + juce::String (bits) + "-bit samples in " + path;
        return nullptr;
    }
    if (header->numChannels > 2)
    {
        error = path + " has " + juce::String (header->numChannels) + " channels; only mono and stereo are supported";
        return nullptr;
    }
    // Both limits are accepted themselves: 8000 Hz passes, 7999 Hz does not.
    if (header->sampleRate < 8000.0 || header->sampleRate > 384000.0)
    {
        error = "unsupported sample rate " + juce::String (header->sampleRate) + " Hz in " + path;
        return nullptr;
    }
    if (header->lengthInSamples <= 0)
    {
        error = "no audio in " + path;
        return nullptr;
    }

    // The reader would quietly fill a truncated file up with silence; mapping shows how much is there.
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (wav.createMemoryMappedReader (file));
    // Lengths count samples per channel: if the header announces 48000 and the file holds 30000,
    // the mapped section is shorter and the file is refused.
    if (mapped == nullptr || ! mapped->mapEntireFile()
        || mapped->getMappedSection().getLength() < header->lengthInSamples)
    {
        error = "damaged WAV file, its audio data is cut short: " + path;
        return nullptr;
    }

    return std::unique_ptr<WavInput> (new WavInput (std::move (mapped)));
}

WavInput::WavInput (std::unique_ptr<juce::MemoryMappedAudioFormatReader> r) : reader (std::move (r)) {}

void WavInput::read (juce::AudioBuffer<float>& block, juce::int64 position) const
{
    // The block's own size sets how much is read; any part past the end of the file becomes
    // silence.
    reader->read (&block, 0, block.getNumSamples(), position, true, true);
}
