#pragma once

// A minimal LV2 host over lilv: it loads the built bundle alone (never what the user has
// installed), instantiates the plug-in with the features it needs, connects every port, and calls
// its state interface directly, so that a test can hand the wrapper's restore any bytes. It sets
// the parameters through their control ports and loads presets with lilv, as hosts do, and passes
// its integer options as a test lays them out.
#include "FiniteAudio.h"
#include "PortableSine.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rawlv2
{
    inline constexpr uint32_t hostBlockSize = 256, hostSequenceSize = 8192;

    // An integer option as a host passes it: its value, its size in bytes and its type. LV2 means an
    // atom:Int of 4 bytes, but Audacity passes its size_t block lengths typed atom:Int, 8 bytes long.
    struct IntegerOption
    {
        int64_t value = 0;
        uint32_t size = sizeof (int32_t);
        const char* type = LV2_ATOM__Int;
    };

    // The host's integer options: the most samples it gives run() at once, the least, the usual,
    // and the size in bytes of its atom sequences.
    struct IntegerOptions
    {
        IntegerOption maxBlockLength { hostBlockSize }, minBlockLength { 1 }, nominalBlockLength { hostBlockSize },
                      sequenceSize { hostSequenceSize };
    };

    // A parameter as the bundle describes it: a control input port that no designation gives to the
    // host (as "enabled" and "freeWheeling" are).
    struct Parameter
    {
        std::string symbol, name, unit;
        // The range values are NaN where the bundle states none, so a missing bound cannot pass
        // for a real 0.
        float defaultValue = 0, minimum = 0, maximum = 0;
        bool integer = false, enumeration = false;
        // Sorted by value, so back() is the entry with the highest value; empty for a port without
        // scale points.
        std::vector<std::pair<float, std::string>> scalePoints; // value and label, by value
    };

    // The bundle alone, as lilv reads it (never what the user has installed), with the plug-in
    // named by its URI.
    class Bundle
    {
    public:
        Bundle (const std::string& bundle, const std::string& uri) : world (lilv_world_new())
        {
            lilv_world_load_specifications (world);
            lilv_world_load_plugin_classes (world);
            const auto bundleUri = "file://" + std::filesystem::absolute (bundle).string() + "/";
            auto* bundleNode = lilv_new_uri (world, bundleUri.c_str());
            lilv_world_load_bundle (world, bundleNode);
            lilv_node_free (bundleNode);

            auto* uriNode = lilv_new_uri (world, uri.c_str());
            // The plug-in found belongs to the world and is never freed by itself; the URI node
            // serves only the lookup and can go right after it.
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
            lilv_node_free (uriNode);
            if (plugin == nullptr)
                ADD_FAILURE() << "no LV2 plug-in " << uri << " in " << bundle;
        }

        // Takes the plug-in's description with it, so whatever was instantiated from this world
        // has to be freed earlier.
        ~Bundle() { lilv_world_free (world); }
        // A copy would free the same world a second time.
        Bundle (const Bundle&) = delete;
        Bundle& operator= (const Bundle&) = delete;

        // The plug-in's parameters as the bundle describes them, in port order.
        std::vector<Parameter> parameters() const
        {
            std::vector<Parameter> result;
            // Makes a URI node that frees itself when the function returns, so the early continues
            // below leak none of them.
            const auto node = [&] (const char* u) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (world, u), lilv_node_free); };
            const auto control = node (LV2_CORE__ControlPort), input = node (LV2_CORE__InputPort), designation = node (LV2_CORE__designation),
                       unit = node ("http://lv2plug.in/ns/extensions/units#unit"), integer = node (LV2_CORE__integer),
                       enumeration = node (LV2_CORE__enumeration);
            for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);
                if (! lilv_port_is_a (plugin, port, control.get()) || ! lilv_port_is_a (plugin, port, input.get()))
                    continue;
                // Any designation at all leaves the port out, whatever it names.
                auto* designated = lilv_port_get (plugin, port, designation.get());
                lilv_node_free (designated);
                if (designated != nullptr)
                    continue;

                Parameter p;
                // The symbol stays the plug-in's and is not freed, while the name, unit and range
                // nodes below are the caller's to free.
                p.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
                auto* name = lilv_port_get_name (plugin, port);
                p.name = name != nullptr ? lilv_node_as_string (name) : "";
                lilv_node_free (name);
                // Only a unit given as a URI is kept; one described in place by a blank node
                // leaves the string empty.
                auto* unitNode = lilv_port_get (plugin, port, unit.get());
                p.unit = unitNode != nullptr && lilv_node_is_uri (unitNode) ? lilv_node_as_uri (unitNode) : "";
                lilv_node_free (unitNode);
                LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
                // lilv sets a pointer to null where the port lacks that value, which the next
                // lines turn into NaN.
                lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
                p.defaultValue = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : std::nanf ("");
                p.minimum = minimum != nullptr ? lilv_node_as_float (minimum) : std::nanf ("");
                p.maximum = maximum != nullptr ? lilv_node_as_float (maximum) : std::nanf ("");
                for (auto* n : { defaultValue, minimum, maximum })
                    lilv_node_free (n);
                p.integer = lilv_port_has_property (plugin, port, integer.get());
                p.enumeration = lilv_port_has_property (plugin, port, enumeration.get());
                auto* points = lilv_port_get_scale_points (plugin, port);
                LILV_FOREACH (scale_points, j, points)
                {
                    const auto* point = lilv_scale_points_get (points, j);
                    p.scalePoints.emplace_back (lilv_node_as_float (lilv_scale_point_get_value (point)),
                                                lilv_node_as_string (lilv_scale_point_get_label (point)));
                }
                lilv_scale_points_free (points);
                // lilv promises no order. Pairs compare by value, then label, so points read as 2,
                // 0, 1 end up as 0, 1, 2.
                std::sort (p.scalePoints.begin(), p.scalePoints.end());
                result.push_back (std::move (p));
            }
            return result;
        }

        // The bundle's presets, by label.
        std::map<std::string, std::string> presets() const
        {
            // Maps label to preset URI, the form loadPreset() takes. Of two presets with the same
            // label only the later one read remains, and one without a label is filed under the
            // empty string.
            std::map<std::string, std::string> result;
            auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
            auto* related = lilv_plugin_get_related (plugin, presetClass);
            LILV_FOREACH (nodes, i, related)
            {
                const auto* preset = lilv_nodes_get (related, i);
                // A bundle's manifest may only point to the file that holds the preset, so that
                // file is read into the world before the label is looked up.
                lilv_world_load_resource (world, preset);
                result[text (preset, "http://www.w3.org/2000/01/rdf-schema#label")] = lilv_node_as_uri (preset);
            }
            lilv_nodes_free (related);
            lilv_node_free (presetClass);
            return result;
        }

        // The value of one property of a subject as text, or an empty string where the world has
        // none; the caller cannot tell that from a value that is empty.
        std::string text (const LilvNode* subject, const char* predicate) const
        {
            auto* p = lilv_new_uri (world, predicate);
            auto* value = lilv_world_get (world, subject, p, nullptr);
            std::string result = value != nullptr ? lilv_node_as_string (value) : "";
            lilv_node_free (value);
            lilv_node_free (p);
            return result;
        }

        // Like text(), but a missing value gives NaN, which compares unequal to everything, itself
        // included.
        float number (const LilvNode* subject, const char* predicate) const
        {
            auto* p = lilv_new_uri (world, predicate);
            auto* value = lilv_world_get (world, subject, p, nullptr);
            const auto result = value != nullptr ? lilv_node_as_float (value) : std::nanf ("");
            lilv_node_free (value);
            lilv_node_free (p);
            return result;
        }

        // Plugin borrows this pointer for its own lilv calls, so the Bundle has to outlive their
        // use.
        LilvWorld* const world;
        // Stays null if the bundle has no plug-in of that URI; Plugin's constructor then stops
        // before it instantiates anything.
        const LilvPlugin* plugin = nullptr;
    };

    class Plugin
    {
    public:
        static constexpr uint32_t blockSize = hostBlockSize;

        // The plug-in as a host makes it; isLoaded() tells whether it was made.
        Plugin (const std::string& bundlePath, const std::string& uri, double sampleRate = 48000.0,
                const IntegerOptions& integerOptions = {})
            : bundle (bundlePath, uri), world (bundle.world), plugin (bundle.plugin)
        {
            if (plugin == nullptr)
                return;

            sampleRateValue = (float) sampleRate;
            const auto integer = [&] (const char* key, const IntegerOption& option, size_t slot)
            {
                integerOptionBytes[slot] = bytesOf (option);
                return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, map (key), option.size, map (option.type),
                                            integerOptionBytes[slot].data() };
            };
            options = {
                integer (LV2_BUF_SIZE__maxBlockLength, integerOptions.maxBlockLength, 0),
                integer (LV2_BUF_SIZE__minBlockLength, integerOptions.minBlockLength, 1),
                integer (LV2_BUF_SIZE__nominalBlockLength, integerOptions.nominalBlockLength, 2),
                integer (LV2_BUF_SIZE__sequenceSize, integerOptions.sequenceSize, 3),
                { LV2_OPTIONS_INSTANCE, 0, map (LV2_PARAMETERS__sampleRate), sizeof (float), map (LV2_ATOM__Float), &sampleRateValue },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
            };
            featureList = { { LV2_URID__map, &urids.feature }, { LV2_OPTIONS__options, options.data() },
                            { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
            for (auto& f : featureList)
                features.push_back (&f);
            features.push_back (nullptr);

            instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
            if (instance == nullptr)
                return;
            connectPorts();
            lilv_instance_activate (instance);
            state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
            if (state == nullptr)
                ADD_FAILURE() << "no state interface";
        }

        // The body runs before members are destroyed, so the port buffers and the lilv world still
        // exist while the instance is shut down.
        ~Plugin()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        // The state interface is fetched last, so having it implies that the plug-in was found,
        // instantiated, connected and activated.
        bool isLoaded() const { return state != nullptr; }

        // What hosts do to start a running instance afresh (Ardour around every export).
        void reactivate()
        {
            // Ports stay connected and control values stay as set; phase is kept as well, so the
            // test sine goes on where it was.
            lilv_instance_deactivate (instance);
            lilv_instance_activate (instance);
        }

        std::vector<Parameter> parameters() const { return bundle.parameters(); }
        std::map<std::string, std::string> presets() const { return bundle.presets(); }

        // Loads a preset as hosts do, through lilv's state API; false if lilv cannot read it.
        bool loadPreset (const std::string& presetUri)
        {
            // Reads from the world's model, so the preset's data must be loaded already, as
            // presets() does for the presets it lists.
            auto* node = lilv_new_uri (world, presetUri.c_str());
            auto* preset = lilv_state_new_from_world (world, &urids.feature, node);
            lilv_node_free (node);
            if (preset == nullptr)
                return false;
            // lilv hands port values to setPortValue, which writes them into the connected control
            // buffers; the plug-in sees them at its next run().
            lilv_state_restore (preset, instance, setPortValue, this, 0, features.data());
            lilv_state_free (preset);
            return true;
        }

        // Restores a state that lilv saved into a folder (STATE.ttl beside its manifest), as hosts
        // reopen a session; false if lilv cannot read it.
        bool loadState (const std::string& stateFile)
        {
            auto* saved = lilv_state_new_from_file (world, &urids.feature, nullptr, stateFile.c_str());
            if (saved == nullptr)
                return false;
            lilv_state_restore (saved, instance, setPortValue, this, 0, features.data());
            lilv_state_free (saved);
            return true;
        }

        // The plug-in's own state property, as it stores it.
        struct Property
        {
            // Both are numbers from this instance's own URI map, so they mean nothing to another
            // Plugin; a key of 0 means nothing was stored, since ids start at 1.
            uint32_t key = 0, type = 0;
            std::string value;
        };

        // The plug-in calls storeProperty back during save. There is room for one property: if it
        // stores several, the last one is returned.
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
            // Kept in a member because retrieveProperty reaches it through the handle. The key
            // must be the plug-in's own, which restoreValues takes from a store() beforehand.
            retrieving = property;
            return state->restore (lilv_instance_get_handle (instance), retrieveProperty, this, 0, features.data());
        }

        // One block of a sine at `level` (a quarter of full scale unless set), continuing from
        // `phase`; the result is in `output`.
        void run()
        {
            for (size_t c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < blockSize; ++i)
                    input[c][i] = level * portableSine ((0.05f + 0.01f * (float) c) * (float) (phase + i));
            phase += blockSize;

            // Nothing here allocates, so that a test can count the plug-in's allocations in run().
            for (auto& sequence : inputSequences)
                sequence.front() = { { sizeof (LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
            for (auto& sequence : outputSequences)
                sequence.front() = { { sequenceCapacity - (uint32_t) sizeof (LV2_Atom), chunkType }, { 0, 0 } };

            lilv_instance_run (instance, blockSize);
        }

        bool outputIsFinite() const { return allFinite (output); }

        // Uses the table the plug-in itself maps through, so equal URIs give equal ids on both
        // sides.
        uint32_t map (const std::string& uri) { return urids.map (uri); }

        // A control input port by its symbol ("enabled" is the host's bypass, 0 for bypassed).
        void setControl (const std::string& symbol, float value) { controls.at (controlIndex.at (symbol)) = value; }
        // Reads control outputs too, as connectPorts indexes them with the inputs, though not the
        // latency port. An unknown symbol throws std::out_of_range.
        float control (const std::string& symbol) const { return controls.at (controlIndex.at (symbol)); }
        uint32_t portIndex (const std::string& symbol) const { return controlIndex.at (symbol); }

        // What a UI with instance access needs: the plug-in's handle and the host's features.
        LV2_Handle handle() const { return lilv_instance_get_handle (instance); }
        // Null-terminated, and valid only while this Plugin lives.
        const LV2_Feature* const* hostFeatures() const { return features.data(); }

        // A latency still at -1 means that the plug-in has not written one.
        float latency = -1.0f, level = 0.25f;
        size_t phase = 0;
        // Two channels each. Ports are connected to the inner arrays, so tests may change samples
        // but must not resize the vectors.
        std::vector<std::vector<float>> input { 2, std::vector<float> (blockSize) }, output = input;

    private:
        struct Urids
        {
            // Gives a URI the same id on each call. Ids start at 1, as LV2 keeps 0 for "no id":
            // the right side of the assignment is evaluated first, so the first URI sees size 0
            // and gets 1, the second gets 2.
            uint32_t map (const std::string& uri)
            {
                const auto found = ids.find (uri);
                return found != ids.end() ? found->second : (ids[uri] = (uint32_t) ids.size() + 1);
            }

            std::map<std::string, uint32_t> ids;
            // The lambda captures nothing, so it converts to the C function pointer LV2 expects,
            // and finds its table through the handle.
            LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*> (h)->map (uri); } };
        };

        // Presets of this plug-in set no ports but its own control inputs, with numbers of any of
        // the types lilv reads from Turtle.
        static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
        {
            auto& plugin = *static_cast<Plugin*> (self);
            const auto found = plugin.controlIndex.find (symbol);
            if (found == plugin.controlIndex.end())
                return;
            // A float and an int32_t are both 4 bytes, so the type decides: an Int 3 becomes 3.0f
            // instead of having its bits read as a float. The ids match because loadPreset read
            // the preset with the same map.
            auto& port = plugin.controls[found->second];
            if (size == sizeof (float) && type == plugin.map (LV2_ATOM__Float))
                port = *static_cast<const float*> (value);
            else if (size == sizeof (double) && type == plugin.map (LV2_ATOM__Double))
                port = (float) *static_cast<const double*> (value);
            else if (size == sizeof (int32_t) && type == plugin.map (LV2_ATOM__Int))
                port = (float) *static_cast<const int32_t*> (value);
            else
                ADD_FAILURE() << "port " << symbol << " set with a value of type " << type << " and size " << size;
        }

        static constexpr uint32_t sequenceCapacity = hostSequenceSize;

        // An integer option's value in as many bytes as it says, as this machine lays them out.
        static std::array<unsigned char, sizeof (int64_t)> bytesOf (const IntegerOption& option)
        {
            std::array<unsigned char, sizeof (int64_t)> bytes {};
            const auto put = [&] (auto value) { std::memcpy (bytes.data(), &value, sizeof value); };
            switch (option.size)
            {
                case sizeof (int64_t): put (option.value); break;
                case sizeof (int32_t): put ((int32_t) option.value); break;
                case sizeof (int16_t): put ((int16_t) option.value); break;
                default: ADD_FAILURE() << "no integer option of " << option.size << " bytes";
            }
            return bytes;
        }

        void connectPorts()
        {
            auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
            auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
            auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
            auto* reportsLatency = lilv_new_uri (world, LV2_CORE__reportsLatency);
            size_t audioIn = 0, audioOut = 0;

            const auto count = lilv_plugin_get_num_ports (plugin);
            // One slot for each port, of whatever kind, so that a slot's index is the port's
            // index. Sized before any address is taken, since growing it later would move the
            // values away from the connected ports.
            controls.resize (count);
            for (uint32_t i = 0; i < count; ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);
                const auto isInput = lilv_port_is_a (plugin, port, inputClass);
                void* buffer = &controls[i];

                // Audio ports take the two channels in turn; a third input, such as a side chain,
                // would share the first one's buffer.
                if (lilv_port_is_a (plugin, port, audioClass))
                    buffer = isInput ? input[audioIn++ % 2].data() : output[audioOut++ % 2].data();
                else if (lilv_port_is_a (plugin, port, atomClass) && isInput)
                    buffer = inputSequences.emplace_back (sequenceCapacity / sizeof (LV2_Atom_Sequence)).data();
                else if (lilv_port_is_a (plugin, port, atomClass))
                    buffer = outputSequences.emplace_back (sequenceCapacity / sizeof (LV2_Atom_Sequence)).data();
                else if (lilv_port_has_property (plugin, port, reportsLatency))
                    buffer = &latency;
                else
                {
                    // Control inputs at their defaults: the host's "enabled" port on, free-wheeling off.
                    controlIndex[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = i;
                    // Only the default is asked for; a port without one starts at 0.
                    LilvNode* value = nullptr;
                    lilv_port_get_range (plugin, port, &value, nullptr, nullptr);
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
            // Copied with its explicit size, because the plug-in's memory is only good during the
            // call and the value may contain zero bytes.
            stored = { key, type, std::string (static_cast<const char*> (value), size) };
            return LV2_STATE_SUCCESS;
        }

        static const void* retrieveProperty (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            auto& self = *static_cast<Plugin*> (handle);
            // Null is LV2's answer for a property that the state does not have.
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

        // Declared ahead of the two pointers below, which are initialised from it.
        Bundle bundle;
        LilvWorld* const world;
        const LilvPlugin* const plugin;
        LilvInstance* instance = nullptr;
        const LV2_State_Interface* state = nullptr;

        Urids urids;
        const uint32_t sequenceType = urids.map (LV2_ATOM__Sequence), chunkType = urids.map (LV2_ATOM__Chunk);
        std::array<std::array<unsigned char, sizeof (int64_t)>, 4> integerOptionBytes {};
        float sampleRateValue = 48000.0f;
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> featureList;
        std::vector<const LV2_Feature*> features;

        std::vector<float> controls;
        std::map<std::string, uint32_t> controlIndex;
        // When the outer vector grows, the inner ones are moved and keep their storage, so buffers
        // connected earlier stay valid.
        std::vector<std::vector<LV2_Atom_Sequence>> inputSequences, outputSequences;
        Property retrieving;
        // Holds the bytes given to the plug-in, which reads them after retrieveProperty has
        // returned.
        std::unique_ptr<char[]> retrieved;
    };
}
