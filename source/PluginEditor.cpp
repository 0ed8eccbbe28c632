#include "PluginEditor.h"

#include "BinaryData.h"
#include "Parameters.h"

HalderAudioProcessorEditor::HalderAudioProcessorEditor (HalderAudioProcessor& owner,
                                                        juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (owner), valueTreeState (state)
{
    initializeControls();

    // Only the thumb shows; the artwork's discs stand in for the track.
    auto& defaultLook = getLookAndFeel();
    defaultLook.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    defaultLook.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentWhite);
    defaultLook.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentWhite);

    setSize (800, 400);
}

HalderAudioProcessorEditor::~HalderAudioProcessorEditor() = default;

void HalderAudioProcessorEditor::initializeControls()
{
    struct Knob
    {
        juce::Slider& slider;
        std::unique_ptr<SliderAttachment>& attachment;
        const juce::String& parameterID;
        const char* suffix;
    };

    const Knob knobs[] = {
        { inputSlider, inputAttachment, inputID, " dB" },
        { driveSlider, driveAttachment, driveID, " dB" },
        { textureSlider, textureAttachment, textureID, " %" },
        { colorSlider, colorAttachment, colorID, nullptr },
        { oversampleSlider, oversampleAttachment, oversampleID, nullptr },
        { mixSlider, mixAttachment, mixID, " %" },
        { outputSlider, outputAttachment, outputID, " dB" },
    };

    for (const auto& knob : knobs)
    {
        knob.slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false,
                                     knob.slider.getTextBoxWidth(), knob.slider.getTextBoxHeight());
        if (knob.suffix != nullptr)
            knob.slider.setTextValueSuffix (knob.suffix);
        addAndMakeVisible (knob.slider);

        // Attached last, so that the attachment's range, value and texts apply to the finished knob.
        knob.attachment = std::make_unique<SliderAttachment> (valueTreeState, knob.parameterID, knob.slider);
    }
}

void HalderAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto background = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat());
}

void HalderAudioProcessorEditor::resized()
{
    inputSlider.setBounds (79, 82, 174, 174);
    driveSlider.setBounds (548, 82, 174, 174);
    textureSlider.setBounds (121, 292, 80, 80);
    colorSlider.setBounds (241, 292, 80, 80);
    oversampleSlider.setBounds (360, 292, 80, 80);
    mixSlider.setBounds (480, 292, 80, 80);
    outputSlider.setBounds (599, 292, 80, 80);
}
