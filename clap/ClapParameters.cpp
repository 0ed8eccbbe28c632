/*
 * Presents the processor's parameters to a CLAP host, plus a bypass that stands after them. Host
 * events come in through apply(), and the editor's changes go out through writeEditorChanges().
 * `ids` runs parallel to the parameters in `host`, so one index serves both, while find() leads
 * from a CLAP id back to the parameter. Values cross this boundary in the parameter's own range,
 * whereas JUCE stores them from 0 to 1.
 */
#include "ClapParameters.h"

#include "Parameters.h"

#include <cmath>

ClapParameters::ClapParameters (juce::AudioProcessor& processor, std::function<void()> editorChanged)
    : host (processor, std::move (editorChanged))
{
    for (size_t i = 0; i < host.size(); ++i)
        ids.push_back (juce::VST3ClientExtensions::convertJuceParameterId (host[i].getParameterID()));
    // The host hears of the editor's changes at every flush or block, window open or not.
    host.startTelling (false);
}

void ClapParameters::writeEditorChanges (const clap_output_events_t* out) noexcept
{
    if (out == nullptr)
        return;
    host.forEachChange ([&] (const HostParameters::Change& change)
    {
        const auto id = ids[change.index];
        if (change.kind == HostParameters::Change::Kind::value)
        {
            clap_event_param_value_t e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            // In CLAP -1 is the wildcard for note, port, channel and key, so the value applies to
            // the parameter as a whole and not to one voice.
            e.param_id = id;
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = change.value;
            out->try_push (out, &e.header);
        }
        else
        {
            const uint16_t type = change.kind == HostParameters::Change::Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                                           : CLAP_EVENT_PARAM_GESTURE_END;
            const clap_event_param_gesture_t e { { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, id };
            out->try_push (out, &e.header);
        }
    });
}

// The index is empty for the bypass, which is not part of `host`, and the parameter is null for an
// unknown id; callers test for both.
ClapParameters::Found ClapParameters::find (clap_id id) const noexcept
{
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return { &host[i], i };
    if (id == bypassId)
        return { &bypass, std::nullopt };
    return {};
}

juce::RangedAudioParameter& ClapParameters::atIndex (uint32_t index) const noexcept
{
    // Any index past the ids yields the bypass, so getInfo() checks against count() first.
    return index < ids.size() ? host[index] : bypass;
}

bool ClapParameters::getInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= count())
        return false;

    const auto& parameter = atIndex (index);
    info = {};
    info.id = index < ids.size() ? ids[index] : bypassId;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (parameter.isDiscrete())
        info.flags |= CLAP_PARAM_IS_STEPPED;
    if (&parameter == &bypass)
        info.flags |= CLAP_PARAM_IS_BYPASS;
    parameter.getName (CLAP_NAME_SIZE - 1).copyToUTF8 (info.name, CLAP_NAME_SIZE);
    const auto& range = parameter.getNormalisableRange();
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = parameter.convertFrom0to1 (parameter.getDefaultValue());
    return true;
}

bool ClapParameters::getValue (clap_id id, double& value) const
{
    const auto found = find (id);
    if (found.parameter == nullptr)
        return false;
    // getValue() is normalised, and the host expects the range that getInfo() reported.
    value = found.parameter->convertFrom0to1 (found.parameter->getValue());
    return true;
}

bool ClapParameters::valueToText (clap_id id, double value, char* display, uint32_t size) const
{
    const auto* parameter = find (id).parameter;
    if (parameter == nullptr || display == nullptr || size == 0 || ! std::isfinite (value))
        return false;
    // `size` includes the terminating null, so the text may have one character less.
    parameter->getText (parameter->convertTo0to1 ((float) value), (int) size - 1).copyToUTF8 (display, size);
    return true;
}

bool ClapParameters::textToValue (clap_id id, const char* display, double& value) const
{
    const auto* parameter = find (id).parameter;
    if (parameter == nullptr || display == nullptr)
        return false;
    // A text such as "nan" reads as no number, which no clamping catches.
    value = parameter->convertFrom0to1 (parameter->getValueForText (juce::String::fromUTF8 (display)));
    return std::isfinite (value);
}

void ClapParameters::apply (const clap_event_header_t& header) noexcept
{
    // The size is checked before the cast, so that no field is read beyond the end of a shorter
    // event. The cast itself works because the header is the event's first member.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE
        || header.size < sizeof (clap_event_param_value_t))
        return;

    const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
    const auto found = find (event.param_id);
    // The bypass has no index and is set directly, and only if its value can be normalised.
    if (found.index)
        host.setFromHost (*found.index, event.value);
    else if (found.parameter != nullptr)
        if (const auto normalised = normalisedHostValue (*found.parameter, event.value))
            found.parameter->setValue (*normalised);
}

void ClapParameters::setBypassed (bool shouldBeBypassed) noexcept
{
    // setValue() is public in the base class and, unlike setValueNotifyingHost(), does not report
    // the change back to the host.
    static_cast<juce::AudioProcessorParameter&> (bypass).setValue (shouldBeBypassed ? 1.0f : 0.0f);
}
