#pragma once

#include "HostedPlugin.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <iostream>

// What the command-line tools share: their exit codes, their one-line errors and their main().
enum ExitCode { success = 0, failure = 1, badUsage = 2 };

// Prints "tool: message" as a single line on stderr and returns the exit code.
inline int failWith (const char* tool, const juce::String& message, ExitCode code)
{
    std::cerr << tool << ": " << message.replaceCharacters ("\r\n", "  ") << std::endl;
    return code;
}

// The VST3 bundle a tool loads unless --plugin names another: the one installed beside the tool, as
// the package and the release archive lay them out (PREFIX/bin and PREFIX/lib/vst3), else the one
// the build made beside it (KELVO_BUILT_VST3, relative to the tool's folder). The tool's own path
// comes from /proc/self/exe, so a tool found through PATH also finds its bundle.
inline juce::String defaultBundle()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory();
    const auto built = folder.getChildFile (KELVO_BUILT_VST3);
    const auto installed = folder.getSiblingFile ("lib/vst3").getChildFile (built.getFileName());
    return (installed.isDirectory() ? installed : built).getFullPathName();
}

// Runs a tool with JUCE initialised; an exception that escapes becomes a one-line failure.
template <typename Run>
int runCommandLine (const char* tool, int argc, char* argv[], Run&& run)
{
    const PluginFreeHome home; // before JUCE starts any thread
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        return run (juce::StringArray (argv + 1, argc - 1));
    }
    catch (const std::exception& e)
    {
        return failWith (tool, e.what(), failure);
    }
}
