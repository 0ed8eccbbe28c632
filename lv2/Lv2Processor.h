#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The processor as the LV2 makes it, for the plug-in and for the Turtle written at build time
// alike: its parameters then carry the units LV2 hosts show.
std::unique_ptr<juce::AudioProcessor> makeLv2Processor();
