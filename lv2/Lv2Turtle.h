#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The bundle's description, written at build time from the processor's own parameter table, so that
// nothing of it is written twice by hand: the manifest (the plug-in, its window, the state key and
// the "Default" preset), the plug-in's ports and the window's features.
namespace lv2turtle
{
    // The port symbol of a parameter: its ID, every character a symbol cannot hold replaced by '_'.
    juce::String symbolOf (const juce::RangedAudioParameter&);

    juce::String manifest (juce::AudioProcessor&, const juce::String& binary);
    juce::String plugin (juce::AudioProcessor&);
    juce::String ui();

    // Writes the three files into the bundle's folder; false where one could not be written.
    bool writeBundle (juce::AudioProcessor&, const juce::File& bundle, const juce::String& binary);
}
