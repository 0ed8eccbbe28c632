#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Ties a knob to a parameter. What the knob does reaches the parameter at once, as the host's
// gestures; the parameter's value reaches the knob only when the editor's timer calls follow().
// The knob thus never listens to the parameter, so a host setting it on its audio thread never
// posts a message, takes the message queue's lock or allocates because the window is open.
class KnobAttachment : private juce::Slider::Listener
{
public:
    KnobAttachment (juce::RangedAudioParameter&, juce::Slider&);
    ~KnobAttachment() override;

    KnobAttachment (const KnobAttachment&) = delete;
    KnobAttachment& operator= (const KnobAttachment&) = delete;

    // Shows the parameter's value, if it moved since the knob last showed or set it.
    void follow();

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    float shown = -1.0f;   // the normalised value the knob shows
    bool following = false;
};
