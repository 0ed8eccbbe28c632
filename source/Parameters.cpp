/*
 * Converts parameter values to display text and back, and turns a host's plain number into the
 * normalised value a parameter takes.
 */
#include "Parameters.h"

#include <cmath>

namespace ParameterText
{
    juce::String fromNumber (float value)
    {
        // The cast truncates, so 0.007 reads "0" too, though two decimals would round it to 0.01.
        if (static_cast<int> (value * 100.0f) == 0)
            return "0";

        return juce::String (static_cast<double> (value), 2);
    }

    float toNumber (const juce::String& text)
    {
        if (text == "0")
            return 0.0f;

        return text.getFloatValue();
    }

    juce::String fromChoice (float value, const juce::StringArray& choices)
    {
        const auto index = static_cast<int> (value);
        return juce::isPositiveAndBelow (index, choices.size()) ? choices[index] : juce::String();
    }

    float toChoice (const juce::String& text, const juce::StringArray& choices)
    {
        return static_cast<float> (choices.indexOf (text, false));
    }
}

std::optional<float> normalisedHostValue (const juce::RangedAudioParameter& parameter, double plainValue) noexcept
{
    // NaN would slip through the clamp's comparisons, so it stops here, as do the infinities.
    if (! std::isfinite (plainValue))
        return std::nullopt;
    const auto& range = parameter.getNormalisableRange();
    const auto clamped = juce::jlimit ((double) range.start, (double) range.end, plainValue);
    // In a stepped range of 0 to 3, 2.9 gives 2, not 3.
    return parameter.convertTo0to1 ((float) (parameter.isDiscrete() ? std::trunc (clamped) : clamped));
}
