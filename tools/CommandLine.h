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
