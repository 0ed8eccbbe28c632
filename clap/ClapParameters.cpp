/*
 * Translates between the host's numeric IDs and plain values and JUCE's parameter objects with
 * their 0..1 values. Queries and host events find their parameter through one table built in the
 * constructor. In the other direction, listener callbacks on the main thread put the editor's
 * changes into a fifo, which writeEditorChanges later empties into the host's event list. The fifo
 * is what lets the two ends run on different threads without a lock.
 */
#include "ClapParameters.h"

#include "Parameters.h"

#include <cmath>

ClapParameters::ClapParameters (juce::AudioProcessor& p, std::function<void()> changed)
    : processor (p), editorChanged (std::move (changed))
{
    // noteEditorChange uses JUCE's parameter index directly as an index into entries, so the two
    // orders must agree: each processor parameter has to be a ranged one and be added in this
    // order.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            entries.push_back ({ juce::VST3ClientExtensions::convertJuceParameterId (ranged->getParameterID()), ranged });
            ranged->addListener (this);
        }
    // The bypass goes last, after the processor's own parameters, because noteEditorChange leaves
    // out the final entry.
    entries.push_back ({ bypassId, &bypass });
}

ClapParameters::~ClapParameters()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void ClapParameters::parameterValueChanged (int index, float value)
{
    noteEditorChange (index, CLAP_EVENT_PARAM_VALUE, value);
}

void ClapParameters::parameterGestureChanged (int index, bool starting)
{
    noteEditorChange (index, starting ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, 0.0f);
}

// Listeners hear only what the main thread changes: the editor's doing, unless it is the host's.
// A value event carries the value in the parameter's own units.
void ClapParameters::noteEditorChange (int index, uint16_t type, float normalised)
{
    // The last entry is the bypass, which has no index in the processor. With 5 processor
    // parameters there are 6 entries, and indices 0 to 4 pass.
    if (applyingHostValues || ! juce::MessageManager::existsAndIsCurrentThread()
        || ! juce::isPositiveAndBelow (index, (int) entries.size() - 1))
        return;
    // When the fifo is full the change is dropped, but the callback below still runs, so the host
    // is asked again to collect what is waiting.
    if (editorChangeFifo.getFreeSpace() > 0)
    {
        const auto& entry = entries[(size_t) index];
        // The slot becomes visible to the reader only when this scope ends, after the change has
        // been stored in it. One item always lands in the first of the fifo's two ranges.
        const auto scope = editorChangeFifo.write (1);
        editorChanges[(size_t) scope.startIndex1] = {
            type, entry.id, type == CLAP_EVENT_PARAM_VALUE ? (double) entry.parameter->convertFrom0to1 (normalised) : 0.0 };
    }
    editorChanged();
}

void ClapParameters::writeEditorChanges (const clap_output_events_t* out) noexcept
{
    if (out == nullptr)
        return;
    // The slots are given back when this object is destroyed, after the last event has been
    // pushed, so the writer cannot overwrite one still being read.
    const auto scope = editorChangeFifo.read (editorChangeFifo.getNumReady());
    scope.forEach ([&] (int i)
    {
        const auto& change = editorChanges[(size_t) i];
        if (change.type == CLAP_EVENT_PARAM_VALUE)
        {
            clap_event_param_value_t e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = change.id;
            // Minus one in the note, port, channel and key fields means the value applies to the
            // whole parameter, not to one voice.
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = change.value;
            out->try_push (out, &e.header);
        }
        else
        {
            const clap_event_param_gesture_t e { { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 }, change.id };
            out->try_push (out, &e.header);
        }
    });
}

const ClapParameters::Entry* ClapParameters::find (clap_id id) const noexcept
{
    for (const auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool ClapParameters::getInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= entries.size())
        return false;

    const auto& [id, parameter] = entries[index];
    info = {};
    info.id = id;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    // A bool parameter is discrete, so the bypass ends up both stepped and marked as bypass.
    if (parameter->isDiscrete())
        info.flags |= CLAP_PARAM_IS_STEPPED;
    if (parameter == &bypass)
        info.flags |= CLAP_PARAM_IS_BYPASS;
    parameter->getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info.name, CLAP_NAME_SIZE);
    const auto& range = parameter->getNormalisableRange();
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = parameter->convertFrom0to1 (parameter->getDefaultValue());
    return true;
}

bool ClapParameters::getValue (clap_id id, double& value) const
{
    const auto* entry = find (id);
    if (entry == nullptr)
        return false;
    value = entry->parameter->convertFrom0to1 (entry->parameter->getValue());
    return true;
}

bool ClapParameters::valueToText (clap_id id, double value, char* display, uint32_t size) const
{
    const auto* entry = find (id);
    if (entry == nullptr || display == nullptr || size == 0 || ! std::isfinite (value))
        return false;
    const auto* parameter = entry->parameter;
    // JUCE is asked for one character less than the buffer holds, which leaves room for the
    // terminator. The copy is limited to size bytes as well, since a character can take several in
    // UTF-8.
    parameter->getText (parameter->convertTo0to1 ((float) value), (int) size - 1).copyToUTF8 (display, size);
    return true;
}

bool ClapParameters::textToValue (clap_id id, const char* display, double& value) const
{
    const auto* entry = find (id);
    if (entry == nullptr || display == nullptr)
        return false;
    const auto* parameter = entry->parameter;
    // A text such as "nan" reads as no number, which no clamping catches.
    value = parameter->convertFrom0to1 (parameter->getValueForText (juce::String::fromUTF8 (display)));
    return std::isfinite (value);
}

void ClapParameters::apply (const clap_event_header_t& header) noexcept
{
    // The type and size are checked before the cast below, which reads fields beyond the header.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE
        || header.size < sizeof (clap_event_param_value_t))
        return;

    const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
    if (const auto* entry = find (event.param_id))
        if (const auto normalised = normalisedHostValue (*entry->parameter, event.value))
            entry->parameter->setValue (*normalised);
}

void ClapParameters::setBypassed (bool shouldBeBypassed) noexcept
{
    // AudioParameterBool makes setValue private, so the call goes through the base class.
    static_cast<juce::AudioProcessorParameter&> (bypass).setValue (shouldBeBypassed ? 1.0f : 0.0f);
}
