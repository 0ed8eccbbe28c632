#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The fixed 800x400 window: the background picture carries the whole design, and seven rotary
// knobs, bound to the parameters, draw only their white thumbs over its discs.
class HalderAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    HalderAudioProcessorEditor (HalderAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~HalderAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void initializeControls();

    // Sliders before attachments: the attachments must be destroyed first.
    juce::Slider inputSlider, driveSlider, textureSlider, colorSlider, oversampleSlider, mixSlider, outputSlider;
    std::unique_ptr<SliderAttachment> inputAttachment, driveAttachment, textureAttachment, colorAttachment,
        oversampleAttachment, mixAttachment, outputAttachment;
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalderAudioProcessorEditor)
};
