#pragma once

// Damaged saved states of the plug-in, generated from good ones, for fuzzing what a host's restore
// hands to the plug-in.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace
{
    // Pieces of XML that parsers get wrong: unclosed and stray elements, character and entity
    // references (also cut short), comments, CDATA, declarations, quotes, odd bytes and numbers.
    const std::string xmlFragments[] = {
        "<", ">", "/>", "</", "<a>", "</a>", "<PARAM id=\"drive\" value=\"", "\"", "'", "=", " id=\"mix\"",
        "&", "&#", "&#x", "&#x4", "&#1", "&#x110000;", "&#0;", "&#xD800;", "&amp", "&lt;", "&unknown;",
        "<!--", "-->", "<![CDATA[", "]]>", "<?xml version=\"1.0\"?>", "<?", "?>",
        "<!DOCTYPE p [<!ENTITY e \"&e;\">]>", "<!ENTITY x \"y\">", "<PARAMETERS>", "</PARAMETERS>",
        "\xc3", "\xe2\x82", "\xf0\x9f\x8e", "\xff", std::string (1, '\0'), "nan", "-inf", "1e39", "-0",
    };

    // Damaged states in the ways disks, transfers, editors and attackers damage them.
    class StateMutator
    {
    public:
        // sizeFieldFromEnd: where a wrapper's size field of its own section sits, counted from the
        // end of the state (0 for none).
        StateMutator (uint32_t seed, size_t sizeFieldFromEnd) : random (seed), sizeFieldOffsetFromEnd (sizeFieldFromEnd) {}

        std::string mutate (std::string state)
        {
            for (auto n = 1 + below (3); n > 0; --n)
                mutateOnce (state);
            return state;
        }

    private:
        size_t below (size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t> (0, n - 1) (random); }

        void flipBit (std::string& state, size_t index)
        {
            if (index < state.size())
                state[index] = (char) (state[index] ^ (1 << below (8)));
        }

        void mutateOnce (std::string& state)
        {
            const auto size = state.size();
            switch (below (8))
            {
                case 0: // bits flipped anywhere
                    for (auto n = 1 + below (4); n > 0; --n)
                        flipBit (state, below (size));
                    break;
                case 1: // bits flipped in the wrapper's size field
                    if (sizeFieldOffsetFromEnd > 0 && size >= sizeFieldOffsetFromEnd)
                        flipBit (state, size - sizeFieldOffsetFromEnd + below (8));
                    break;
                case 2: // bits flipped in the wrapper's section
                    if (size >= 60)
                        flipBit (state, size - 60 + below (60));
                    break;
                case 3: // cut short
                    state.resize (below (size + 1));
                    break;
                case 4: // extended with bytes of any value
                    for (auto n = 1 + below (64); n > 0; --n)
                        state.push_back ((char) below (256));
                    break;
                case 5: // a length field of the plug-in's or the wrapper's set to an edge
                {
                    const uint64_t edges[] = { 0, 1, 7, 8, size - 8, size, size + 1, 0x7fffffff, 0x80000000, 0xffffffff,
                                             ~0ull, 1ull << 63, 1ull << 32 };
                    const auto value = edges[below (std::size (edges))];
                    const auto at = below (2) == 0 || sizeFieldOffsetFromEnd == 0 || size < sizeFieldOffsetFromEnd
                                        ? size_t { 4 } : size - sizeFieldOffsetFromEnd;
                    const auto width = at == 4 ? size_t { 4 } : size_t { 8 };
                    for (size_t i = 0; i < width && at + i < size; ++i)
                        state[at + i] = (char) (value >> (8 * i));
                    break;
                }
                default: // XML spliced into the plug-in's text, its length field kept in step
                {
                    const auto& piece = xmlFragments[below (std::size (xmlFragments))];
                    const auto textEnd = std::min (size, size_t { 8 } + lengthField (state));
                    const auto at = 8 + below (textEnd > 8 ? textEnd - 8 + 1 : 1);
                    if (at > size)
                        break;
                    state.insert (at, piece);
                    if (size >= 8 && below (4) != 0)
                        setLengthField (state, lengthField (state) + (uint32_t) piece.size());
                    break;
                }
            }
        }

        static uint32_t lengthField (const std::string& state)
        {
            uint32_t length = 0;
            for (size_t i = 0; i < 4 && 4 + i < state.size(); ++i)
                length |= (uint32_t) (unsigned char) state[4 + i] << (8 * i);
            return length;
        }

        static void setLengthField (std::string& state, uint32_t length)
        {
            for (size_t i = 0; i < 4; ++i)
                state[4 + i] = (char) (length >> (8 * i));
        }

        std::mt19937 random;
        size_t sizeFieldOffsetFromEnd;
    };

    // KELVO_FUZZ_STATES sets how many states a fuzz test restores (the sanitizer run of the test
    // command uses tens of thousands), KELVO_FUZZ_SEED the seed.
    inline long fuzzStateCount()
    {
        const auto* text = std::getenv ("KELVO_FUZZ_STATES");
        return text != nullptr ? std::strtol (text, nullptr, 10) : 20000;
    }

    inline uint32_t fuzzSeed()
    {
        const auto* text = std::getenv ("KELVO_FUZZ_SEED");
        return text != nullptr ? (uint32_t) std::strtoul (text, nullptr, 10) : 20261213u;
    }
}
