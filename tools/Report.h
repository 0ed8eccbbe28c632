#pragma once

#include "Measurements.h"

#include <juce_core/juce_core.h>

#include <functional>

// The measurement report: PNG plots, a Markdown summary and the numbers as JSON, written into one
// folder. Every file appears complete or not at all.
class Report
{
public:
    Report (const juce::File& bundle, bool quick);

    // Measures and writes; `written` is told of each file as it appears. Throws std::runtime_error
    // when the plug-in cannot be measured or a file cannot be written.
    void write (const juce::File& folder, const std::function<void (const juce::File&)>& written) const;

    using Content = std::function<bool (juce::OutputStream&)>;

private:
    // What the sections add to: the summary's Markdown, the JSON numbers, and files to save.
    struct Output
    {
        juce::String md;
        juce::DynamicObject::Ptr json;
        std::function<void (const juce::String& name, const Content&)> save;
    };

    void writeLatency (Output&) const;
    void writeVoicings (Output&) const;
    void writeTransferCurves (Output&) const;
    void writeHarmonics (Output&) const;
    void writeAliasing (Output&) const;

    juce::File bundle;
    bool quick;
    Measurements measurements;
};
