#pragma once

// What the LV2 bundle's tests share: loading the built bundle, the plug-in's state in the form the
// LV2 stores it (JUCE's base-64 text of the processor's state), and parameter values by port symbol.
#include "RawLv2Host.h"

#include <lv2/atom/atom.h>

#include <map>
#include <memory>
#include <regex>
#include <cstdlib>
#include <string>

namespace lv2test
{
    inline std::unique_ptr<rawlv2::Plugin> load()
    {
        auto plugin = std::make_unique<rawlv2::Plugin> (KELVO_LV2_BUNDLE, KELVO_LV2_URI);
        if (plugin->isLoaded())
            return plugin;
        ADD_FAILURE() << "cannot load " << KELVO_LV2_URI;
        return nullptr;
    }

    // JUCE's base-64 form: the byte count, a dot, then six bits a character, least significant first.
    inline const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    inline std::string encode (const std::string& bytes)
    {
        auto text = std::to_string (bytes.size()) + ".";
        for (size_t first = 0; first < bytes.size() * 8; first += 6)
        {
            unsigned value = 0;
            for (size_t bit = first; bit < first + 6 && bit < bytes.size() * 8; ++bit)
                value |= (((unsigned char) bytes[bit / 8] >> (bit % 8)) & 1u) << (bit - first);
            text += alphabet[value];
        }
        return text;
    }

    inline std::string decode (const std::string& text)
    {
        const auto dot = text.find ('.');
        std::string bytes (std::stoul (text.substr (0, dot)), '\0');
        size_t bit = 0;
        for (auto c : text.substr (dot + 1))
            for (unsigned value = (unsigned) alphabet.find (c), i = 0; i < 6; ++i, ++bit)
                if (bit / 8 < bytes.size() && ((value >> i) & 1u) != 0)
                    bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
        return bytes;
    }

    // A text property as the plug-in stores it: its characters and a terminating zero.
    inline rawlv2::Plugin::Property textProperty (rawlv2::Plugin& plugin, uint32_t key, const std::string& text)
    {
        return { key, plugin.map (LV2_ATOM__String), text + '\0' };
    }

    inline std::string textOf (const rawlv2::Plugin::Property& p) { return p.value.substr (0, p.value.find ('\0')); }

    using Values = std::map<std::string, float>; // by port symbol, which is the parameter's ID

    // A processor state laid out as the plug-in writes one, with these values.
    inline std::string processorState (const Values& values)
    {
        auto text = std::string (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)");
        for (const auto& [id, value] : values)
            text += R"(<PARAM id=")" + id + R"(" value=")" + std::to_string (value) + R"("/>)";
        text += "</PARAMETERS>";
        std::string bytes = "VC2!";
        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) (text.size() >> shift);
        return bytes + text + '\0';
    }

    // The values the plug-in holds, as its saved state has them.
    inline Values storedValues (rawlv2::Plugin& plugin)
    {
        const auto state = decode (textOf (plugin.store()));
        static const std::regex param (R"re(<PARAM id="([^"]*)" value="([^"]*)"/>)re");
        Values values;
        for (std::sregex_iterator i (state.begin(), state.end(), param), end; i != end; ++i)
            values[(*i)[1]] = std::strtof ((*i)[2].str().c_str(), nullptr);
        return values;
    }

    inline Values defaultValues (const rawlv2::Plugin& plugin)
    {
        Values values;
        for (const auto& p : plugin.parameters())
            values[p.symbol] = p.defaultValue;
        return values;
    }

    // Every parameter away from its default: a quarter into its range, or a choice's last entry.
    inline Values movedValues (const rawlv2::Plugin& plugin)
    {
        Values values;
        for (const auto& p : plugin.parameters())
        {
            values[p.symbol] = p.scalePoints.empty() ? p.minimum + (p.maximum - p.minimum) / 4 : p.scalePoints.back().first;
            EXPECT_NE (values[p.symbol], p.defaultValue) << p.symbol;
        }
        return values;
    }

    inline void restoreValues (rawlv2::Plugin& plugin, const Values& values)
    {
        ASSERT_EQ (plugin.restore (textProperty (plugin, plugin.store().key, encode (processorState (values)))), LV2_STATE_SUCCESS);
    }

    inline void setControls (rawlv2::Plugin& plugin, const Values& values)
    {
        for (const auto& [symbol, value] : values)
            plugin.setControl (symbol, value);
    }
}
