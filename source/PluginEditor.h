#pragma once

#include "KnobAttachment.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The fixed 800x400 window: the background picture carries the whole design, and seven rotary
// knobs, bound to the parameters, draw only their white thumbs over its discs. The knobs follow
// the parameters on the editor's own timer.
class HalderAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer
{
public:
    HalderAudioProcessorEditor (HalderAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~HalderAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void initializeControls();
    void timerCallback() override;

    // Sliders before attachments: the attachments must be destroyed first.
    juce::Slider inputSlider, driveSlider, textureSlider, colorSlider, oversampleSlider, mixSlider, outputSlider;
    std::array<std::unique_ptr<KnobAttachment>, 7> attachments;
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalderAudioProcessorEditor)
};
