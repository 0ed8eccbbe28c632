/*
 * Writes and reads a state made of the processor's bytes followed by a section with the bypass.
 * Only the end of the section can be recognised, so read() works backwards: identifier, tree size,
 * tree, leading zero. What is left in front goes to the processor.
 */
#include "ClapState.h"

namespace
{
    // The section: a zero (int64), a value tree with the bypass, the tree's size (int64) and this.
    constexpr char identifier[] = "JUCEPrivateData";
    // Without the terminating zero, which is not written either: 15 bytes, which makes the
    // overhead 31.
    constexpr size_t identifierSize = sizeof (identifier) - 1;
    constexpr size_t overhead = identifierSize + 2 * sizeof (juce::int64);
}

namespace ClapState
{
    juce::MemoryBlock write (juce::AudioProcessor& processor, bool bypassed)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        juce::MemoryOutputStream section;
        section.writeInt64 (0);
        juce::ValueTree privateData (identifier);
        privateData.setProperty ("Bypass", juce::var (bypassed), nullptr);
        privateData.writeToStream (section);
        // The size of the tree alone, so the leading zero's 8 bytes are taken off.
        section.writeInt64 ((juce::int64) (section.getDataSize() - sizeof (juce::int64)));
        section << identifier;

        state.append (section.getData(), section.getDataSize());
        return state;
    }

    Restored read (WrappedProcessor& processor, const juce::MemoryBlock& state)
    {
        const auto* bytes = static_cast<const char*> (state.getData());
        auto size = (juce::uint64) state.getSize();
        std::optional<bool> bypassed;

        if (size >= identifierSize + sizeof (juce::int64)
            && std::memcmp (bytes + size - identifierSize, identifier, identifierSize) == 0)
        {
            juce::uint64 privateSize = 0;
            std::memcpy (&privateSize, bytes + size - identifierSize - sizeof (juce::int64), sizeof privateSize);
            privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

            // The size is tested first, as the subtraction would wrap on a shorter state.
            if (size >= overhead && privateSize <= size - overhead)
            {
                // With 200 bytes and a tree of 40, size becomes 137, where the tree starts, and
                // then 129, the processor's part.
                size -= privateSize + identifierSize + sizeof (juce::int64);
                if (privateSize > 0)
                {
                    const auto tree = juce::ValueTree::readFromData (bytes + size, (size_t) privateSize);
                    bypassed = (bool) tree.getProperty ("Bypass", false);
                }
                size -= sizeof (juce::int64);
            }
        }

        const auto processorPartRestored = size > 0 && processor.restoreState (bytes, (int) size);
        return { processorPartRestored || bypassed.has_value(), bypassed };
    }
}
