#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where Direct2D cannot show what it draws (Wine stubs the composition swap chain through which
// JUCE's Direct2D renderer presents, and the window stays black), the editor's window draws with
// JUCE's software renderer; elsewhere with Direct2D, as JUCE chooses. Windows alone.
namespace windowsrenderer
{
    // For the window the editor is on now (none yet: nothing to do); Direct2D is tried once.
    void chooseFor (juce::Component& editor);
}
