#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Checks of a saved state's text before and after JUCE's XML parser reads it.
namespace StateTextChecks
{
    // JUCE's XML parser, used as it is, can be made to run off the end of a malformed UTF-8
    // character or of a hexadecimal character reference cut off by the end of the text, to recurse
    // until the stack overflows (through deep nesting or an entity of a DTD that refers to itself),
    // to take quadratic time, and to loop for ever on a processing instruction followed by text
    // inside an element (it skips the instruction looking for text, then steps back before it). A
    // saved state is small, well-formed, has no DTD and no instruction but the declaration at its
    // start; anything else is refused before parsing.
    bool isSafeToParse (const char* text, int size);

    // JUCE's parser lets an element give an attribute twice, which is no well-formed XML: the tree
    // would read the first and save the last.
    bool repeatsAProperty (const juce::ValueTree& tree);
}
