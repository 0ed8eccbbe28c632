#pragma once

#include <clap/ext/gui.h>
#include <clap/host.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// The processor's editor embedded in a host's window (X11's on Linux, a Win32 one on Windows), at
// its fixed logical size times the host's scale, or where the host gives none the desktop's (on
// Windows, the DPI of the monitor the host's window is on); CLAP sizes are physical pixels.
class ClapEditor
{
public:
    ClapEditor (juce::AudioProcessor& p, const clap_host_t* h) : processor (p), host (h) {}
    ~ClapEditor() { destroy(); }

    ClapEditor (const ClapEditor&) = delete;
    ClapEditor& operator= (const ClapEditor&) = delete;

    static bool isApiSupported (const char* api, bool isFloating);

    bool create (const char* api, bool isFloating);
    void destroy();
    // A new scale while the window is open resizes it and asks the host to follow.
    bool setScale (double);
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool setParent (const clap_window_t&);
    bool setVisible (bool);

private:
    void applyScale();
    // After a change of scale: the host is asked to give the open window its new size.
    void askHostToFollow (uint32_t previousWidth, uint32_t previousHeight);

    juce::AudioProcessor& processor;
    const clap_host_t* const host;
    std::optional<float> hostScale;
    // On Windows, where the host gives no scale: its window's monitor's, known once it is the parent.
    std::optional<float> parentScale;
    // The window the host embeds: the editor, scaled, fills it.
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
