/*
 * Assembles the bundle's three Turtle documents as strings and writes them to disk. manifest() and
 * plugin() both take the processor's ranged parameters from parametersOf() and name them by
 * symbolOf(), so that a value in the preset finds its port by symbol. audioPort() and
 * parameterPort() return only the inside of a port's brackets, which plugin() opens and closes
 * around them. writeBundle() stores the texts under the file names that the manifest's
 * rdfs:seeAlso lines point to.
 */
#include "Lv2Turtle.h"

#include "Lv2Ports.h"

namespace
{
    const juce::String pluginUri (lv2uris::plugin);

    // Keeps the processor's own order, since plugin() numbers the ports by it. A parameter that is
    // not ranged lacks the range the Turtle needs and is left out. The pointers stay the
    // processor's and live no longer than it does.
    std::vector<juce::RangedAudioParameter*> parametersOf (juce::AudioProcessor& processor)
    {
        std::vector<juce::RangedAudioParameter*> result;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                result.push_back (ranged);
        return result;
    }

    // A number as Turtle reads a decimal (never an integer): hosts take port values as floats.
    juce::String number (float value)
    {
        const juce::String text (value);
        // Only a text with neither point nor exponent gets the suffix: 20 becomes 20.0, while 0.5
        // stays, and so does 1e-05, which .0 at its end would make unreadable.
        return text.containsAnyOf (".eE") ? text : text + ".0";
    }

    // The LV2 unit a parameter's label names, if any.
    juce::String unitOf (const juce::String& label)
    {
        const std::pair<const char*, const char*> units[] { { "dB", "units:db" }, { "%", "units:pc" }, { "Hz", "units:hz" },
                                                            { "ms", "units:ms" }, { "s", "units:s" } };
        // The whole label must match once trimmed, capitals included: " dB " gives units:db, while
        // "db" and "kHz" find nothing and their ports get no unit.
        for (const auto& [text, unit] : units)
            if (label.trim() == text)
                return unit;
        return {};
    }

    // JUCE holds a parameter's default and current value as 0 to 1, whereas the port takes them in
    // the units of lv2:minimum and lv2:maximum. On a linear range from -60 to 0, a normalised 0.5
    // comes out as -30.
    float plainOf (const juce::RangedAudioParameter& parameter, float normalised)
    {
        return parameter.convertFrom0to1 (normalised);
    }

    // The direction is joined to the word Port, so that "Input" gives lv2:InputPort. The group
    // must be one that plugin() declares under the plug: prefix, and the side a name from the
    // port-groups vocabulary.
    juce::String audioPort (const char* direction, uint32_t index, const char* symbol, const char* name, const char* group,
                            const char* side)
    {
        return juce::String ("\t\ta lv2:") + direction + "Port , lv2:AudioPort ;\n"
               "\t\tlv2:index " + juce::String (index) + " ;\n"
               "\t\tlv2:symbol \"" + symbol + "\" ;\n"
               "\t\tlv2:name \"" + name + "\" ;\n"
               "\t\tpg:group plug:" + group + " ;\n"
               "\t\tlv2:designation <http://lv2plug.in/ns/ext/port-groups#" + side + "> ;\n";
    }

