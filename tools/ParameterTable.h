#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// A plug-in's parameters as a host sees them through its bundle: the one table that scripts and
// the tests read instead of restating ranges.
namespace ParameterTable
{
    struct Entry
    {
        int index = 0;                 // as the host indexes it
        juce::String id, name, unit;   // id: the plug-in's identifier where the host can tell it
        double minimum = 0.0, maximum = 0.0, defaultValue = 0.0; // plain values; a choice's index
        int steps = 0;                 // distinct values, 0 when continuous
        juce::StringArray texts;       // a choice's texts, empty for numbers
    };

    // One parameter as the host sees it.
    Entry describe (const juce::AudioProcessorParameter& p);

    // Every parameter of the instance but the host's own bypass.
    std::vector<Entry> describe (const juce::AudioPluginInstance& instance);

    juce::String toJson (const std::vector<Entry>& entries, const juce::String& plugin, const juce::String& format);
    juce::String toText (const std::vector<Entry>& entries);

    // A number, optionally followed by a unit ("6", "-3.5 dB", "50%"); nothing else may follow.
    std::optional<double> parseNumber (const juce::String& text);

    // The texts of a parameter whose values are not numbers, in order, found by walking its range.
    juce::StringArray choiceTexts (const juce::AudioProcessorParameter& p);

    juce::String formatNumber (double value);
}
