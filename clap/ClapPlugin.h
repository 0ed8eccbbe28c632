#pragma once

#include "ClapEditor.h"
#include "ClapMessageLoop.h"
#include "ClapParameters.h"
#include "WrappedProcessor.h"

#include <clap/plugin.h>
#include <clap/stream.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// One instance of the plug-in as a CLAP host sees it: the processor the VST3 and LV2 wrap, its
// audio ports, parameters, latency, state and editor.
class ClapPlugin
{
public:
    ClapPlugin (const clap_host_t*, const clap_plugin_descriptor_t*);

    const clap_plugin_t* get() const noexcept { return &plugin; }

private:
    static ClapPlugin& of (const clap_plugin_t*);
    static const void* getExtension (const clap_plugin_t*, const char* id);

    bool init();
    bool activate (double sampleRate, uint32_t maximumFrames);
    void deactivate();
    clap_process_status process (const clap_process_t&) noexcept;
    void render (float* const* channels, uint32_t start, uint32_t end) noexcept;
    void flush (const clap_input_events_t*, const clap_output_events_t*) noexcept;
    void requestRestartIfLatencyMoves() noexcept;
    void requestFlush();
    bool saveState (const clap_ostream_t&);
    bool loadState (const clap_istream_t&);

    // The processor's messages and timers need JUCE set up first and torn down last.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const clap_host_t* const host;
    const std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
    WrappedProcessor& wrapped;
    ClapParameters parameters { *processor, [this] { requestFlush(); } };
    juce::RangedAudioParameter* const oversample;
    juce::MidiBuffer noMidi;
    std::unique_ptr<ClapMessageLoop> messageLoop;
    ClapEditor editor { *processor, host };
    clap_plugin_t plugin;

    std::atomic<bool> active { false };
    // The oversampling choice the processor runs at and the latency was reported for, and whether
    // the host was asked to restart since: a new choice takes effect at the next activation, the
    // one time CLAP lets the latency change.
    std::atomic<float> activeOversample { 0.0f };
    std::atomic<bool> restartRequested { false };
    uint32_t latency = 0;
};
