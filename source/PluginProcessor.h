#pragma once

#include "KelvoMasteringTapeSaturator.h"
#include "LatencyDelay.h"
#include "WrappedProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class HalderAudioProcessor : public juce::AudioProcessor,
                             public WrappedProcessor,
                             private juce::AudioProcessorValueTreeState::Listener,
                             private juce::Timer
{
public:
    HalderAudioProcessor();
    ~HalderAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool restoreState (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Copies the seven current parameter values into the engine. Every block starts with it, so
    // a value a host stored on the audio thread without telling any listener is heard at once.
    void updateParameters() noexcept;

    void keepOversamplingUntilPrepared (bool shouldKeep) noexcept override { keepOversampling = shouldKeep; }
    int latencyOfLastBlock() const noexcept override { return lastBlockLatency.load (std::memory_order_relaxed); }

    juce::AudioProcessorValueTreeState apvts;
    KelvoMastering<float> mastering;

    // The latency of each "oversample" choice for the current preparation, 0 for "OFF".
    int getLatencyForChoice (int choice) const noexcept;

private:
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    void process (juce::AudioBuffer<float>&, bool bypassed) noexcept;
    void processChunk (juce::dsp::AudioBlock<float>& block, int stages, int latency, bool bypassed) noexcept;
    HalfBandOversampler* oversamplerForStages (int stages) const noexcept;
    int currentChoice() const noexcept;
    int chosenOversampling() const noexcept;
    float valueOf (size_t parameter) const noexcept;
    void build (double sampleRate, int samplesPerBlock, int numChannels);
    void publishLatency();

    // In the order of the engine's settings: input, drive, texture, colour, oversample, mix, output.
    std::array<juce::AudioParameterFloat*, 7> engineParameters {};
    const std::array<int, 5> oversampleStages { 0, 1, 2, 3, 4 };
    std::unique_ptr<HalfBandOversampler> oversampler2x, oversampler4x, oversampler8x, oversampler16x;

    // What prepareToPlay set up, read by the audio thread to stay inside it.
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    int preparedChannels = 0;
    std::array<std::atomic<int>, 5> choiceLatency {};
    std::atomic<int> reportedLatency { 0 };
    std::atomic<bool> publishingLatency { false };
    std::atomic<bool> keepOversampling { false };
    std::atomic<int> preparedChoice { 0 };
    std::atomic<int> lastBlockLatency { 0 };
    LatencyDelay bypassDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalderAudioProcessor)
};
