/*
 * Keeps recent audio in a ring buffer and copies it out again a chosen number of samples late.
 * prepare() sizes the ring, write() appends a block, and read() fetches a block that ends `delay`
 * samples before the newest one, so the current block must be written first and a delay of 0
 * returns it.
 */
#include "LatencyDelay.h"

void LatencyDelay::prepare (int numChannels, int maximumDelayToUse, int maximumBlockSize)
{
    maximumDelay = maximumDelayToUse;
    // The longest read, a full block at the maximum delay, spans maximumDelay + maximumBlockSize
    // samples.
    history.setSize (numChannels, maximumDelay + maximumBlockSize + 1);
    reset();
}

void LatencyDelay::reset() noexcept
{
    history.clear();
    writePosition = 0;
}

void LatencyDelay::write (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto size = history.getNumSamples();
    const auto numSamples = (int) block.getNumSamples();
    if (size == 0 || numSamples > size)
        return;

    const auto numChannels = juce::jmin ((int) block.getNumChannels(), history.getNumChannels());
    const auto firstPart = juce::jmin (numSamples, size - writePosition);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* source = block.getChannelPointer ((size_t) ch);
        history.copyFrom (ch, writePosition, source, firstPart);
        history.copyFrom (ch, 0, source + firstPart, numSamples - firstPart);
    }
    writePosition = (writePosition + numSamples) % size;
}

void LatencyDelay::read (juce::dsp::AudioBlock<float>& block, int delay) const noexcept
{
    const auto size = history.getNumSamples();
    const auto numSamples = (int) block.getNumSamples();
    if (size == 0 || numSamples + delay > size)
        return;

    delay = juce::jlimit (0, maximumDelay, delay);
    // In C++ % keeps the sign, hence the second modulo. With size 573, position 100, 512 samples
    // and delay 60, -472 becomes 101: 472 samples come from there to the end and 40 from the
    // front.
    const auto start = ((writePosition - numSamples - delay) % size + size) % size;
    const auto firstPart = juce::jmin (numSamples, size - start);
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), history.getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* target = block.getChannelPointer ((size_t) ch);
        const auto* source = history.getReadPointer (ch);
        std::copy (source + start, source + start + firstPart, target);
        std::copy (source, source + numSamples - firstPart, target + firstPart);
    }
}
