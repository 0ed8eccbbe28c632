#pragma once

#include "WrappedProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The plug-in's saved state, byte for byte the VST3's component state, so that a project keeps
// its settings whichever of the two formats a host loads: the processor's own state, then the
// section JUCE's VST3 wrapper appends with its bypass.
namespace ClapState
{
    juce::MemoryBlock write (juce::AudioProcessor&, bool bypassed);

    struct Restored
    {
        bool accepted = false;            // either part was one of ours
        std::optional<bool> bypassed;     // what the wrapper's section holds, if it holds one
    };

    // Restores a state as the VST3 does, checks included: a wrapper's section that does not fit
    // is ignored and the whole state goes to the processor, which checks its own part.
    Restored read (WrappedProcessor&, const juce::MemoryBlock&);
}
