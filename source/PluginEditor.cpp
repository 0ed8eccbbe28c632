#include "PluginEditor.h"

#include "BinaryData.h"
#include "EditorScale.h"
#if JUCE_WINDOWS
 #include "WindowsRenderer.h"
#endif
#include "Parameters.h"

namespace
{
    // Often enough for a knob to turn smoothly under automation.
    constexpr int followRateHz = 30;
}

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
    // The value boxes in the typeface the plug-in carries, not whatever the system offers (or
    // lacks: a system without fonts JUCE knows would leave them empty).
    defaultLook.setDefaultSansSerifTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::DejaVuSans_ttf,
                                                                                      BinaryData::DejaVuSans_ttfSize));

    setSize (800, 400);
    setHostScale ({});
    startTimerHz (followRateHz);
}

HalderAudioProcessorEditor::~HalderAudioProcessorEditor() = default;

void HalderAudioProcessorEditor::initializeControls()
{
    struct Knob
    {
        juce::Slider& slider;
        const juce::String& parameterID;
        const char* suffix;
    };

    // The loop below runs once per attachment, so this table needs as many rows, and each ID must
    // name a parameter in the value tree, as the lookup's result is dereferenced.
    const Knob knobs[] = {
        { inputSlider, inputID, " dB" },
        { driveSlider, driveID, " dB" },
        { textureSlider, textureID, " %" },
        { colorSlider, colorID, nullptr },
        { oversampleSlider, oversampleID, nullptr },
        { mixSlider, mixID, " %" },
        { outputSlider, outputID, " dB" },
    };

    for (size_t i = 0; i < attachments.size(); ++i)
    {
        const auto& knob = knobs[i];
        knob.slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        // Passing back the current box size changes only the position; false leaves the text
        // editable.
        knob.slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false,
                                     knob.slider.getTextBoxWidth(), knob.slider.getTextBoxHeight());
        if (knob.suffix != nullptr)
            knob.slider.setTextValueSuffix (knob.suffix);
        addAndMakeVisible (knob.slider);

        // Attached last, so that the attachment's range, value and texts apply to the finished knob.
        attachments[i] = std::make_unique<KnobAttachment> (*valueTreeState.getParameter (knob.parameterID), knob.slider);
    }
}

void HalderAudioProcessorEditor::setHostScale (std::optional<float> hostScale)
{
    const auto desktopScale = [] { return editorscale::desktopScaleFrom (editorscale::readDesktopSettings()); };
    if (const auto scale = editorscale::chooseScale (hostScale, desktopScale))
        AudioProcessorEditor::setScaleFactor (*scale);
}

#if JUCE_WINDOWS
// Each window the editor lands on draws with a renderer that can show it (WindowsRenderer).
void HalderAudioProcessorEditor::parentHierarchyChanged()
{
    windowsrenderer::chooseFor (*this);
}
#endif

void HalderAudioProcessorEditor::timerCallback()
{
    for (auto& attachment : attachments)
        attachment->follow();
}

void HalderAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Repaints can reuse the decoded picture from the cache.
    const auto background = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat());
}

void HalderAudioProcessorEditor::resized()
{
    // Pixel positions for the 800 by 400 size: the oversample knob, for one, centres at 360 + 80 /
    // 2 = 400, mid-window.
    inputSlider.setBounds (79, 82, 174, 174);
    driveSlider.setBounds (548, 82, 174, 174);
    textureSlider.setBounds (121, 292, 80, 80);
    colorSlider.setBounds (241, 292, 80, 80);
    oversampleSlider.setBounds (360, 292, 80, 80);
    mixSlider.setBounds (480, 292, 80, 80);
    outputSlider.setBounds (599, 292, 80, 80);
}
