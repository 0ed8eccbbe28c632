#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>

// JUCE's LV2 hosting loads every bundle in the user's ~/.lv2 before the one asked for, and lilv
// keeps the first bundle it finds for a URI: an installed copy would be loaded instead. A tool
// makes one of these first thing in main(), before any thread starts (the environment is not safe
// to change later): the process gets an empty home folder of its own, removed when this goes.
class PluginFreeHome
{
public:
    PluginFreeHome();
    ~PluginFreeHome();
    PluginFreeHome (const PluginFreeHome&) = delete;
    PluginFreeHome& operator= (const PluginFreeHome&) = delete;

private:
    std::string folder;
};

// One instance of a VST3 or LV2 plug-in, loaded from its bundle through JUCE's hosting as a DAW loads it,
// or of a CLAP plug-in through ClapInstance, for offline rendering: set parameters, prepare, then
// render with the latency compensated.
// Everything here runs on the message thread.
class HostedPlugin
{
public:
    // Returns nullptr and fills `error` when the bundle cannot be loaded.
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, juce::String& error);

    ~HostedPlugin();

    // Sets a parameter, named by its identifier or display name, from a value text: a number in
    // the parameter's range (a unit may follow), or one of its texts or that text's index.
    // Returns an error text, empty on success. Call before prepare().
    juce::String setParameter (const juce::String& name, const juce::String& value);

    juce::String getParameterText (const juce::String& name) const;

    // Mono or stereo at the given rate; fills `error` and returns false when the plug-in refuses.
    bool prepare (double sampleRate, int numChannels, juce::String& error);

    int getLatencySamples() const;

    juce::AudioPluginInstance& getInstance() { return *instance; }
    const juce::AudioPluginInstance& getInstance() const { return *instance; }
    juce::String getFormatName() const { return format != nullptr ? format->getName() : juce::String ("CLAP"); }

    // Streams numSamples samples through the plug-in. `read` fills a block with the input from the
    // given position (the block's sample count is how many to fill); `write` receives the output,
    // whose sample n lines up with input sample n: the first latency samples that the plug-in puts
    // out are dropped and its tail is flushed with silence. `progress` gets the fraction done.
    // Stops and returns false when `write` does.
    using Reader = std::function<void (juce::AudioBuffer<float>& block, juce::int64 position)>;
    using Writer = std::function<bool (const juce::AudioBuffer<float>& block)>;
    bool render (juce::int64 numSamples, const Reader& read, const Writer& write,
                 const std::function<void (double)>& progress = {});

    // The whole buffer at once, same shape as the input.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input);

    static constexpr int blockSize = 512;

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginFormat>, std::unique_ptr<juce::AudioPluginInstance>);
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    std::unique_ptr<juce::AudioPluginFormat> format; // outlives the instance it made; none for a CLAP
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate = 0.0;
    int numChannels = 0;
};
