/*
 * Maps JUCE's plug-in calls onto CLAP's C function tables. load() opens the module, then the
 * constructor creates the plug-in, looks up its extensions and wraps its parameters. A parameter
 * write is only noted here: prepareToPlay() flushes the noted values before it activates the
 * plug-in, and processBlock() sends them as events with the audio. setStateInformation() goes the
 * other way and reads the values back from the plug-in. Audio reaches the plug-in only while
 * `active` is set, and teardown runs from the plug-in to the module's entry to the library.
 */
#include "ClapInstance.h"

#include <dlfcn.h>

#include <cmath>
#include <utility>

// Owns the loaded library. The instance destroys its plug-in in the destructor body, before its
// members go, so the library is still mapped for the plug-in's last calls.
struct ClapInstance::Module
{
    // `entry` is set only once its init() has succeeded, so a failed load() skips deinit() and
    // just closes the library. deinit() comes first because dlclose() may unmap its code.
    ~Module()
    {
        if (entry != nullptr)
            entry->deinit();
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

// A parameter in JUCE's normalised terms, its texts the plug-in's own; under its CLAP ID, which
// is the VST3's for a plug-in that keeps them alike.
class ClapInstance::Parameter : public juce::HostedAudioProcessorParameter
{
public:
    // Needs the owner's `plugin` and `params` to be set already. The value starts at what the
    // plug-in reports, or at the default if it reports none.
    Parameter (ClapInstance& o, const clap_param_info_t& i) : owner (o), info (i)
    {
        double plain = info.default_value;
        owner.params->get_value (owner.plugin, info.id, &plain);
        value = normalised (plain);
    }

    float getValue() const override { return value; }
    // Only records the value; the next pendingChanges() hands it over. Several writes before that
    // become one event with the last value.
    void setValue (float newValue) override
    {
        value = juce::jlimit (0.0f, 1.0f, newValue);
        pending = true;
    }
    float getDefaultValue() const override { return normalised (info.default_value); }
    juce::String getName (int length) const override { return juce::String (info.name).substring (0, length); }
    juce::String getLabel() const override { return {}; }
    juce::String getParameterID() const override { return juce::String (info.id); }
    bool isDiscrete() const override { return stepped(); }
    bool isBoolean() const override { return (info.flags & CLAP_PARAM_IS_BYPASS) != 0; }
    int getNumSteps() const override
    {
        // Both ends count: a stepped range of 0 to 3 has 3 - 0 + 1 = 4 steps.
        return stepped() ? (int) (info.max_value - info.min_value) + 1 : AudioProcessor::getDefaultNumParameterSteps();
    }

    juce::String getText (float normalisedValue, int length) const override
    {
        char text[256] {};
        if (! owner.params->value_to_text (owner.plugin, info.id, plain (normalisedValue), text, sizeof text))
            return {};
        return juce::String::fromUTF8 (text).substring (0, length);
    }

    float getValueForText (const juce::String& text) const override
    {
        double plainValue = info.default_value;
        owner.params->text_to_value (owner.plugin, info.id, text.toRawUTF8(), &plainValue);
        return normalised (plainValue);
    }

    // CLAP cuts a stepped value's fraction off: a normalised value is rounded to its step first.
    double plain (float normalisedValue) const
    {
        // In a stepped range of 0 to 3, a normalised 0.3 gives 0.9 and rounds to 1, where cutting
        // the fraction off would give 0.
        const auto p = info.min_value + (double) normalisedValue * (info.max_value - info.min_value);
        return stepped() ? std::round (p) : p;
    }

    float normalised (double plainValue) const
    {
        // The inverse of plain(), clamped: in a range of -24 to 24, a plain 12 gives 36 / 48 =
        // 0.75. A range without width gives 0 instead of a division by zero.
        const auto range = info.max_value - info.min_value;
        return range > 0.0 ? (float) juce::jlimit (0.0, 1.0, (plainValue - info.min_value) / range) : 0.0f;
    }

    ClapInstance& owner;
    const clap_param_info_t info;
    float value = 0.0f;
    bool pending = false;

private:
    bool stepped() const { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }
};

std::unique_ptr<ClapInstance> ClapInstance::load (const juce::File& file, juce::String& error)
{
    auto module = std::make_unique<Module>();
    const auto path = file.getFullPathName();
    // RTLD_NOW makes an unresolved function fail here, with a message, and not at its first call;
    // RTLD_LOCAL keeps the module's symbols from libraries loaded later.
    module->handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr)
    {
        error = "cannot load " + path + ": " + juce::String (dlerror());
        return nullptr;
    }

    const auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (module->handle, "clap_entry"));
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (path.toRawUTF8()))
    {
        error = "no CLAP entry in " + path;
        return nullptr;
    }
    module->entry = entry;
    module->factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (module->factory == nullptr || module->factory->get_plugin_count (module->factory) < 1)
    {
        error = "no CLAP plug-in found in " + path;
        return nullptr;
    }

    // The constructor cannot return an error, so it leaves null pointers for the check below. If
    // only an extension is missing, the instance's destructor still destroys the plug-in before
    // the module unloads.
    std::unique_ptr<ClapInstance> instance (new ClapInstance (std::move (module)));
    if (instance->plugin == nullptr || instance->params == nullptr || instance->latency == nullptr || instance->state == nullptr)
    {
        error = "cannot create the CLAP plug-in of " + path + " with the parameters, latency and state it needs";
        return nullptr;
    }
    return instance;
}

