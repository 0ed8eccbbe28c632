// What an LV2 host reads of the bundle before it runs the plug-in, through lilv: name, maker,
// ports, parameters and presets. The parameters are held against the plug-in's own table as
// kelvo-render lists it through the VST3 (--list-parameters --json), so both formats agree and no
// range is written down twice.
#include "RawLv2Host.h"

#include <juce_core/juce_core.h>

#include <lv2/presets/presets.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    struct TableEntry
    {
        std::string id, name;
        float minimum, maximum, defaultValue;
        int steps;
        std::vector<std::string> texts;
    };

    struct Table
    {
        std::string plugin;
        std::vector<TableEntry> parameters;
    };

    // The table as kelvo-render prints it; a tool that fails, dies or prints something else fails
    // the test with what it printed.
    std::optional<Table> readTable()
    {
#ifdef KELVO_RENDER_TOOL
        const auto command = std::string ("'") + KELVO_RENDER_TOOL + "' --list-parameters --json --plugin '" + KELVO_VST3_BUNDLE + "'";
        auto* pipe = popen (command.c_str(), "r");
        if (pipe == nullptr)
        {
            ADD_FAILURE() << "cannot run " << command;
            return {};
        }
        std::string printed;
        char buffer[4096];
        for (size_t n; (n = fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
            printed.append (buffer, n);
        const auto status = pclose (pipe);
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            ADD_FAILURE() << command << " ended with status " << status << " after printing:\n" << printed;
            return {};
        }

        const auto json = juce::JSON::parse (juce::String (printed));
        Table table { json["plugin"].toString().toStdString(), {} };
        if (const auto* parameters = json["parameters"].getArray())
            for (const auto& p : *parameters)
            {
                TableEntry entry { p["id"].toString().toStdString(), p["name"].toString().toStdString(), (float) p["minimum"],
                                   (float) p["maximum"], (float) p["default"], (int) p["steps"], {} };
                if (const auto* texts = p["texts"].getArray())
                    for (const auto& text : *texts)
                        entry.texts.push_back (text.toString().toStdString());
                table.parameters.push_back (std::move (entry));
            }
        if (table.plugin.empty() || table.parameters.empty())
        {
            ADD_FAILURE() << command << " printed no parameter table:\n" << printed;
            return {};
        }
        return table;
#else
        return {};
#endif
    }

    // Everything in which the bundle differs from what hosts must read, one line each.
    std::vector<std::string> metadataProblems (const std::string& bundlePath, const Table& table)
    {
        const rawlv2::Bundle bundle (bundlePath, KELVO_LV2_URI);
        if (bundle.plugin == nullptr)
            return { "no plug-in " KELVO_LV2_URI };

        std::vector<std::string> problems;
        const auto expect = [&] (bool holds, const std::string& problem) { if (! holds) problems.push_back (problem); };
        const auto uri = [&] (const char* u) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (bundle.world, u), lilv_node_free); };
        const auto asText = [] (LilvNode* node)
        {
            const std::string text = node != nullptr ? lilv_node_as_string (node) : "";
            lilv_node_free (node);
            return text;
        };

        const auto* plugin = bundle.plugin;
        expect (asText (lilv_plugin_get_name (plugin)) == table.plugin, "name: " + asText (lilv_plugin_get_name (plugin)));
        expect (asText (lilv_plugin_get_author_name (plugin)) == "Brenwick", "maker: " + asText (lilv_plugin_get_author_name (plugin)));

        // Ports: stereo audio in and out, the latency it reports, and the host's bypass ("enabled",
        // a toggle that is on unless the host bypasses).
        const auto audio = uri (LV2_CORE__AudioPort), input = uri (LV2_CORE__InputPort), output = uri (LV2_CORE__OutputPort);
        for (const auto& [direction, name] : { std::pair { input.get(), "inputs" }, std::pair { output.get(), "outputs" } })
        {
            const auto count = lilv_plugin_get_num_ports_of_class (plugin, audio.get(), direction, nullptr);
            expect (count == 2, "audio " + std::string (name) + ": " + std::to_string (count) + " ports, not 2");
        }
        expect (lilv_plugin_has_latency (plugin), "no port reports the latency");
        const auto* enabled = lilv_plugin_get_port_by_designation (plugin, input.get(), uri (LV2_CORE__enabled).get());
        if (enabled == nullptr)
            problems.push_back ("no input port is designated lv2:enabled");
        else
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, enabled, &defaultValue, nullptr, nullptr);
            expect (lilv_port_has_property (plugin, enabled, uri (LV2_CORE__toggled).get())
                        && defaultValue != nullptr && lilv_node_as_float (defaultValue) == 1.0f,
                    "the enabled port is no toggle that starts on");
            lilv_node_free (defaultValue);
        }

        // Parameters: the table's, with its names, ranges, defaults and the choices' texts in order.
        auto parameters = bundle.parameters();
        expect (parameters.size() == table.parameters.size(),
                std::to_string (parameters.size()) + " parameters, not " + std::to_string (table.parameters.size()));
        for (const auto& entry : table.parameters)
        {
            const auto found = std::find_if (parameters.begin(), parameters.end(),
                                             [&] (const auto& p) { return p.uri == KELVO_LV2_URI ":" + entry.id; });
            if (found == parameters.end())
            {
                problems.push_back (entry.id + ": no such parameter");
                continue;
            }
            std::vector<std::pair<float, std::string>> choices;
            for (size_t i = 0; i < entry.texts.size(); ++i)
                choices.emplace_back ((float) i, entry.texts[i]);

            const auto differs = [&] (const std::string& what, auto lv2, auto expected) { expect (lv2 == expected, entry.id + ": " + what + " differs"); };
            differs ("name", found->label, entry.name);
            differs ("minimum", found->minimum, entry.minimum);
            differs ("maximum", found->maximum, entry.maximum);
            differs ("default", found->defaultValue, entry.defaultValue);
            differs ("choices", found->scalePoints, choices);
        }

        expect (bundle.presets().size() == 1 && bundle.presets().count ("Default") == 1, "presets are not \"Default\" alone");
        return problems;
    }

    std::string join (const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += "\n    " + line;
        return text;
    }

    // A copy of the bundle whose Turtle is edited: `edit` changes the text of one of its files.
    struct EditedBundle
    {
        EditedBundle (const std::string& file, const std::function<std::string (std::string)>& edit)
        {
            std::filesystem::copy (KELVO_LV2_BUNDLE, path, std::filesystem::copy_options::recursive);
            std::ifstream in (path / file);
            const std::string text ((std::istreambuf_iterator<char> (in)), {});
            std::ofstream (path / file) << edit (text);
        }

        ~EditedBundle() { std::filesystem::remove_all (path.parent_path()); }

        const std::filesystem::path path = [] {
            auto folder = std::filesystem::temp_directory_path() / ("kelvo-lv2-" + std::to_string (getpid()));
            std::filesystem::create_directories (folder);
            return folder / "Kelvo.lv2";
        }();
    };
}

TEST (BundleLv2Metadata, HostsReadWhatThePluginHas)
{
#ifndef KELVO_RENDER_TOOL
    GTEST_SKIP() << "kelvo-render is not built here; its parameter table is what the bundle is held against";
#endif
    const auto table = readTable();
    ASSERT_TRUE (table.has_value());
    const auto problems = metadataProblems (KELVO_LV2_BUNDLE, *table);
    EXPECT_TRUE (problems.empty()) << join (problems);
}

// The verdict above fails where a host would see a fault: here a bundle whose Turtle lost the
// declaration of its second audio output.
TEST (BundleLv2Metadata, VerdictFailsOnABundleMissingAnOutputPort)
{
#ifndef KELVO_RENDER_TOOL
    GTEST_SKIP() << "kelvo-render is not built here";
#endif
    const auto table = readTable();
    ASSERT_TRUE (table.has_value());
    const EditedBundle fixture ("dsp.ttl", [] (std::string ttl) { return ttl; });
    const auto problems = metadataProblems (fixture.path, *table);
    EXPECT_EQ (problems, std::vector<std::string> { "audio outputs: 1 ports, not 2" }) << join (problems);
}
