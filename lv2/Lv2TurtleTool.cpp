// Writes the bundle's Turtle at build time, from a processor made as the LV2 makes it.
// Usage: kelvo_lv2_turtle BUNDLE_FOLDER BINARY_NAME
#include "Lv2Processor.h"
#include "Lv2Turtle.h"

#include <iostream>
#include <memory>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE_FOLDER BINARY_NAME\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto processor = makeLv2Processor();
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! bundle.createDirectory() || ! lv2turtle::writeBundle (*processor, bundle, juce::String::fromUTF8 (argv[2])))
    {
        std::cerr << "cannot write the Turtle into " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
