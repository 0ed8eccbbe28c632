#pragma once

#include "HostParameters.h"

#include <clap/events.h>
#include <clap/ext/params.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

// The processor's parameters and the bypass the wrapper adds, as CLAP shows them: plain values in
// each parameter's own units, under the numeric IDs the VST3 gives them, so that a host maps
// automation and controllers of one format onto the other. Host values and the editor's changes
// follow the rule all our wrappers share (HostParameters); the editor's go back to the host as
// events.
class ClapParameters
{
public:
    // `editorChanged` is called on the main thread when the editor changed a value, which
    // writeEditorChanges then hands over.
    ClapParameters (juce::AudioProcessor&, std::function<void()> editorChanged);

    // The ID the VST3 wrapper gives the bypass it adds ('byps').
    static constexpr clap_id bypassId = 0x62797073;

    uint32_t count() const noexcept { return (uint32_t) ids.size() + 1; }
    bool getInfo (uint32_t index, clap_param_info_t&) const;
    bool getValue (clap_id, double&) const;
    bool valueToText (clap_id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id, const char* display, double&) const;

    // A host's value event, any other event ignored.
    void apply (const clap_event_header_t&) noexcept;

    // The editor's changes since the last call, in their order, as gesture and value events at the
    // block's start.
    void writeEditorChanges (const clap_output_events_t*) noexcept;

    // The processor's own, for marking what the main thread does as the host's doing (a restored
    // state), which is not echoed back as the editor's (HostParameters::FromHost).
    HostParameters& processorParameters() noexcept { return host; }

    bool isBypassed() const noexcept { return bypass.get(); }
    void setBypassed (bool) noexcept;

private:
    // The parameter of an ID, and its index among the processor's (none for the bypass).
    struct Found
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::optional<size_t> index;
    };
    Found find (clap_id) const noexcept;
    juce::RangedAudioParameter& atIndex (uint32_t index) const noexcept;

    HostParameters host;
    // Like the VST3's, a parameter of the wrapper's own that the processor does not know of; what
    // the host reads of it is found as any parameter is.
    mutable juce::AudioParameterBool bypass { juce::ParameterID { "bypass", 1 }, "Bypass", false };
    std::vector<clap_id> ids; // the processor's parameters', in their order
};
