#include "Lv2Plugin.h"

#include "Lv2Options.h"
#include "Lv2Ports.h"
#include "Lv2Processor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace
{
    // Blocks of a host that gives no maximum are processed in pieces of this many samples.
    constexpr int blockLengthWithoutMaximum = 4096;

    template <typename Data>
    const Data* featureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<const Data*> ((*f)->data);
        return nullptr;
    }

    // A saved text is JUCE's base-64 form, all of it printable ASCII, up to its terminating zero or
    // the end of what the host hands over.
    std::optional<juce::String> savedText (const char* data, size_t size)
    {
        const auto length = (size_t) (std::find (data, data + size, '\0') - data);
        if (length == 0 || length > (size_t) INT_MAX
            || ! std::all_of (data, data + length, [] (char c) { return c > ' ' && c < 127; }))
            return std::nullopt;
        return juce::String (juce::CharPointer_ASCII (data), (size_t) length);
    }
}

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double sampleRate, const LV2_Feature* const* features)
{
    const auto* map = featureData<LV2_URID_Map> (features, LV2_URID__map);
    const auto blockLength = lv2options::maximumBlockLength (featureData<LV2_Options_Option> (features, LV2_OPTIONS__options), map);
    if (blockLength.refused || ! (sampleRate > 0.0))
        return nullptr;
    auto plugin = std::unique_ptr<Lv2Plugin> (new Lv2Plugin (sampleRate, blockLength.maximum.value_or (blockLengthWithoutMaximum), map));
    return plugin->parameters.size() > 0 ? std::move (plugin) : nullptr;
}

Lv2Plugin::Lv2Plugin (double rate, int maximumBlock, const LV2_URID_Map* uridMap)
    : processor (makeLv2Processor()),
      wrapped (dynamic_cast<WrappedProcessor&> (*processor)),
      sampleRate (rate),
      maximumBlockLength (maximumBlock),
      map (uridMap)
{
    if (map != nullptr)
    {
        stateKey = map->map (map->handle, lv2uris::stateKey);
        stringType = map->map (map->handle, LV2_ATOM__String);
        maximumBlockLengthKey = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    }
    parameterPorts.resize (parameters.size(), nullptr);
    for (size_t i = 0; i < parameters.size(); ++i)
        lastPortValues.push_back ((float) parameters.plainValue (i));
}

void Lv2Plugin::connect (uint32_t port, void* data) noexcept
{
    using namespace lv2ports;
    if (port >= audioInputs && port < audioInputs + audioChannels)
        inputs[port - audioInputs] = static_cast<const float*> (data);
    else if (port >= audioOutputs && port < audioOutputs + audioChannels)
        outputs[port - audioOutputs] = static_cast<float*> (data);
    else if (port == lv2ports::latency)
        latency = static_cast<float*> (data);
    else if (port == lv2ports::freeWheeling)
        freeWheeling = static_cast<const float*> (data);
    else if (port == lv2ports::enabled)
        enabled = static_cast<const float*> (data);
    else if (port >= firstParameter && port - firstParameter < parameterPorts.size())
        parameterPorts[port - firstParameter] = static_cast<const float*> (data);
}

// LV2 asks activate() to reset the plug-in's history: it prepares again, as the VST3 wrapper does,
// and starts from silence with the latency of its settings. Hosts activate on any thread, Ardour on
// its audio thread around every export: with the figures unchanged, this allocates nothing.
void Lv2Plugin::activate()
{
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockLength);
    processor->prepareToPlay (sampleRate, maximumBlockLength);
    active = true;
}

void Lv2Plugin::run (uint32_t frames) noexcept
{
    // Only a port the host changed sets its parameter.
    for (size_t i = 0; i < parameterPorts.size(); ++i)
        if (const auto* port = parameterPorts[i])
            if (const auto value = *port; ! juce::exactlyEqual (value, lastPortValues[i]))
            {
                lastPortValues[i] = value;
                parameters.setFromHost (i, value);
            }

    if (freeWheeling != nullptr)
        processor->setNonRealtime (*freeWheeling > 0.5f);

    if (outputs[0] != nullptr && outputs[1] != nullptr && frames <= (uint32_t) INT_MAX)
    {
        for (size_t c = 0; c < lv2ports::audioChannels; ++c)
        {
            if (inputs[c] == nullptr || ! active)
                std::fill (outputs[c], outputs[c] + frames, 0.0f);
            else if (inputs[c] != outputs[c])
                std::memmove (outputs[c], inputs[c], frames * sizeof (float));
        }

        if (active)
        {
            juce::AudioBuffer<float> buffer (outputs.data(), (int) lv2ports::audioChannels, (int) frames);
            // The host's bypass: "enabled" off (anything but more than a half).
            if (enabled != nullptr && ! (*enabled > 0.5f))
                processor->processBlockBypassed (buffer, noMidi);
            else
                processor->processBlock (buffer, noMidi);
        }
    }

    // The latency of the audio this run() wrote, whatever the message thread has done meanwhile.
    if (latency != nullptr)
        *latency = (float) wrapped.latencyOfLastBlock();
}

LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto text = state.toBase64Encoding();
    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// A state that is not one of ours, damaged or foreign, is refused with an error the host can
// report, and the plug-in keeps what it had.
LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (handle, stateKey, &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != stringType)
        return LV2_STATE_ERR_BAD_TYPE;

    const auto text = savedText (data, size);
    juce::MemoryBlock state;
    if (! text || ! state.fromBase64Encoding (*text) || state.getSize() > (size_t) INT_MAX
        || ! wrapped.restoreState (state.getData(), (int) state.getSize()))
        return LV2_STATE_ERR_UNKNOWN;
    return LV2_STATE_SUCCESS;
}

uint32_t Lv2Plugin::getOptions (LV2_Options_Option* options) const
{
    uint32_t status = LV2_OPTIONS_SUCCESS;
    for (auto* option = options; option != nullptr && option->key != 0; ++option)
        status |= LV2_OPTIONS_ERR_BAD_KEY;
    return status;
}

// A new maximum block length applies from the next activation, which prepares for it.
uint32_t Lv2Plugin::setOptions (const LV2_Options_Option* options)
{
    uint32_t status = LV2_OPTIONS_SUCCESS;
    for (auto* option = options; map != nullptr && option != nullptr && option->key != 0; ++option)
    {
        if (option->key != maximumBlockLengthKey || option->value == nullptr)
            status |= LV2_OPTIONS_ERR_BAD_KEY;
        else if (const auto value = lv2options::integer (*option, *map); value && *value > 0 && *value <= INT_MAX)
            maximumBlockLength = (int) *value;
        else
            status |= LV2_OPTIONS_ERR_BAD_VALUE;
    }
    return status;
}
