// kelvo-render: renders a WAV file (or a built-in demo) through the plug-in's VST3 or LV2 bundle or
// its CLAP, loaded the way a DAW loads it.

#include "CommandLine.h"
#include "DemoSignal.h"
#include "EditorScale.h"
#include "HostedPlugin.h"
#include "ParameterTable.h"
#include "ProgressBar.h"
#include "WavInput.h"
#include "WavOutput.h"

#include <iostream>
#include <utility>
#include <vector>

namespace
{
    // Renders shorter than this finish before a progress bar would be of any use.
    constexpr double progressBarSeconds = 20.0;

    // The ranges, choices and defaults below are typed by hand, not read from the plug-in, so a
    // change to its parameters, to parse() or to the defaults in Options has to be repeated here.
    // Being a raw string, it prints with exactly these line breaks and columns.
    const char* const usage = R"(Usage: kelvo-render [options] [INPUT.wav] -o OUTPUT.wav
       kelvo-render --list-parameters [--json] [--plugin PATH]
       kelvo-render --editor [--set NAME=VALUE]... [--plugin PATH]

Renders a WAV file through the Kelvo Mastering Tape Saturator VST3, loaded as a DAW loads it.
Without INPUT it renders a built-in demo: 8 seconds of bass, chords and noise bursts, 48 kHz stereo.

Options:
  -o, --output FILE   the WAV file to write, at the input's sample rate and channel count
  --set NAME=VALUE    sets a parameter before rendering; repeat for several. NAME is its identifier
                      or display name, VALUE a number in its range or one of its texts:
                        input -24..24 (dB), drive 0..24 (dB), texture 0..100 (%),
                        color N|R|S|O, oversample OFF|2x|4x|8x|16x, mix 0..100 (%),
                        output -24..24 (dB)
  --bits 16|24|32     output samples: 16 or 24-bit integer, or 32-bit float (the default)
  --plugin PATH       the VST3 or LV2 (.lv2) bundle or the CLAP (.clap) to load (default: the VST3
                      installed beside this tool in ../lib/vst3, else the one built with it)
  --list-parameters   prints every parameter as the host sees it through the bundle (identifier,
                      name, range, default, texts) and renders nothing; --json prints it as JSON:
                      {"plugin", "format", "parameters": [{"index", "id", "name", "minimum",
                      "maximum", "default", "steps", "unit", "texts"}]}, with plain values (a
                      choice's index) and "steps" the number of distinct values (0: continuous)
  --editor            shows the plug-in's editor in a window, as a host shows it, with the --set
                      values applied, and renders nothing; runs until the window is closed
  -h, --help          shows this help

Input: mono or stereo WAV, 8/16/24/32-bit integer or 32-bit float, 8 to 384 kHz.
Output sample n lines up with input sample n: the plug-in's latency is compensated and its tail
is flushed. The output file appears only once it is complete.
Exit status: 0 on success, 1 when a file or the plug-in fails, 2 for a bad command line.
)";

    // Hands the exit code back, so that a caller can report and leave in one statement: return
    // fail (...).
    int fail (const juce::String& message, ExitCode code)
    {
        return failWith ("kelvo-render", message, code);
    }

    // The defaults describe a plain render. An empty input selects the built-in demo, while an
    // empty output is accepted only in the modes that write no file.
    struct Options
    {
        juce::String input, output, plugin = defaultBundle();
        // A list and not a map: a parameter named twice is set twice, the later value last.
        std::vector<std::pair<juce::String, juce::String>> settings; // in the order given
        int bits = 32;
        bool help = false, listParameters = false, json = false, editor = false;
    };

    // Fills `options`; returns an error text for a bad command line.
    juce::String parse (const juce::StringArray& args, Options& options)
    {
        // The index also moves inside the loop, since an option that takes a value consumes the
        // argument after it.
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Takes the next argument as the option's value, whatever it looks like: "-o --json"
            // names an output file called --json. The error comes back as text, and an empty text
            // means that `into` was filled.
            const auto value = [&] (juce::String& into) -> juce::String
            {
                if (i + 1 >= args.size())
                    return arg + " needs a value";
                into = args[++i];
                return {};
            };

            // Help does not end the parsing, so a bad argument after it is still reported as an
            // error and the help is not shown.
            if (arg == "-h" || arg == "--help")
                options.help = true;
            else if (arg == "--list-parameters")
                options.listParameters = true;
            else if (arg == "--json")
                options.json = true;
            else if (arg == "--editor")
                options.editor = true;
            else if (arg == "-o" || arg == "--output")
            {
                if (auto error = value (options.output); error.isNotEmpty())
                    return error;
            }
            else if (arg == "--plugin")
            {
                if (auto error = value (options.plugin); error.isNotEmpty())
                    return error;
            }
            else if (arg == "--bits")
            {
                juce::String bits;
                if (auto error = value (bits); error.isNotEmpty())
                    return error;
                // Compared as text, so "16.0" or "024" is refused and the conversion below can
                // only give 16, 24 or 32.
                if (bits != "16" && bits != "24" && bits != "32")
                    return "--bits must be 16, 24 or 32, not \"" + bits + "\"";
                options.bits = bits.getIntValue();
            }
            else if (arg == "--set")
            {
                juce::String setting;
                if (auto error = value (setting); error.isNotEmpty())
                    return error;
                // Splits at the first equals sign, so "a=b=c" sets a to "b=c". Only the name is
                // trimmed here; the value goes on as typed, even when it is empty.
                const auto name = setting.upToFirstOccurrenceOf ("=", false, false).trim();
                // Without an equals sign the name would be the whole text, so its presence is
                // checked separately from the empty name in "=5".
                if (! setting.containsChar ('=') || name.isEmpty())
                    return "--set expects NAME=VALUE, not \"" + setting + "\"";
                options.settings.emplace_back (name, setting.fromFirstOccurrenceOf ("=", false, false));
            }
            else if (arg.startsWith ("-") && arg != "-")
                return "unknown option " + arg + " (see --help)";
            else if (options.input.isNotEmpty())
                return "more than one input file: " + options.input + ", " + arg;
            else
                options.input = arg;
        }

