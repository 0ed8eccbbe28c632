#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "../../MessagePump.h" // lets the plug-in's asynchronous notifications (latency changes) arrive

// The built bundle, loaded through JUCE's VST3 hosting as a DAW loads it.
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KELVO_VST3_BUNDLE);
    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in type in " << KELVO_VST3_BUNDLE << ", found " << types.size();
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}
