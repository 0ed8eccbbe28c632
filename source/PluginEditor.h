#pragma once

#include "KnobAttachment.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The fixed 800x400 window: the background picture carries the whole design, and seven rotary
// knobs, bound to the parameters, draw only their white thumbs over its discs. The knobs follow
// the parameters on the editor's own timer. It is drawn at the host's scale, or at the desktop's
// where the host gives none, its logical size staying 800x400.
class HalderAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer
{
public:
    HalderAudioProcessorEditor (HalderAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~HalderAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
   #if JUCE_WINDOWS
    void parentHierarchyChanged() override;
   #endif

    // The scale a host gives (none: the desktop's). One it cannot be drawn at keeps the scale
    // in use, so that no host can ask for a window too large to paint or too small to see.
    void setHostScale (std::optional<float>) override;

private:
    void initializeControls();
    void timerCallback() override;

    // Sliders before attachments: the attachments must be destroyed first.
    juce::Slider inputSlider, driveSlider, textureSlider, colorSlider, oversampleSlider, mixSlider, outputSlider;
    std::array<std::unique_ptr<KnobAttachment>, 7> attachments;
    juce::AudioProcessorValueTreeState& valueTreeState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalderAudioProcessorEditor)
};
