#include "JuceMessages.h"

#include <juce_events/juce_events.h>

#if ! defined (_WIN32)
// JUCE's own Linux message pump, which its plug-in wrappers run on a thread of theirs.
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace jucemessages
{
    void adoptCallingThread()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void dispatchPending()
    {
       #if ! defined (_WIN32)
        // Bounds one call, so that a flood of messages cannot hold up the host's thread.
        constexpr int maximumMessages = 256;
        adoptCallingThread();
        for (int i = 0; i < maximumMessages && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
            ;
       #endif
    }
}
