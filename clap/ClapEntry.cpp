// The module's entry: a factory with the one plug-in.
#include "ClapPlugin.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <cstring>

namespace
{
    // CLAP reads this list up to the null pointer, so that entry must stay last.
    const char* features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

    // The ID must never change once hosts have saved it in their sessions.
    const clap_plugin_descriptor_t descriptor {
        CLAP_VERSION_INIT,
        "audio.brenwick.kelvo-mastering-tape-saturator",
        JucePlugin_Name,
        JucePlugin_Manufacturer,
        JucePlugin_ManufacturerWebsite,
        "",
        "",
        JucePlugin_VersionString,
        "Tape saturation for mastering",
        features,
    };

    const clap_plugin_factory_t factory {
        [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
        {
            // An unknown ID or a host with an incompatible CLAP version gets null, before anything
            // is allocated.
            if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0
                || ! clap_version_is_compatible (host->clap_version))
                return nullptr;
            // Ownership passes to the host: the object deletes itself in the destroy callback that
            // its constructor installs.
            return (new ClapPlugin (host, &descriptor))->get();
        },
    };
}

// Hosts look this symbol up by its exact name, hence the C linkage. Initialisation has nothing to
// set up, and the factory is handed out only for CLAP's own factory ID.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};
