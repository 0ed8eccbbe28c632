#include "ClapParameters.h"

#include <cmath>

ClapParameters::ClapParameters (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            entries.push_back ({ juce::VST3ClientExtensions::convertJuceParameterId (ranged->getParameterID()), ranged });
    entries.push_back ({ bypassId, &bypass });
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
        parameter->setValueNotifyingHost (normalised);
}

void ClapParameters::setBypassed (bool shouldBeBypassed) noexcept
{
    bypass.setValueNotifyingHost (shouldBeBypassed ? 1.0f : 0.0f);
}
