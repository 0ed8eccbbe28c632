#pragma once

#include <clap/events.h>
#include <clap/ext/params.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The processor's parameters and the bypass the wrapper adds, as CLAP shows them: plain values in
// each parameter's own units, under the numeric IDs the VST3 gives them, so that a host maps
// automation and controllers of one format onto the other.
class ClapParameters
{
public:
    explicit ClapParameters (juce::AudioProcessor&);

    // The ID the VST3 wrapper gives the bypass it adds ('byps').
    static constexpr clap_id bypassId = 0x62797073;

    uint32_t count() const noexcept { return (uint32_t) entries.size(); }
    bool getInfo (uint32_t index, clap_param_info_t&) const;
    bool getValue (clap_id, double&) const;
    bool valueToText (clap_id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id, const char* display, double&) const;

    // A host's value event, any other event ignored; a value that is no number changes nothing.
    void apply (const clap_event_header_t&) noexcept;

    bool isBypassed() const noexcept { return bypass.get(); }
    void setBypassed (bool) noexcept;

private:
    struct Entry
    {
        clap_id id;
        juce::RangedAudioParameter* parameter;
    };

    const Entry* find (clap_id) const noexcept;

    // Like the VST3's, a parameter of the wrapper's own that the processor does not know of.
    juce::AudioParameterBool bypass { juce::ParameterID { "bypass", 1 }, "Bypass", false };
    std::vector<Entry> entries;
};
