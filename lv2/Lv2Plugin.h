#pragma once

#include "HostParameters.h"
#include "WrappedProcessor.h"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// One instance of the plug-in as an LV2 host sees it: the processor the VST3 and CLAP wrap, its
// audio ports, its parameters as control ports, the latency port, the host's bypass, its state and
// options. Of the host's features it needs none: without URID map it has no state, without a
// maximum block length it takes blocks of any length in pieces.
class Lv2Plugin
{
public:
    // None where the host gives a maximum block length that no block can have.
    static std::unique_ptr<Lv2Plugin> create (double sampleRate, const LV2_Feature* const* features);

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t frames) noexcept;
    void deactivate() noexcept { active = false; }

    LV2_State_Status save (LV2_State_Store_Function, LV2_State_Handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function, LV2_State_Handle);
    uint32_t getOptions (LV2_Options_Option*) const;
    uint32_t setOptions (const LV2_Options_Option*);

    // What the plug-in's window, which reaches this instance directly, works with.
    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    HostParameters& getParameters() noexcept { return parameters; }

private:
    Lv2Plugin (double sampleRate, int maximumBlockLength, const LV2_URID_Map*);

    // The processor's messages and timers need JUCE set up first and torn down last.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const std::unique_ptr<juce::AudioProcessor> processor;
    WrappedProcessor& wrapped;
    HostParameters parameters { *processor };
    const double sampleRate;
    int maximumBlockLength;
    const LV2_URID_Map* const map;
    LV2_URID stateKey = 0, stringType = 0, maximumBlockLengthKey = 0;
    juce::MidiBuffer noMidi;
    bool active = false;

    std::array<const float*, 2> inputs {};
    std::array<float*, 2> outputs {};
    float* latency = nullptr;
    const float* freeWheeling = nullptr;
    const float* enabled = nullptr;
    std::vector<const float*> parameterPorts;
    // What each parameter's port held when run() last read it, or the parameter at the start: a
    // port unchanged since then is no change, so that a state restored before the first run() is
    // not overwritten by ports left at their defaults.
    std::vector<float> lastPortValues;
};