    // The limits are the range's own ends, and the default is converted to match them. Every
    // property ends in a semicolon, so optional ones can follow before plugin() closes the
    // bracket.
    juce::String parameterPort (const juce::RangedAudioParameter& parameter, uint32_t index)
    {
        const auto& range = parameter.getNormalisableRange();
        juce::String port;
        port << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                "\t\tlv2:index " << (int) index << " ;\n"
                "\t\tlv2:symbol \"" << lv2turtle::symbolOf (parameter) << "\" ;\n"
                "\t\tlv2:name \"" << parameter.getName (1024) << "\" ;\n"
                "\t\tlv2:default " << number (plainOf (parameter, parameter.getDefaultValue())) << " ;\n"
                "\t\tlv2:minimum " << number (range.start) << " ;\n"
                "\t\tlv2:maximum " << number (range.end) << " ;\n";
        if (const auto unit = unitOf (parameter.getLabel()); unit.isNotEmpty())
            port << "\t\tunits:unit " << unit << " ;\n";

        // A choice is an integer enumeration of its texts.
        const auto steps = parameter.getNumSteps();
        // JUCE reports a huge step count for a parameter without steps, so the upper limit keeps a
        // continuous range from being listed value by value. The lower one keeps steps - 1, the
        // divisor in the mapping below, above zero.
        if (parameter.isDiscrete() && 2 <= steps && steps < 1000)
        {
            port << "\t\tlv2:portProperty lv2:integer , lv2:enumeration" << (parameter.isBoolean() ? " , lv2:toggled" : "") << " ;\n"
                    "\t\tlv2:scalePoint ";
            const auto texts = parameter.getAllValueStrings();
            // Entry 0 falls on the range's start and entry steps - 1 on its end, the others evenly
            // between. With three steps over 0 to 2, entry 1 gets 0 + 1 * 2 / 2 = 1.0. The comma
            // goes before each entry but the first, so none is left hanging.
            for (int i = 0; i < texts.size(); ++i)
                port << (i != 0 ? " , " : "") << "[\n"
                        "\t\t\trdfs:label \"" << texts[i] << "\" ;\n"
                        "\t\t\trdf:value " << number (juce::jmap ((float) i, 0.0f, (float) steps - 1.0f, range.start, range.end)) << " ;\n"
                        "\t\t]";
            port << " ;\n";
        }
        return port;
    }
}

namespace lv2turtle
{
    // The test for c < 128 is needed because JUCE's isLetterOrDigit also accepts letters outside
    // ASCII, which a symbol cannot hold. Ports are found by symbol, so two IDs must not differ
    // only in replaced characters: a-b and a.b would both become a_b.
    juce::String symbolOf (const juce::RangedAudioParameter& parameter)
    {
        juce::String symbol;
        for (const auto c : parameter.getParameterID())
            symbol << (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("_"));
        // A symbol may neither be empty nor begin with a digit: the ID 2nd-gain is 2nd_gain by now
        // and leaves as _2nd_gain, an empty one as a lone underscore.
        return symbol.isEmpty() || juce::CharacterFunctions::isDigit (symbol[0]) ? "_" + symbol : symbol;
    }

