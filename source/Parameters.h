#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Stable identifiers (hosts, saved projects and the editor use these) and the names hosts show.
const juce::String inputID { "input" };
const juce::String driveID { "drive" };
const juce::String textureID { "texture" };
const juce::String colorID { "color" };
const juce::String oversampleID { "oversample" };
const juce::String mixID { "mix" };
const juce::String outputID { "output" };

const juce::String inputName { "Input" };
const juce::String driveName { "Drive" };
const juce::String textureName { "Texture" };
const juce::String colorName { "Color" };
const juce::String oversampleName { "Oversample" };
const juce::String mixName { "Mix" };
const juce::String outputName { "Output" };

// Display texts of the parameters, in both directions.
namespace ParameterText
{
    // Two decimals, but "0" for anything that would show as 0.00 or -0.00.
    juce::String fromNumber (float value);
    float toNumber (const juce::String& text);

    // The choice's entry, or an empty text outside the list.
    juce::String fromChoice (float value, const juce::StringArray& choices);
    // The index of the exactly matching entry, or -1, which the parameter's range turns into 0.
    float toChoice (const juce::String& text, const juce::StringArray& choices);
}

// A value a host sends in a parameter's own units (a CLAP event, an LV2 port): the normalised value
// the parameter takes, clamped to its range, a stepped one cut to its step as CLAP reads it; none
// for a value that is no number.
std::optional<float> normalisedHostValue (const juce::RangedAudioParameter&, double plainValue) noexcept;

// A choice kept as a float parameter, so that its values, texts and saved states stay those of a
// float, which tells hosts its steps: they then show a switch and automate it step by step instead
// of sliding through the choices in between.
class SteppedParameter : public juce::AudioParameterFloat
{
public:
    using AudioParameterFloat::AudioParameterFloat;

    bool isDiscrete() const override { return true; }
    int getNumSteps() const override { return RangedAudioParameter::getNumSteps(); }
};
