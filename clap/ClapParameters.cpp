#include "ClapParameters.h"

#include <cmath>

namespace
{
    // Set while the host's values are being applied, so that the listener does not echo them back.
    thread_local bool applyingHostValue = false;
}

ClapParameters::FromHost::FromHost() noexcept : previous (applyingHostValue)
{
    applyingHostValue = true;
}

ClapParameters::FromHost::~FromHost()
{
    applyingHostValue = previous;
}

ClapParameters::ClapParameters (juce::AudioProcessor& p, std::function<void()> changed)
    : processor (p), editorChanges (new EditorChange[p.getParameters().size()]), editorChanged (std::move (changed))
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            entries.push_back ({ juce::VST3ClientExtensions::convertJuceParameterId (ranged->getParameterID()), ranged });
            ranged->addListener (this);
        }
    entries.push_back ({ bypassId, &bypass });
}

ClapParameters::~ClapParameters()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void ClapParameters::parameterValueChanged (int index, float)
{
    noteEditorChange (index, &EditorChange::changed);
}

void ClapParameters::parameterGestureChanged (int index, bool starting)
{
    noteEditorChange (index, starting ? &EditorChange::began : &EditorChange::ended);
}

// What changes on the main thread and is not the host's doing is the editor's.
void ClapParameters::noteEditorChange (int index, std::atomic<bool> EditorChange::*what)
{
    if (applyingHostValue || ! juce::MessageManager::existsAndIsCurrentThread()
        || ! juce::isPositiveAndBelow (index, (int) entries.size() - 1))
        return;
    editorChanges[(size_t) index].*what = true;
    editorChanged();
}

void ClapParameters::writeEditorChanges (const clap_output_events_t* out) noexcept
{
    if (out == nullptr)
        return;
    for (size_t i = 0; i + 1 < entries.size(); ++i)
    {
        auto& change = editorChanges[i];
        const auto id = entries[i].id;
        if (change.began.exchange (false))
        {
            const clap_event_param_gesture_t e { { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0 }, id };
            out->try_push (out, &e.header);
        }
        if (change.changed.exchange (false))
        {
            double value = 0.0;
            getValue (id, value);
            clap_event_param_value_t e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = id;
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = value;
            out->try_push (out, &e.header);
        }
        if (change.ended.exchange (false))
        {
            const clap_event_param_gesture_t e { { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_END, 0 }, id };
            out->try_push (out, &e.header);
        }
    }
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
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE
        || header.size < sizeof (clap_event_param_value_t))
        return;

    const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
    const auto* entry = find (event.param_id);
    if (entry == nullptr || ! std::isfinite (event.value))
        return;

    // CLAP reads a stepped value by cutting off its fraction.
    auto* parameter = entry->parameter;
    const auto plain = parameter->isDiscrete() ? std::trunc (event.value) : event.value;
    const auto normalised = parameter->convertTo0to1 ((float) juce::jlimit<double> (-3.0e38, 3.0e38, plain));
    if (! juce::approximatelyEqual (parameter->getValue(), normalised))
    {
        const FromHost fromHost;
        parameter->setValueNotifyingHost (normalised);
    }
}

void ClapParameters::setBypassed (bool shouldBeBypassed) noexcept
{
    const FromHost fromHost;
    bypass.setValueNotifyingHost (shouldBeBypassed ? 1.0f : 0.0f);
}
