#pragma once

// A minimal LV2 host over lilv: it loads the built bundle alone (never what the user has
// installed), instantiates the plug-in with the features it needs, connects every port, and calls
// its state interface directly, so that a test can hand the wrapper's restore any bytes.
#include "FiniteAudio.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rawlv2
{
    class Plugin
    {
    public:
        static constexpr uint32_t blockSize = 256;

        Plugin (const std::string& bundle, const std::string& uri, double sampleRate = 48000.0)
            : world (lilv_world_new())
        {
            lilv_world_load_specifications (world);
            lilv_world_load_plugin_classes (world);
            const auto bundleUri = "file://" + std::filesystem::absolute (bundle).string() + "/";
            auto* bundleNode = lilv_new_uri (world, bundleUri.c_str());
            lilv_world_load_bundle (world, bundleNode);
            lilv_node_free (bundleNode);

            auto* uriNode = lilv_new_uri (world, uri.c_str());
            const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
            lilv_node_free (uriNode);
            if (plugin == nullptr)
            {
                ADD_FAILURE() << "no LV2 plug-in " << uri << " in " << bundle;
                return;
            }

            sampleRateValue = (float) sampleRate;
            options = {
                { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
                { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &minBlock },
                { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
                { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &sampleRateValue },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
            };
            featureList = { { LV2_URID__map, &urids }, { LV2_OPTIONS__options, options.data() },
                            { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
            for (auto& f : featureList)
                features.push_back (&f);
            features.push_back (nullptr);

            instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
            if (instance == nullptr)
            {
                ADD_FAILURE() << "cannot instantiate " << uri;
                return;
            }
            connectPorts (*plugin);
            lilv_instance_activate (instance);
            state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            if (state == nullptr)
                ADD_FAILURE() << "no state interface";
        }

        ~Plugin()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
            lilv_world_free (world);
        }

        bool isLoaded() const { return state != nullptr; }

        // The plug-in's own state property, as it stores it.
        struct Property
        {
            uint32_t key = 0, type = 0;
            std::string value;
        };

        Property store()
        {
            Property stored;
            state->save (lilv_instance_get_handle (instance), storeProperty, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                         features.data());
            return stored;
        }

        // What a host's restore hands over: these bytes, of this type, for whatever key the
        // plug-in asks for but the one of programs.
        LV2_State_Status restore (const Property& property)
        {
            retrieving = property;
            return state->restore (lilv_instance_get_handle (instance), retrieveProperty, this, 0, features.data());
        }

        // One block of a sine at a quarter of full scale; the result is in `output`.
        void run()
        {
            for (size_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < blockSize; ++i)
                    input[c][i] = 0.25f * std::sin ((0.05f + 0.01f * (float) c) * (float) (phase + i));
            phase += blockSize;

            for (auto& sequence : inputSequences)
                *sequence = { { sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence) }, { 0, 0 } };
            for (auto& sequence : outputSequences)
                sequence.front() = { { sequenceCapacity - (uint32_t) sizeof (LV2_Atom), map (LV2_ATOM__Chunk) }, { 0, 0 } };

            lilv_instance_run (instance, blockSize);
        }

        // The parameter values the plug-in reported on its notification port during the last
        // block (patch:Set messages), by parameter URI.
        std::map<std::string, float> reportedValues()
        {
            std::map<uint32_t, std::string> uris;
            for (const auto& [uri, id] : urids.ids)
                uris[id] = uri;

            std::map<std::string, float> values;
            for (auto& sequence : outputSequences)
                LV2_ATOM_SEQUENCE_FOREACH (&sequence.front(), event)
                {
                    const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                    if (event->body.type != map (LV2_ATOM__Object) || object->body.otype != map (LV2_PATCH__Set))
                        continue;

                    const LV2_Atom* property = nullptr;
                    const LV2_Atom* value = nullptr;
                    lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
                    if (property != nullptr && value != nullptr && property->type == map (LV2_ATOM__URID)
                        && value->type == map (LV2_ATOM__Float))
                        values[uris[reinterpret_cast<const LV2_Atom_URID*> (property)->body]]
                            = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
                }
            return values;
        }

        bool outputIsFinite() const { return allFinite (output); }

        uint32_t map (const std::string& uri) { return urids.map (uri); }

        // A control input port by its symbol ("enabled" is the host's bypass, 0 for bypassed).
        void setControl (const std::string& symbol, float value) { controls.at (controlIndex.at (symbol)) = value; }

        float latency = -1.0f;
        std::vector<std::vector<float>> input { 2, std::vector<float> (blockSize) }, output = input;

    private:
        struct Urids : LV2_URID_Map
        {
            Urids()
            {
                handle = this;
                LV2_URID_Map::map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*> (h)->map (uri); };
            }

            uint32_t map (const std::string& uri)
            {
                const auto found = ids.find (uri);
                return found != ids.end() ? found->second : (ids[uri] = (uint32_t) ids.size() + 1);
            }

            std::map<std::string, uint32_t> ids;
        };

        static constexpr uint32_t sequenceCapacity = 8192;

        void connectPorts (const LilvPlugin& plugin)
        {
            auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
            auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
            auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
            auto* reportsLatency = lilv_new_uri (world, LV2_CORE__reportsLatency);
            size_t audioIn = 0, audioOut = 0;

            const auto count = lilv_plugin_get_num_ports (&plugin);
            controls.resize (count);
            for (uint32_t i = 0; i < count; ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (&plugin, i);
                const auto isInput = lilv_port_is_a (&plugin, port, inputClass);
                void* buffer = &controls[i];

                if (lilv_port_is_a (&plugin, port, audioClass))
                    buffer = isInput ? input[audioIn++ % 2].data() : output[audioOut++ % 2].data();
                else if (lilv_port_is_a (&plugin, port, atomClass) && isInput)
                    buffer = inputSequences.emplace_back (std::make_unique<LV2_Atom_Sequence>()).get();
                else if (lilv_port_is_a (&plugin, port, atomClass))
                    buffer = outputSequences.emplace_back (sequenceCapacity / sizeof (LV2_Atom_Sequence)).data();
                else if (lilv_port_has_property (&plugin, port, reportsLatency))
                    buffer = &latency;
                else
                {
                    // Control inputs at their defaults: the host's "enabled" port on, free-wheeling off.
                    controlIndex[lilv_node_as_string (lilv_port_get_symbol (&plugin, port))] = i;
                    LilvNode* value = nullptr;
                    lilv_port_get_range (&plugin, port, &value, nullptr, nullptr);
                    controls[i] = value != nullptr ? lilv_node_as_float (value) : 0.0f;
                    lilv_node_free (value);
                }
                lilv_instance_connect_port (instance, i, buffer);
            }

            for (auto* node : { audioClass, atomClass, inputClass, reportsLatency })
                lilv_node_free (node);
        }

        static LV2_State_Status storeProperty (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                               uint32_t type, uint32_t)
        {
            auto& stored = *static_cast<Property*> (handle);
            stored = { key, type, std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        }

        static const void* retrieveProperty (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            auto& self = *static_cast<Plugin*> (handle);
            if (key != self.retrieving.key)
                return nullptr;
            *size = self.retrieving.value.size();
            *type = self.retrieving.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // An exact copy, so that reading beyond the bytes reads beyond an allocation.
            self.retrieved = std::make_unique<char[]> (*size);
            std::memcpy (self.retrieved.get(), self.retrieving.value.data(), *size);
            return self.retrieved.get();
        }

        LilvWorld* world;
        LilvInstance* instance = nullptr;
        const LV2_State_Interface* state = nullptr;

        Urids urids;
        int32_t maxBlock = (int32_t) blockSize, minBlock = 1;
        float sampleRateValue = 48000.0f;
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> featureList;
        std::vector<const LV2_Feature*> features;

        std::vector<float> controls;
        std::map<std::string, uint32_t> controlIndex;
        std::vector<std::unique_ptr<LV2_Atom_Sequence>> inputSequences;
        std::vector<std::vector<LV2_Atom_Sequence>> outputSequences;
        Property retrieving;
        std::unique_ptr<char[]> retrieved;
        size_t phase = 0;
    };
}
