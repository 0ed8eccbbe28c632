#pragma once

#include <clap/entry.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A CLAP plug-in loaded from its module through CLAP's interface alone (JUCE 8 hosts no CLAP), as
// the tools use any hosted plug-in: parameters, latency, state and stereo audio, on the message
// thread. The first plug-in of the module's factory is the one loaded.
class ClapInstance : public juce::AudioPluginInstance
{
public:
    // Returns nullptr and fills `error` when the module cannot be loaded.
    static std::unique_ptr<ClapInstance> load (const juce::File& module, juce::String& error);
    ~ClapInstance() override;

    const juce::String getName() const override;
    void fillInPluginDescription (juce::PluginDescription&) const override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioPluginInstance::processBlock;

    // The parameter flagged as the bypass, kept apart from the others as JUCE's VST3 hosting keeps it.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int size) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

private:
    class Parameter;
    struct Module;

    explicit ClapInstance (std::unique_ptr<Module>);
    void deactivate();
    // The values set since they last reached the plug-in, as events at the start of a block.
    const clap_input_events_t& pendingChanges();

    std::unique_ptr<Module> module;
    clap_host_t host;
    const clap_plugin_t* plugin;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_state_t* state = nullptr;
    std::vector<Parameter*> parameters; // the bypass among them
    std::unique_ptr<Parameter> bypass;
    std::vector<clap_event_param_value_t> changes;
    clap_input_events_t changeList {};
    bool active = false;
};
