// kelvo-report: measures the plug-in through its VST3 or LV2 bundle, loaded the way a DAW loads it, and
// writes plots and a summary into a folder.

#include "CommandLine.h"
#include "HostedPlugin.h"
#include "Report.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <stdexcept>

namespace
{
    // Printed as it stands, so the file names must follow the save calls in Report and the options
    // and defaults must follow run().
    const char* const usage = R"(Usage: kelvo-report [options]

Measures the Kelvo Mastering Tape Saturator VST3, loaded as a DAW loads it, and writes into a folder:
  voicings.png       magnitude response of each colour voicing at each oversampling factor
  transfer.png       static transfer curve at texture 0, 50 and 100 %
  harmonics.png      harmonics of a 1 kHz sine at a few drive settings and textures
  aliasing.png       aliasing of a 15 kHz sine under heavy drive, per oversampling factor
  summary.md         the plots with the measured numbers, latency per factor included
  measurements.json  the numbers for programs

Options:
  --out FOLDER     where to write (default: kelvo-report); created if missing
  --plugin PATH    the VST3 or LV2 (.lv2) bundle to measure (default: the VST3
                   installed beside this tool in ../lib/vst3, else the one built with it)
  --quick          shorter test signals: a few times faster, coarser below 100 Hz
  -h, --help       shows this help

Exit status: 0 on success, 1 when the plug-in or a file fails, 2 for a bad command line.
)";

    int fail (const juce::String& message, ExitCode code)
    {
        return failWith ("kelvo-report", message, code);
    }

    // Checks the arguments, the destination and the bundle in that order, so cheap mistakes are
    // reported before the long measurement. Exceptions from Report::write are not caught here and
    // pass to the caller.
    int run (const juce::StringArray& args)
    {
        juce::String folder = "kelvo-report", plugin = defaultBundle();
        bool quick = false;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            // Arguments are handled from left to right, so a bad one ahead of --help is reported
            // instead of the help.
            if (arg == "-h" || arg == "--help")
            {
                std::cout << usage;
                return success;
            }
            if (arg == "--quick")
                quick = true;
            else if (arg == "--out" || arg == "--plugin")
            {
                // The next argument is taken as the value whatever it looks like, and ++i keeps
                // the loop from reading it again. A repeated option overrides the earlier one.
                if (i + 1 >= args.size())
                    return fail (arg + " needs a value", badUsage);
                (arg == "--out" ? folder : plugin) = args[++i];
            }
            else
                return fail ("unexpected argument " + arg + " (see --help)", badUsage);
        }

        // Relative paths are resolved against the working directory; absolute ones are kept.
        const auto here = juce::File::getCurrentWorkingDirectory();
        const auto bundle = here.getChildFile (plugin);
        const auto destination = here.getChildFile (folder);
        if (destination.existsAsFile())
            return fail ("not a folder: " + destination.getFullPathName(), failure);

        // A bundle that does not load fails here, before the folder is made.
        juce::String error;
        // This instance is only a trial and is dropped at once; Report is given the path, not the
        // instance.
        if (HostedPlugin::load (bundle, error) == nullptr)
            return fail (error, failure);

        // std::endl flushes, so each file is announced as soon as it is in place.
        Report (bundle, quick).write (destination, [] (const juce::File& file)
                                      { std::cout << "wrote " << file.getFullPathName() << std::endl; });
        return success;
    }
}

int main (int argc, char* argv[])
{
    return runCommandLine ("kelvo-report", argc, argv, run);
}
