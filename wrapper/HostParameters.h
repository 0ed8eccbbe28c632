#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The one rule by which our own wrappers (CLAP, LV2) pass the processor's parameters between host
// and plug-in. A host's value is clamped to its parameter's range and ignored when it is no number,
// and only stored: no listener hears of it, so that the audio thread takes no lock and posts no
// message; the processor reads it at its next block, the editor on its timer. What the message
// thread changes (the editor's gestures, a restore the host is to hear of) is queued for the host
// in its order, each value as it was set, begin and end around a held knob, while someone is there
// to hand the queue over: nothing is queued while telling is off, so nothing old is ever replayed.
class HostParameters : private juce::AudioProcessorParameter::Listener
{
public:
    // `changed` is called on the message thread when a change was queued.
    HostParameters (juce::AudioProcessor&, std::function<void()> changed = {});
    ~HostParameters() override;

    HostParameters (const HostParameters&) = delete;
    HostParameters& operator= (const HostParameters&) = delete;

    size_t size() const noexcept { return parameters.size(); }
    juce::RangedAudioParameter& operator[] (size_t index) const noexcept { return *parameters[index]; }
    double plainValue (size_t index) const noexcept;

    // A host's value in the parameter's own units, from any thread, the audio thread included.
    void setFromHost (size_t index, double plainValue) noexcept;

    struct Change
    {
        enum class Kind : uint8_t { value, gestureBegin, gestureEnd };
        Kind kind;
        size_t index;
        double value; // in the parameter's own units, for a value
    };

    // From now on, changes are queued; what was queued before is dropped. With `tellHeldValues`,
    // the next hand-over starts with every value the plug-in holds that is not what the host last
    // gave it (a state restored while nobody was telling the host).
    void startTelling (bool tellHeldValues) noexcept;
    void stopTelling() noexcept;

    // The queued changes, in their order, each handed to `callback` (Change), then the values that
    // found the queue full, as the parameters hold them now. On one thread at a time.
    template <typename Callback>
    void forEachChange (Callback&& callback) noexcept
    {
        if (heldValuesUntold.exchange (false))
            for (size_t i = 0; i < parameters.size(); ++i)
                if (! juce::exactlyEqual (parameters[i]->getValue(), hostValues[i].load (std::memory_order_relaxed)))
                    callback (Change { Change::Kind::value, i, plainValue (i) });

        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([&] (int i) { callback (changes[(size_t) i]); });

        for (size_t i = 0; i < parameters.size(); ++i)
            if (missedValues[i].exchange (false))
                callback (Change { Change::Kind::value, i, plainValue (i) });
    }

    // Marks what the message thread does meanwhile as the host's doing (a restored state the host
    // knows of), which is not told back to it.
    class FromHost
    {
    public:
        explicit FromHost (HostParameters& p) noexcept : owner (p), previous (p.applyingHostValues)
        {
            owner.applyingHostValues = true;
        }
        ~FromHost() { owner.applyingHostValues = previous; }
        FromHost (const FromHost&) = delete;
        FromHost& operator= (const FromHost&) = delete;

    private:
        HostParameters& owner;
        bool previous;
    };

private:
    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int index, bool starting) override;
    void note (int index, Change::Kind, float normalised);

    juce::AudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    // What each parameter last took from the host (set on the audio thread), or held at the start.
    std::unique_ptr<std::atomic<float>[]> hostValues;
    std::unique_ptr<std::atomic<bool>[]> missedValues;

    // Filled on the message thread, emptied by whichever thread hands the changes over: a host that
    // has not taken this many of them has stopped listening.
    static constexpr int capacity = 512;
    std::array<Change, capacity> changes {};
    juce::AbstractFifo fifo { capacity };
    const std::function<void()> changed;
    std::atomic<bool> telling { false }, heldValuesUntold { false };
    bool applyingHostValues = false;
};
