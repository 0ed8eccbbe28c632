#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

// The processor's editor embedded in a host's window (X11's on Linux, a Win32 one on Windows), at
// its fixed logical size times the host's scale, or where the host gives none the desktop's (on
// Windows, the DPI of the monitor the host's window is on). Sizes are physical pixels, as CLAP and
// LV2 give them.
class EmbeddedEditor
{
public:
    // `requestResize` asks the host for a new size of the window it embeds the editor in.
    EmbeddedEditor (juce::AudioProcessor& p, std::function<void (int width, int height)> requestResize)
        : processor (p), askHostToResize (std::move (requestResize)) {}
    ~EmbeddedEditor() { destroy(); }

    EmbeddedEditor (const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator= (const EmbeddedEditor&) = delete;

    bool create();
    void destroy();
    bool isOpen() const noexcept { return editor != nullptr; }

    // A scale the editor cannot be drawn at is refused (false), and the one in use stays. A new one
    // while the window is in the host's resizes it and asks the host to follow.
    bool setScale (double);
    bool getSize (int& width, int& height) const;
    // The host's window, its X11 window ID or HWND: the editor's window becomes its child.
    bool setParent (void* nativeParent);
    bool setVisible (bool);
    // The editor's own window, for a host that asks for it (LV2's widget).
    void* nativeWindow() const;

private:
    void applyScale();
    // applyScale, and the host asked to follow where the open window's size changed.
    void rescale();

    juce::AudioProcessor& processor;
    const std::function<void (int, int)> askHostToResize;
    std::optional<float> hostScale;
    // On Windows, where the host gives no scale: its window's monitor's, known once it is the parent.
    std::optional<float> parentScale;
    // The window the host embeds: the editor, scaled, fills it.
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
