// What an LV2 host reads of the bundle before it runs the plug-in, through lilv: name, maker,
// ports, parameters and presets. The parameters, control input ports, are held against the
// plug-in's own table as kelvo-render lists it through the VST3 (--list-parameters --json), so both
// formats agree and no range is written down twice.
#include "RawLv2Host.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Just enough JSON for the table: objects, arrays, strings, numbers and literals, read from
    // well-formed text (anything else reads as null).
    struct Json
    {
        double number = 0;
        std::string text;
        std::vector<Json> items;
        std::map<std::string, Json> members;

        const Json& operator[] (const std::string& key) const
        {
            static const Json none;
            const auto found = members.find (key);
            return found != members.end() ? found->second : none;
        }

        static Json parse (const char*& c)
        {
            Json value;
            const auto skip = [&] { while (std::isspace ((unsigned char) *c)) ++c; };
            skip();
            if (*c == '{' || *c == '[')
            {
                const auto isObject = *c++ == '{';
                for (skip(); *c != '\0' && *c != '}' && *c != ']'; skip())
                {
                    if (isObject)
                    {
                        const auto key = parse (c).text;
                        skip();
                        ++c; // the colon
                        value.members[key] = parse (c);
                    }
                    else
                        value.items.push_back (parse (c));
                    skip();
                    if (*c == ',')
                        ++c;
                }
                if (*c != '\0')
                    ++c;
            }
            else if (*c == '"')
            {
                for (++c; *c != '\0' && *c != '"'; ++c)
                    value.text += *c == '\\' && c[1] != '\0' ? *++c : *c; // the table's texts need no \u
                if (*c != '\0')
                    ++c;
            }
            else
            {
                char* end = nullptr;
                value.number = std::strtod (c, &end);
                c = end != c ? end : c + std::strspn (c, "truefalsn");
            }
            return value;
        }
    };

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
            ADD_FAILURE() << command << (WIFEXITED (status) ? " exited with " + std::to_string (WEXITSTATUS (status))
                                                            : " was killed by signal " + std::to_string (WTERMSIG (status)))
                          << " after printing:\n" << printed;
            return {};
        }

        const auto* cursor = printed.c_str();
        const auto json = Json::parse (cursor);
        Table table { json["plugin"].text, {} };
        for (const auto& p : json["parameters"].items)
        {
            TableEntry entry { p["id"].text, p["name"].text, (float) p["minimum"].number, (float) p["maximum"].number,
                               (float) p["default"].number, (int) p["steps"].number, {} };
            for (const auto& text : p["texts"].items)
                entry.texts.push_back (text.text);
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

    std::string describe (float value) { return std::to_string (value); }
    std::string describe (bool value) { return value ? "yes" : "no"; }
    std::string describe (const std::string& text) { return '"' + text + '"'; }
    std::string describe (const std::vector<std::pair<float, std::string>>& choices)
    {
        std::string text;
        for (const auto& [value, label] : choices)
            text += (text.empty() ? "" : ", ") + describe (value) + " " + describe (label);
        return "[" + text + "]";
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
        const auto* enabled = lilv_plugin_get_port_by_designation (plugin, input.get(), uri (LV2_CORE_PREFIX "enabled").get());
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

        // Parameters: the table's, as control ports with its IDs as symbols, its names, ranges,
        // defaults, the units of the numbers and the choices as integer enumerations of their
        // texts in order; declared once, as ports alone (a host would show a property as well).
        const std::map<std::string, std::string> units { { "input", "db" }, { "drive", "db" }, { "output", "db" },
                                                         { "texture", "pc" }, { "mix", "pc" } };
        auto parameters = bundle.parameters();
        expect (parameters.size() == table.parameters.size(),
                std::to_string (parameters.size()) + " parameters, not " + std::to_string (table.parameters.size()));
        for (const auto& entry : table.parameters)
        {
            const auto found = std::find_if (parameters.begin(), parameters.end(),
                                             [&] (const auto& p) { return p.symbol == entry.id; });
            if (found == parameters.end())
            {
                problems.push_back (entry.id + ": no such parameter");
                continue;
            }
            std::vector<std::pair<float, std::string>> choices;
            for (size_t i = 0; i < entry.texts.size(); ++i)
                choices.emplace_back ((float) i, entry.texts[i]);

            const auto differs = [&] (const std::string& what, const auto& lv2, const auto& expected)
            {
                expect (lv2 == expected, entry.id + ": " + what + " " + describe (lv2) + ", not " + describe (expected));
            };
            differs ("name", found->name, entry.name);
            differs ("minimum", found->minimum, entry.minimum);
            differs ("maximum", found->maximum, entry.maximum);
            differs ("default", found->defaultValue, entry.defaultValue);
            differs ("choices", found->scalePoints, choices);
            differs ("integer", found->integer, ! choices.empty());
            differs ("enumeration", found->enumeration, ! choices.empty());
            const auto unit = units.count (entry.id) != 0 ? "http://lv2plug.in/ns/extensions/units#" + units.at (entry.id) : "";
            differs ("unit", found->unit, unit);
        }
        auto* writable = lilv_world_find_nodes (bundle.world, lilv_plugin_get_uri (plugin), uri ("http://lv2plug.in/ns/ext/patch#writable").get(), nullptr);
        expect (lilv_nodes_size (writable) == 0, std::to_string (lilv_nodes_size (writable)) + " properties are patch:writable as well");
        lilv_nodes_free (writable);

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

class BundleLv2Metadata : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef KELVO_RENDER_TOOL
        GTEST_SKIP() << "kelvo-render is not built here; its parameter table is what the bundle is held against";
#endif
        table = readTable();
        ASSERT_TRUE (table.has_value());
    }

    std::optional<Table> table;
};

