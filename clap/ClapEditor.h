#pragma once

#include "EmbeddedEditor.h"

#include <clap/ext/gui.h>
#include <clap/host.h>

#include <juce_audio_processors/juce_audio_processors.h>

// The processor's editor embedded in a host's window (X11's on Linux, a Win32 one on Windows), as
// CLAP's gui extension drives it; CLAP sizes are physical pixels.
class ClapEditor
{
public:
    ClapEditor (juce::AudioProcessor& p, const clap_host_t* h) : host (h), editor (p, [this] (int width, int height) { requestResize (width, height); }) {}

    static bool isApiSupported (const char* api, bool isFloating);

    bool create (const char* api, bool isFloating);
    void destroy() { editor.destroy(); }
    // A new scale while the window is open resizes it and asks the host to follow.
    bool setScale (double scale) { return editor.setScale (scale); }
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool setParent (const clap_window_t&);
    bool setVisible (bool shouldBeVisible) { return editor.setVisible (shouldBeVisible); }

private:
    void requestResize (int width, int height) const;

    const clap_host_t* const host;
    EmbeddedEditor editor;
};