        // Which options go together is checked after the loop, so their order on the command line
        // makes no difference.
        if (options.json && ! options.listParameters)
            return "--json goes with --list-parameters";
        if (options.listParameters && (options.input.isNotEmpty() || options.output.isNotEmpty() || ! options.settings.empty()))
            return "--list-parameters renders nothing: it takes no input, output or --set";
        // --set is absent from this check because the editor opens with those values applied.
        if (options.editor && (options.listParameters || options.input.isNotEmpty() || options.output.isNotEmpty()))
            return "--editor renders nothing: it takes no input, output or --list-parameters";
        if (! options.help && ! options.listParameters && ! options.editor && options.output.isEmpty())
            return "no output file given (-o OUTPUT.wav)";
        return {};
    }

    // A relative path is resolved against the folder the tool was started in; an absolute path
    // comes through getChildFile() unchanged.
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Returns the first refused setting's error, empty when every one applied.
    juce::String applySettings (HostedPlugin& plugin, const Options& options)
    {
        // Settings ahead of the refused one stay applied to the instance; both callers give up on
        // it at that point.
        for (const auto& [name, value] : options.settings)
            if (auto error = plugin.setParameter (name, value); error.isNotEmpty())
                return error;
        return {};
    }

    // The plug-in's editor in a top-level window, as a host opens it; closing it ends the tool.
    class EditorWindow : public juce::DocumentWindow
    {
    public:
        EditorWindow (const juce::String& title, juce::AudioProcessorEditor* editor)
            : DocumentWindow (title, juce::Colours::black, closeButton)
        {
            setUsingNativeTitleBar (true);
            // The window takes ownership of the editor and deletes it with itself; `true` makes
            // the window's size follow the editor's.
            setContentOwned (editor, true);
            setVisible (true);
        }

        // Only ends the message loop. The window itself goes when showEditor() returns.
        void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
    };

    // Blocks until the window is closed. The plug-in belongs to the caller and so outlives the
    // editor, which is destroyed with the window at the end of this function.
    int showEditor (HostedPlugin& plugin)
    {
        // Without an X display (none given, or no libX11 to reach it) JUCE finds no screen.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return fail ("no display to show the editor on (DISPLAY is \""
                             + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) + "\")",
                         failure);
        // Null for a CLAP, whose ClapInstance creates no editor. Otherwise the editor is the
        // caller's to delete, until the window below takes it over.
        auto* editor = plugin.getInstance().createEditorIfNeeded();
        if (editor == nullptr)
            return fail ("the plug-in has no editor", failure);

        // JUCE's hosting gives a plug-in 1 on a scaled desktop, where JUCE knows no scale but a
        // standalone application's: the tool gives the desktop's, as a host on that desktop does.
        editor->setScaleFactor (editorscale::desktopScaleFrom (editorscale::readDesktopSettings()));
        // Made after the scale is set, so that the window is fitted to an editor that already
        // knows its scale.
        EditorWindow window (plugin.getInstance().getName(), editor);
        // Printed and flushed before the loop starts, so that a script reading the output sees it
        // while the window is still open.
        std::cout << "showing the " << plugin.getFormatName() << " editor, " << editor->getWidth() << "x"
                  << editor->getHeight() << "; close its window to quit" << std::endl;
        juce::MessageManager::getInstance()->runDispatchLoop();
        return success;
    }

    // Each mode returns as soon as it is done, and what is left is the render. There the cheaper
    // checks come first: the input is opened before the plug-in is loaded, and the output is
    // created only once the plug-in has accepted the format.
    int run (const juce::StringArray& args)
    {
        Options options;
        if (const auto error = parse (args, options); error.isNotEmpty())
            return fail (error, badUsage);
        if (options.help)
        {
            std::cout << usage;
            return success;
        }

        juce::String error;
        if (options.listParameters)
        {
            const auto plugin = HostedPlugin::load (fileFromArgument (options.plugin), error);
            if (plugin == nullptr)
                return fail (error, failure);
            const auto entries = ParameterTable::describe (plugin->getInstance());
            std::cout << (options.json ? ParameterTable::toJson (entries, plugin->getInstance().getName(), plugin->getFormatName())
                                       : ParameterTable::toText (entries))
                      << std::endl;
            return success;
        }
        if (options.editor)
        {
            const auto plugin = HostedPlugin::load (fileFromArgument (options.plugin), error);
            if (plugin == nullptr)
                return fail (error, failure);
            // A refused setting came from the command line, so it exits with 2, unlike a bundle
            // that fails to load, which exits with 1.
            if (const auto settingError = applySettings (*plugin, options); settingError.isNotEmpty())
                return fail (settingError, badUsage);
            return showEditor (*plugin);
        }

        // From here on a null input means that the demo is rendered: the format, the reader and
        // the closing message all test for it.
        std::unique_ptr<WavInput> input;
        juce::AudioBuffer<float> demo;
        if (options.input.isNotEmpty())
        {
            input = WavInput::open (fileFromArgument (options.input), error);
            if (input == nullptr)
                return fail (error, failure);
        }
        else
        {
            demo = DemoSignal::render();
        }

        const auto sampleRate = input != nullptr ? input->getSampleRate() : DemoSignal::sampleRate;
        const auto numChannels = input != nullptr ? input->getNumChannels() : DemoSignal::numChannels;
        const auto numSamples = input != nullptr ? input->getLengthInSamples() : (juce::int64) demo.getNumSamples();

        auto plugin = HostedPlugin::load (fileFromArgument (options.plugin), error);
        if (plugin == nullptr)
            return fail (error, failure);

        // Has to come before prepare(), as HostedPlugin::setParameter() demands.
        if (const auto settingError = applySettings (*plugin, options); settingError.isNotEmpty())
            return fail (settingError, badUsage);

        // The texts are read back from the plug-in once all settings are in, so the message shows
        // what it holds and not what was typed. With drive=6 and then drive=12 both entries read
        // the same final value, and the duplicate is dropped.
        juce::StringArray applied;
        for (const auto& setting : options.settings)
            applied.addIfNotAlreadyThere (setting.first + " " + plugin->getParameterText (setting.first));

        if (! plugin->prepare (sampleRate, numChannels, error))
            return fail (error, failure);

        const auto destination = fileFromArgument (options.output);
        auto output = WavOutput::create (destination, sampleRate, numChannels, options.bits, error);
        if (output == nullptr)
            return fail (error, failure);

        // At 48 kHz the bar needs more than 960000 samples; the demo, with 384000, goes without.
        ProgressBar progress ("rendering", (double) numSamples > progressBarSeconds * sampleRate);
        const auto rendered = plugin->render (
            numSamples,
            [&] (juce::AudioBuffer<float>& block, juce::int64 position)
            {
                // The demo is at most DemoSignal::seconds long, 384000 samples, so narrowing the
                // position to int loses nothing. Its channel count is the one given to prepare(),
                // so each channel of the block has a source.
                if (input != nullptr)
                    input->read (block, position);
                else
                    for (int ch = 0; ch < numChannels; ++ch)
                        block.copyFrom (ch, 0, demo, ch, (int) position, block.getNumSamples());
            },
            [&] (const juce::AudioBuffer<float>& block) { return output->write (block); },
            [&] (double fraction) { progress.update (fraction); });

        // commit() runs only after a complete render, so a render that was stopped is never
        // committed. A write that fails in the middle brings no text of its own, hence the general
        // message when `error` is empty.
        if (! rendered || ! output->commit (error))
            return fail (error.isNotEmpty() ? error : "cannot write " + destination.getFullPathName(), failure);

        // The length comes from the input's sample count, so the demo reads 384000 / 48000 = "8.00
        // s".
        std::cout << "wrote " << destination.getFullPathName() << ": "
                  << (input != nullptr ? "" : "built-in demo, ")
                  << juce::String ((double) numSamples / sampleRate, 2) << " s, " << sampleRate << " Hz, "
                  << (numChannels == 1 ? "mono" : "stereo") << ", "
                  << (options.bits == 32 ? juce::String ("32-bit float") : juce::String (options.bits) + "-bit")
                  << (applied.isEmpty() ? juce::String() : ", " + applied.joinIntoString (", "))
                  << ", latency of " << plugin->getLatencySamples() << " samples compensated" << std::endl;
        return success;
    }
}

int main (int argc, char* argv[])
{
    // run() gets the arguments without the program name, and its result becomes the exit status.
    return runCommandLine ("kelvo-render", argc, argv, run);
}