ClapInstance::ClapInstance (std::unique_ptr<Module> m)
    : AudioPluginInstance (BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      module (std::move (m)), plugin (nullptr)
{
    // The plug-in is given this struct's address, so it is a member and outlives the plug-in. It
    // offers no host extensions and ignores requests for a restart, for processing and for a
    // main-thread callback.
    host = { CLAP_VERSION_INIT, this, "kelvo tools", "Brenwick", "", "1",
             [] (const clap_host_t*, const char*) -> const void* { return nullptr; },
             [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };

    const auto* factory = module->factory;
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    plugin = descriptor != nullptr ? factory->create_plugin (factory, &host, descriptor->id) : nullptr;
    if (plugin == nullptr || ! plugin->init (plugin))
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
        // Already destroyed above, so it is nulled to keep the destructor from destroying it
        // again.
        plugin = nullptr;
        return;
    }

    // CLAP allows extensions to be queried only after init() has succeeded.
    params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    latency = static_cast<const clap_plugin_latency_t*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
    state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    if (params == nullptr)
        return;

    for (uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info_t info {};
        if (! params->get_info (plugin, i, &info))
            continue;
        auto parameter = std::make_unique<Parameter> (*this, info);
        // These raw pointers cover the bypass too, so its changes reach the plug-in like the
        // others. Ownership is split below: the bypass stays in this class and the rest go to the
        // JUCE base, whose getParameters() therefore does not list the bypass.
        parameters.push_back (parameter.get());
        if ((info.flags & CLAP_PARAM_IS_BYPASS) != 0)
            bypass = std::move (parameter);
        else
            addHostedParameter (std::move (parameter));
    }
    // A parameter adds at most one event to a list, so with this room push_back() never allocates
    // during processBlock().
    changes.reserve (parameters.size());
    changeList.ctx = this;
    changeList.size = [] (const clap_input_events_t* list)
    { return (uint32_t) static_cast<ClapInstance*> (list->ctx)->changes.size(); };
    changeList.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
    {
        const auto& c = static_cast<ClapInstance*> (list->ctx)->changes;
        return index < c.size() ? &c[index].header : nullptr;
    };
}

ClapInstance::~ClapInstance()
{
    if (plugin != nullptr)
    {
        deactivate();
        plugin->destroy (plugin);
    }
}

const juce::String ClapInstance::getName() const
{
    return plugin != nullptr ? juce::String (plugin->desc->name) : juce::String();
}

void ClapInstance::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = d.descriptiveName = getName();
    d.pluginFormatName = "CLAP";
    d.category = "Effect";
    d.manufacturerName = plugin->desc->vendor;
    d.version = plugin->desc->version;
    d.fileOrIdentifier = plugin->desc->id;
    d.isInstrument = false;
    d.numInputChannels = d.numOutputChannels = 2;
}

