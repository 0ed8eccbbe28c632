#pragma once

// JUCE's messages (the editor's drawing and input, the processor's timers) dispatched on the host's
// thread, inside a call of its own that comes again and again (CLAP's timer, LV2's idle): our
// wrappers start no thread for them, and nothing of JUCE runs concurrently with the host's calls
// on that thread.
namespace jucemessages
{
    // Makes the calling thread JUCE's message thread, as the host's calls arrive on it.
    void adoptCallingThread();

    // The messages waiting, a bounded number of them, so that a flood cannot hold up the host. On
    // Windows the host's own message loop delivers JUCE's messages, and this does nothing.
    void dispatchPending();
}
