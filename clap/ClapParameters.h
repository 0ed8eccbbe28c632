#pragma once

#include <clap/events.h>
#include <clap/ext/params.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <vector>

// The processor's parameters and the bypass the wrapper adds, as CLAP shows them: plain values in
// each parameter's own units, under the numeric IDs the VST3 gives them, so that a host maps
// automation and controllers of one format onto the other. What the editor changes goes back to
// the host as events.
class ClapParameters : private juce::AudioProcessorParameter::Listener
{
public:
    // `editorChanged` is called on the main thread when the editor changed a value, which
    // writeEditorChanges then hands over.
    ClapParameters (juce::AudioProcessor&, std::function<void()> editorChanged);
    ~ClapParameters() override;

    // The ID the VST3 wrapper gives the bypass it adds ('byps').
    static constexpr clap_id bypassId = 0x62797073;

    uint32_t count() const noexcept { return (uint32_t) entries.size(); }
    bool getInfo (uint32_t index, clap_param_info_t&) const;
    bool getValue (clap_id, double&) const;
    bool valueToText (clap_id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id, const char* display, double&) const;

    // A host's value event, any other event ignored; a value that is no number changes nothing.
    // The parameter only stores it: no listener hears of it, so that the audio thread takes no
    // lock and posts no message; the processor reads it at its next block, the editor on its timer.
    void apply (const clap_event_header_t&) noexcept;

    // The editor's changes since the last call, in their order, as gesture and value events at the
    // block's start.
    void writeEditorChanges (const clap_output_events_t*) noexcept;

    // Marks what the main thread does meanwhile as the host's doing (a restored state), which is
    // not echoed back as the editor's.
    class FromHost
    {
    public:
        explicit FromHost (ClapParameters& p) noexcept : parameters (p), previous (p.applyingHostValues)
        {
            parameters.applyingHostValues = true;
        }
        ~FromHost() { parameters.applyingHostValues = previous; }
        FromHost (const FromHost&) = delete;
        FromHost& operator= (const FromHost&) = delete;

    private:
        ClapParameters& parameters;
        bool previous;
    };

    bool isBypassed() const noexcept { return bypass.get(); }
    void setBypassed (bool) noexcept;

private:
    struct Entry
    {
        clap_id id;
        juce::RangedAudioParameter* parameter;
    };

    // What the editor did to a parameter, not yet told to the host: a gesture's begin or end, or a
    // value in the parameter's own units.
    struct EditorChange
    {
        uint16_t type;
        clap_id id;
        double value;
    };

    const Entry* find (clap_id) const noexcept;
    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int index, bool starting) override;
    void noteEditorChange (int index, uint16_t type, float normalised);

    // Like the VST3's, a parameter of the wrapper's own that the processor does not know of.
    juce::AudioParameterBool bypass { juce::ParameterID { "bypass", 1 }, "Bypass", false };
    std::vector<Entry> entries;
    juce::AudioProcessor& processor;
    // Filled on the main thread, emptied by whichever thread flushes: a host that has not flushed
    // for this many of the editor's changes has stopped listening.
    static constexpr int editorChangeCapacity = 512;
    std::array<EditorChange, editorChangeCapacity> editorChanges {};
    juce::AbstractFifo editorChangeFifo { editorChangeCapacity };
    const std::function<void()> editorChanged;
    bool applyingHostValues = false;
};