juce::AudioProcessorParameter* ClapInstance::getBypassParameter() const
{
    return bypass.get();
}

bool ClapInstance::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

// Rebuilds the one shared list, so the events it returned before are gone after the next call.
// Reading a `pending` flag clears it, which sends each change once.
const clap_input_events_t& ClapInstance::pendingChanges()
{
    changes.clear();
    for (auto* p : parameters)
        if (std::exchange (p->pending, false))
        {
            clap_event_param_value_t e {};
            e.header = { sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = p->info.id;
            // -1 is CLAP's wildcard for note, port, channel and key: the value applies to the
            // whole plug-in.
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = p->plain (p->value);
            changes.push_back (e);
        }
    return changeList;
}

void ClapInstance::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // activate() needs an inactive plug-in, so preparing a second time first undoes the earlier
    // activation.
    deactivate();
    // Values set while inactive reach the plug-in first, so that it reports their latency.
    clap_output_events_t ignored { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
    params->flush (plugin, &pendingChanges(), &ignored);

    active = plugin->activate (plugin, sampleRate, 1, (uint32_t) juce::jmax (1, maximumBlockSize))
          && plugin->start_processing (plugin);
    // The latency is read after activation, when it is settled. If either step above failed, it is
    // 0 and processBlock() gives silence.
    setLatencySamples (active ? (int) latency->get (plugin) : 0);
}

void ClapInstance::deactivate()
{
    if (! active)
        return;
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    active = false;
}

void ClapInstance::releaseResources()
{
    deactivate();
}

void ClapInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // This returns before pendingChanges() is called, so values set in the meantime stay pending
    // for a later block.
    if (! active || buffer.getNumChannels() < 2)
    {
        buffer.clear();
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();
    float* data[] = { channels[0], channels[1] };
    clap_audio_buffer_t audio { data, nullptr, 2, 0, 0 };
    clap_output_events_t ignored { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
    // Input and output are the same buffer, so the plug-in works in place on the first two
    // channels. The -1 and the first null pointer mean that no steady time and no transport are
    // given.
    const clap_process_t process { -1, (uint32_t) buffer.getNumSamples(), nullptr, &audio, &audio, 1, 1, &pendingChanges(), &ignored };
    if (plugin->process (plugin, &process) == CLAP_PROCESS_ERROR)
        buffer.clear();
}

void ClapInstance::getStateInformation (juce::MemoryBlock& data)
{
    // With `false` the stream replaces what `data` held instead of appending to it.
    juce::MemoryOutputStream out (data, false);
    const clap_ostream_t stream { &out, [] (const clap_ostream_t* s, const void* bytes, uint64_t size) -> int64_t
    { return static_cast<juce::MemoryOutputStream*> (s->ctx)->write (bytes, (size_t) size) ? (int64_t) size : -1; } };
    state->save (plugin, &stream);
}

void ClapInstance::setStateInformation (const void* data, int size)
{
    juce::MemoryInputStream in (data, (size_t) juce::jmax (0, size), false);
    // JUCE's read() takes an int, so one call hands over at most 1 << 20 bytes and the plug-in
    // asks again for the rest. A return of 0 tells it that the data has ended.
    const clap_istream_t stream { &in, [] (const clap_istream_t* s, void* bytes, uint64_t wanted) -> int64_t
    { return static_cast<juce::MemoryInputStream*> (s->ctx)->read (bytes, (int) juce::jmin<uint64_t> (wanted, 1 << 20)); } };
    state->load (plugin, &stream);
    // The values are stored without setting `pending`, as the plug-in already has them. A change
    // still pending from before takes the value read here, so its event does not undo the loaded
    // state.
    for (auto* p : parameters)
    {
        double plain = 0.0;
        if (params->get_value (plugin, p->info.id, &plain))
            p->value = p->normalised (plain);
    }
}
