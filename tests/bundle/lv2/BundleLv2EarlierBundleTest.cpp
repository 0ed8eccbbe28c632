// What sessions, presets and states saved with the LV2 of earlier builds depend on: the plug-in's
// and its window's URIs, every port by its index (symbol, kind, range, default, unit, properties,
// choices) and the "Default" preset (its URI, port values, and its state under the state's key).
// The Turtle an earlier build wrote (earlier-bundle.lv2, without its binary) is read through lilv
// beside the built bundle's, and every line of what hosts saved by must be the same.
#include "RawLv2Host.h"

#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
    // URIDs both ways, for lilv's state API.
    struct Urids
    {
        LV2_URID map (const char* uri)
        {
            const auto found = ids.find (uri);
            if (found != ids.end())
                return found->second;
            uris.emplace_back (uri);
            return ids[uri] = (LV2_URID) uris.size();
        }

        std::map<std::string, LV2_URID> ids;
        std::vector<std::string> uris;
        LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*> (h)->map (uri); } };
        LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
        {
            auto& self = *static_cast<Urids*> (h);
            return id >= 1 && id <= self.uris.size() ? self.uris[id - 1].c_str() : nullptr;
        } };
    };

    std::string textOf (LilvNode* node)
    {
        std::string text = node != nullptr ? lilv_node_as_string (node) : "none";
        lilv_node_free (node);
        return text;
    }

    // The nodes' texts, sorted; whether a host must connect a port is no part of what it saved.
    std::string textsOf (const LilvNodes* nodes)
    {
        std::vector<std::string> texts;
        LILV_FOREACH (nodes, i, nodes)
            if (const std::string text = lilv_node_as_string (lilv_nodes_get (nodes, i)); text != LV2_CORE__connectionOptional)
                texts.push_back (text);
        std::sort (texts.begin(), texts.end());
        std::string joined;
        for (const auto& t : texts)
            joined += (joined.empty() ? "" : " ") + t;
        return joined;
    }

    // One line for each thing saved sessions, presets and states hold of the bundle.
    std::vector<std::string> savedIdentity (const std::string& bundlePath)
    {
        const rawlv2::Bundle bundle (bundlePath, KELVO_LV2_URI);
        if (bundle.plugin == nullptr)
            return { "no plug-in " KELVO_LV2_URI " in " + bundlePath };
        auto* world = bundle.world;
        const auto* plugin = bundle.plugin;
        const auto uri = [&] (const char* u) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (world, u), lilv_node_free); };
        std::vector<std::string> lines;

        auto* uis = lilv_plugin_get_uis (plugin);
        LILV_FOREACH (uis, i, uis)
        {
            const auto* ui = lilv_uis_get (uis, i);
            lines.push_back (std::string ("window ") + lilv_node_as_uri (lilv_ui_get_uri (ui)) + " " + textsOf (lilv_ui_get_classes (ui)));
        }
        lilv_uis_free (uis);

        const auto unit = uri ("http://lv2plug.in/ns/extensions/units#unit"), designation = uri (LV2_CORE__designation);
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
            auto* properties = lilv_port_get_properties (plugin, port);
            std::string line = "port " + std::to_string (i) + " \"" + lilv_node_as_string (lilv_port_get_symbol (plugin, port))
                             + "\" \"" + textOf (lilv_port_get_name (plugin, port)) + "\" " + textsOf (lilv_port_get_classes (plugin, port))
                             + ", default " + textOf (defaultValue) + ", minimum " + textOf (minimum) + ", maximum " + textOf (maximum)
                             + ", unit " + textOf (lilv_port_get (plugin, port, unit.get())) + ", designation "
                             + textOf (lilv_port_get (plugin, port, designation.get())) + ", properties " + textsOf (properties);
            lilv_nodes_free (properties);
            // The choices by value, in whatever order lilv reads them.
            std::map<float, std::string> choices;
            auto* points = lilv_port_get_scale_points (plugin, port);
            LILV_FOREACH (scale_points, j, points)
            {
                const auto* point = lilv_scale_points_get (points, j);
                choices[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
            }
            lilv_scale_points_free (points);
            for (const auto& [value, label] : choices)
                line += ", choice " + label + " = " + std::to_string (value);
            lines.push_back (line);
        }

        // Each preset as lilv writes it out: its port values, and its state's key, type and text.
        Urids urids;
        for (const auto& [label, presetUri] : bundle.presets())
        {
            auto* node = lilv_new_uri (world, presetUri.c_str());
            auto* preset = lilv_state_new_from_world (world, &urids.mapFeature, node);
            lilv_node_free (node);
            char* text = preset != nullptr ? lilv_state_to_string (world, &urids.mapFeature, &urids.unmapFeature, preset, presetUri.c_str(), nullptr)
                                           : nullptr;
            lines.push_back ("preset \"" + label + "\" " + presetUri + ":\n" + (text != nullptr ? text : "unreadable"));
            lilv_free (text);
            lilv_state_free (preset);
        }
        return lines;
    }
}

TEST (BundleLv2EarlierBundle, WhatSavedSessionsHoldOfTheBundleIsTheSame)
{
    const auto earlier = savedIdentity (KELVO_LV2_EARLIER_BUNDLE), now = savedIdentity (KELVO_LV2_BUNDLE);
    ASSERT_GT (earlier.size(), 16u) << "the earlier bundle's ports and preset";
    for (size_t i = 0; i < std::max (earlier.size(), now.size()); ++i)
        EXPECT_EQ (i < now.size() ? now[i] : "nothing", i < earlier.size() ? earlier[i] : "nothing") << "line " << i;
}
