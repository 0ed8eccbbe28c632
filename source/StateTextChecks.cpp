#include "StateTextChecks.h"

#include <cstring>
#include <set>

namespace
{
    // Far beyond the few hundred bytes and three elements with content that a saved state has.
    constexpr int maximumStateTextBytes = 1 << 16;
    constexpr int maximumElementsWithContent = 256;

    // Steps over the character at index; false if its bytes are no well-formed UTF-8.
    bool isWellFormedUtf8Character (const juce::uint8* bytes, int size, int& index)
    {
        const auto lead = bytes[index++];
        if (lead < 0x80)
            return true;

        const auto extra = lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2
                         : lead >= 0xf0 && lead <= 0xf4 ? 3 : 0;
        if (extra == 0)
            return false;

        auto codePoint = (juce::uint32) (lead & (0x3f >> extra));
        for (int i = 0; i < extra; ++i, ++index)
        {
            if (index >= size || (bytes[index] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (juce::uint32) (bytes[index] & 0x3f);
        }

        constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        return codePoint >= smallest[extra] && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
    }

    // True if the character reference starting at index ("&#") ends with ';' after its digits.
    bool isCompleteCharacterReference (const juce::uint8* bytes, int size, int index)
    {
        index += 2;
        const auto hex = index < size && (bytes[index] == 'x' || bytes[index] == 'X');
        index += hex ? 1 : 0;

        const auto digitsStart = index;
        while (index < size && (hex ? juce::CharacterFunctions::getHexDigitValue (bytes[index]) >= 0
                                    : juce::CharacterFunctions::isDigit ((char) bytes[index])))
            ++index;

        return index > digitsStart && index < size && bytes[index] == ';';
    }
}

namespace StateTextChecks
{
    bool isSafeToParse (const char* text, int size)
    {
        if (size > maximumStateTextBytes)
            return false;

        const auto* bytes = reinterpret_cast<const juce::uint8*> (text);
        int elementsWithContent = 0;
        bool atStart = true; // nothing but white space so far

        // The parser stops at the first zero byte.
        for (int i = 0; i < size && bytes[i] != 0;)
        {
            const auto position = i;
            if (! isWellFormedUtf8Character (bytes, size, i))
                return false;

            if (bytes[position] == '<' && size - position >= 9 && std::memcmp (text + position, "<!DOCTYPE", 9) == 0)
                return false;

            if (bytes[position] == '<' && position + 1 < size && bytes[position + 1] == '?' && ! atStart)
                return false;

            atStart = atStart && juce::CharacterFunctions::isWhitespace ((char) bytes[position]);

            if (bytes[position] == '&' && position + 1 < size && bytes[position + 1] == '#'
                && ! isCompleteCharacterReference (bytes, size, position))
                return false;

            // Every level of nesting takes a '>' that does not close an empty element, however
            // the text is quoted; counting those bounds the nesting.
            if (bytes[position] == '>' && (position == 0 || bytes[position - 1] != '/')
                && ++elementsWithContent > maximumElementsWithContent)
                return false;
        }

        return true;
    }

    bool repeatsAProperty (const juce::ValueTree& tree)
    {
        std::set<juce::String> names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (! names.insert (tree.getPropertyName (i).toString()).second)
                return true;

        for (const auto& child : tree)
            if (repeatsAProperty (child))
                return true;

        return false;
    }
}