    // The preset records the processor as it stands at the call, so the caller must pass one that
    // still holds its defaults; the build tool passes one just made. The binary's name goes into a
    // URI and is escaped for it, a space becoming %20.
    juce::String manifest (juce::AudioProcessor& processor, const juce::String& binary)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        juce::String text;
        // The plug-in and its window name the same binary, and each sends the host on to its own
        // file for the details. Those names, dsp.ttl and ui.ttl, must stay the ones writeBundle()
        // uses.
        text << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
                "\n"
                "<" << pluginUri << ">\n"
                "\ta lv2:Plugin ;\n"
                "\tlv2:binary <" << juce::URL::addEscapeChars (binary, false) << "> ;\n"
                "\trdfs:seeAlso <dsp.ttl> .\n"
                "\n"
                "<" << lv2uris::ui << ">\n"
                "\ta ui:X11UI ;\n"
                "\tlv2:binary <" << juce::URL::addEscapeChars (binary, false) << "> ;\n"
                "\trdfs:seeAlso <ui.ttl> .\n"
                "\n"
                "<" << lv2uris::stateKey << ">\n"
                "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                "\trdfs:label \"state\" ;\n"
                "\trdfs:range xsd:string .\n"
                "\n"
                // The preset sets the ports, which hosts show, and the whole state, under the key a
                // restore reads, as a plain literal (which hosts hand over as an atom:String).
                "<" << lv2uris::defaultPreset << ">\n"
                "\ta pset:Preset ;\n"
                "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                "\trdfs:label \"" << processor.getProgramName (0) << "\" ;\n";
        // Takes each parameter's current value, not its default, so that the ports agree with the
        // state taken above.
        for (const auto* parameter : parametersOf (processor))
            text << "\tlv2:port [ lv2:symbol \"" << symbolOf (*parameter) << "\" ; pset:value "
                 << number (plainOf (*parameter, parameter->getValue())) << " ] ;\n";
        // This is JUCE's own base64, with the byte count and a dot in front, not the standard
        // kind: reading it back takes JUCE's matching decoder.
        text << "\tstate:state [ <" << lv2uris::stateKey << "> \"" << state.toBase64Encoding() << "\" ; ] .\n"
                "\n";
        return text;
    }

    // The ports form one lv2:port list, in which lv2:index, not the place in the text, decides a
    // port's number. The prefixes at the top serve the fragments from audioPort() and
    // parameterPort() too: rdf:, for one, is used only there.
    juce::String plugin (juce::AudioProcessor& processor)
    {
        // The parts after the major number become LV2's minor and micro version: 1.4.2 gives 4 and
        // 2. An absent part reads as an empty text and so as 0, as the micro version of 1.4 does.
        const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
        juce::String text;
        text << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
                "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                "@prefix plug:  <" << pluginUri << ":> .\n"
                "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
                "\n"
                "plug:input_group_1\n"
                "\ta pg:InputGroup ;\n"
                "\tlv2:name \"Input\" ;\n"
                "\tlv2:symbol \"input_group_1\" .\n"
                "\n"
                "plug:output_group_1\n"
                "\ta pg:OutputGroup ;\n"
                "\tlv2:name \"Output\" ;\n"
                "\tlv2:symbol \"output_group_1\" .\n"
                "\n"
                "<" << pluginUri << ">\n"
                "\tui:ui <" << lv2uris::ui << "> ;\n"
                "\ta lv2:Plugin ;\n"
                "\tdoap:name \"" << JucePlugin_Name << "\" ;\n"
                "\tdoap:description \"" << JucePlugin_Name << "\" ;\n"
                "\tlv2:minorVersion " << version[1].getIntValue() << " ;\n"
                "\tlv2:microVersion " << version[2].getIntValue() << " ;\n"
                "\tlv2:project [\n"
                "\t\ta doap:Project ;\n"
                "\t\tdoap:name \"" << JucePlugin_Name << "\" ;\n"
                "\t\tdoap:maintainer [\n"
                "\t\t\ta foaf:Person ;\n"
                "\t\t\tfoaf:name \"" << JucePlugin_Manufacturer << "\" ;\n"
                "\t\t\tfoaf:homepage <" << JucePlugin_ManufacturerWebsite << "> ;\n"
                "\t\t\tfoaf:mbox <mailto:" << JucePlugin_ManufacturerEmail << "> ;\n"
                "\t\t] ;\n"
                "\t\tdoap:release [\n"
                "\t\t\ta doap:Version ;\n"
                "\t\t\tdoap:revision \"" << JucePlugin_VersionString << "\" ;\n"
                "\t\t] ;\n"
                "\t] ;\n"
                // It needs none of the host's features: every LV2 host can load it.
                "\tlv2:optionalFeature\n"
                "\t\tlv2:hardRTCapable ,\n"
                "\t\turid:map ,\n"
                "\t\topts:options ,\n"
                "\t\tbufs:boundedBlockLength ;\n"
                "\tlv2:extensionData\n"
                "\t\tstate:interface ,\n"
                "\t\topts:interface ;\n"
                "\tpg:mainInput plug:input_group_1 ;\n"
                "\tpg:mainOutput plug:output_group_1 ;\n"
                "\tlv2:port [\n"
             << audioPort ("Input", lv2ports::audioInputs, "audio_in_1", "Audio In 1", "input_group_1", "left")
             << "\t] , [\n"
             << audioPort ("Input", lv2ports::audioInputs + 1, "audio_in_2", "Audio In 2", "input_group_1", "right")
             << "\t] , [\n"
             << audioPort ("Output", lv2ports::audioOutputs, "audio_out_1", "Audio Out 1", "output_group_1", "left")
             << "\t] , [\n"
             << audioPort ("Output", lv2ports::audioOutputs + 1, "audio_out_2", "Audio Out 2", "output_group_1", "right")
             // The atom ports carry nothing any more; they stay where saved sessions have the ports
             // after them, and a host may leave them unconnected.
             << "\t] , [\n"
                "\t\ta lv2:InputPort , atom:AtomPort ;\n"
                "\t\trsz:minimumSize 8192 ;\n"
                "\t\tatom:bufferType atom:Sequence ;\n"
                "\t\tatom:supports\n"
                "\t\t\ttime:Position ;\n"
                "\t\tlv2:designation lv2:control ;\n"
                "\t\tlv2:index " << (int) lv2ports::controlInput << " ;\n"
                "\t\tlv2:symbol \"in\" ;\n"
                "\t\tlv2:name \"In\" ;\n"
                "\t\tlv2:portProperty lv2:connectionOptional ;\n"
                "\t] , [\n"
                "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
                "\t\trsz:minimumSize 8192 ;\n"
                "\t\tatom:bufferType atom:Sequence ;\n"
                "\t\tlv2:designation lv2:control ;\n"
                "\t\tlv2:index " << (int) lv2ports::controlOutput << " ;\n"
                "\t\tlv2:symbol \"out\" ;\n"
                "\t\tlv2:name \"Out\" ;\n"
                "\t\tlv2:portProperty lv2:connectionOptional ;\n"
                "\t] , [\n"
                "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
                "\t\tlv2:designation lv2:latency ;\n"
                "\t\tlv2:symbol \"latency\" ;\n"
                "\t\tlv2:name \"Latency\" ;\n"
                "\t\tlv2:index " << (int) lv2ports::latency << " ;\n"
                "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
                "\t\tunits:unit units:frame ;\n"
                "\t] , [\n"
                "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                "\t\tlv2:designation lv2:freeWheeling ;\n"
                "\t\tlv2:symbol \"freeWheeling\" ;\n"
                "\t\tlv2:name \"Free Wheeling\" ;\n"
                "\t\tlv2:default 0.0 ;\n"
                "\t\tlv2:minimum 0.0 ;\n"
                "\t\tlv2:maximum 1.0 ;\n"
                "\t\tlv2:index " << (int) lv2ports::freeWheeling << " ;\n"
                "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
                "\t] , [\n"
                "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                "\t\tlv2:designation lv2:enabled ;\n"
                "\t\tlv2:symbol \"enabled\" ;\n"
                "\t\tlv2:name \"Enabled\" ;\n"
                "\t\tlv2:default 1.0 ;\n"
                "\t\tlv2:minimum 0.0 ;\n"
                "\t\tlv2:maximum 1.0 ;\n"
                "\t\tlv2:index " << (int) lv2ports::enabled << " ;\n"
                "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";
        // Each turn first closes the bracket the port before it left open, and the text after the
        // loop closes the last one, which is the enabled port's if there are no parameters. The
        // first parameter gets index 9 and the third 11, so one inserted between others would move
        // every port after it.
        auto index = lv2ports::firstParameter;
        for (const auto* parameter : parametersOf (processor))
            text << "\t] , [\n" << parameterPort (*parameter, index++);
        text << "\t] ;\n"
                "\topts:supportedOption\n"
                "\t\tbufs:maxBlockLength .\n";
        return text;
    }

    // These lists must agree with how Lv2Ui uses the host's features. create() returns nothing
    // without the parent window or the instance, and parameter changes are written from idle(), so
    // these are required; touch and options are optional because Lv2Ui goes on without them.
    juce::String ui()
    {
        juce::String text;
        text << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
                "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
                "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                "\n"
                "<" << lv2uris::ui << ">\n"
                "\tlv2:extensionData\n"
                "\t\tui:idleInterface ,\n"
                "\t\topts:interface ,\n"
                "\t\tui:resize ;\n"
                "\n"
                "\tlv2:requiredFeature\n"
                "\t\tui:idleInterface ,\n"
                "\t\turid:map ,\n"
                "\t\tui:parent ,\n"
                "\t\t<http://lv2plug.in/ns/ext/instance-access> ;\n"
                "\n"
                "\tlv2:optionalFeature\n"
                "\t\tui:noUserResize ,\n"
                "\t\tui:touch ,\n"
                "\t\topts:options ;\n"
                "\n"
                "\topts:supportedOption\n"
                "\t\tui:scaleFactor ,\n"
                "\t\tparam:sampleRate .\n";
        return text;
    }

    // All three texts are built before the first file is written. The first failure ends the work
    // and leaves the files already written in place, so after false the bundle may be incomplete.
    bool writeBundle (juce::AudioProcessor& processor, const juce::File& bundle, const juce::String& binary)
    {
        const std::pair<const char*, juce::String> files[] { { "manifest.ttl", manifest (processor, binary) },
                                                             { "dsp.ttl", plugin (processor) },
                                                             { "ui.ttl", ui() } };
        // The two false arguments keep UTF-16 and a byte order mark out, since Turtle is UTF-8;
        // the last argument keeps line ends the same on every platform.
        for (const auto& [name, text] : files)
            if (! bundle.getChildFile (name).replaceWithText (text, false, false, "\n"))
                return false;
        return true;
    }
}
