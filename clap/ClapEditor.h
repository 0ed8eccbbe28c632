/*
 * Declares the owner of one editor at a time, which ClapPlugin drives from the host's GUI calls.
 */
#pragma once

#include <clap/ext/gui.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The processor's editor embedded in a host's X11 window, at its own fixed size.
class ClapEditor
{
public:
    explicit ClapEditor (juce::AudioProcessor& p) : processor (p) {}
    ~ClapEditor() { destroy(); }

    ClapEditor (const ClapEditor&) = delete;
    ClapEditor& operator= (const ClapEditor&) = delete;

    static bool isApiSupported (const char* api, bool isFloating);

    bool create (const char* api, bool isFloating);
    void destroy();
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool setParent (const clap_window_t&);
    bool setVisible (bool);

private:
    // Held by reference, so the processor must outlive this object, whose destructor still deletes
    // an editor made from it.
    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