TEST_F (BundleLv2Metadata, HostsReadWhatThePluginHas)
{
    const auto problems = metadataProblems (KELVO_LV2_BUNDLE, *table);
    EXPECT_TRUE (problems.empty()) << join (problems);
}

// The verdict above fails where a host would see a fault: here a bundle whose Turtle lost the
// declaration of its second audio output.
TEST_F (BundleLv2Metadata, VerdictFailsOnABundleMissingAnOutputPort)
{
    // The port's description runs from its "] , [" to the next one's.
    const EditedBundle fixture ("dsp.ttl", [] (std::string ttl)
    {
        const auto port = ttl.rfind ("a lv2:OutputPort , lv2:AudioPort");
        const auto start = ttl.rfind ("\t] , [\n", port), end = ttl.find ("\t] , [\n", port);
        return port == std::string::npos || start == std::string::npos || end == std::string::npos
                   ? ttl
                   : ttl.erase (start, end - start);
    });
    // lilv then drops every port of the plug-in (an index is missing): the outputs are wrong either way.
    const auto problems = metadataProblems (fixture.path.string(), *table);
    EXPECT_TRUE (std::any_of (problems.begin(), problems.end(), [] (const auto& p) { return p.rfind ("audio outputs:", 0) == 0; }))
        << join (problems);
}

// ... and on a bundle whose ports lost their units and whose choices are plain numbers.
TEST_F (BundleLv2Metadata, VerdictFailsOnPortsWithoutUnitsOrChoices)
{
    const EditedBundle fixture ("dsp.ttl", [] (std::string ttl)
    {
        for (const std::string line : { "\t\tunits:unit units:db ;\n", "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n" })
            for (auto at = ttl.find (line); at != std::string::npos; at = ttl.find (line))
                ttl.erase (at, line.size());
        return ttl;
    });
    const auto problems = metadataProblems (fixture.path.string(), *table);
    for (const auto* expected : { "input: unit", "color: enumeration", "oversample: integer" })
        EXPECT_TRUE (std::any_of (problems.begin(), problems.end(), [&] (const auto& p) { return p.rfind (expected, 0) == 0; }))
            << expected << " is not among:" << join (problems);
}
