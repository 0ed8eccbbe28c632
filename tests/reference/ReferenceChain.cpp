#include "ReferenceChain.h"

ReferenceChain::ReferenceChain (const Settings& settings, double sampleRate, int numChannels, int maximumBlockSize)
{
    if (settings.oversampleStages > 0)
    {
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) numChannels, (size_t) settings.oversampleStages,
            juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampler->initProcessing ((size_t) maximumBlockSize);
        oversampler->setUsingIntegerLatency (true);
    }

    chain.prepare ({ sampleRate, (juce::uint32) (maximumBlockSize << settings.oversampleStages), (juce::uint32) numChannels });
    chain.inputDb = settings.inputDb;
    chain.driveDb = settings.driveDb;
    chain.texturePercent = settings.texturePercent;
    chain.colorMode = (float) settings.colour;
    chain.mixPercent = settings.mixPercent;
    chain.outputDb = settings.outputDb;
}

void ReferenceChain::process (juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    if (oversampler == nullptr)
    {
        chain.process (juce::dsp::ProcessContextReplacing<float> (block));
        return;
    }

    auto upsampled = oversampler->processSamplesUp (block);
    chain.process (juce::dsp::ProcessContextReplacing<float> (upsampled));
    oversampler->processSamplesDown (block);
}

int ReferenceChain::getLatencySamples() const
{
    return oversampler != nullptr ? (int) oversampler->getLatencyInSamples() : 0;
}
