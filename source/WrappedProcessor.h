#pragma once

// What our own format wrappers (clap/, lv2/) ask of the processor beyond juce::AudioProcessor,
// where their formats' rules need more than JUCE's interface offers. They know the plug-in through
// these two alone, the parameters and the editor.
class WrappedProcessor
{
public:
    virtual ~WrappedProcessor() = default;

    // As setStateInformation, telling whether the data was a state of this plug-in's (and restored),
    // so that a format can tell its host when a state is refused.
    virtual bool restoreState (const void* data, int sizeInBytes) = 0;

    // For a format whose latency may change only across a re-preparation (CLAP): the oversampling
    // chosen at preparation then stays until the next one, and the latency with it.
    virtual void keepOversamplingUntilPrepared (bool shouldKeep) noexcept = 0;

    // The latency of the audio the last block wrote, for a format that reports it with every block
    // (LV2's latency port): read on the audio thread after the block, with no message thread involved.
    virtual int latencyOfLastBlock() const noexcept = 0;
};
