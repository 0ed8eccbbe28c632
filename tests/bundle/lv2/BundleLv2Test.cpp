// The LV2 bundle through its ports and its state interface, as an LV2 host drives it. Its state
// is the processor's own saved state, as text in JUCE's base-64 form. Built with AddressSanitizer, the
// fuzz test also proves that nothing reads outside what the host hands over.
#include "RawLv2Host.h"
#include "StateMutator.h"

#include <lv2/atom/atom.h>

#include <chrono>
#include <iostream>
#include <map>
#include <thread>

namespace
{
    std::unique_ptr<rawlv2::Plugin> load()
    {
        auto plugin = std::make_unique<rawlv2::Plugin> (KELVO_LV2_BUNDLE, KELVO_LV2_URI);
        return plugin->isLoaded() ? std::move (plugin) : nullptr;
    }

    // JUCE's base-64 form: the byte count, a dot, then six bits a character, least significant first.
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    std::string encode (const std::string& bytes)
    {
        auto text = std::to_string (bytes.size()) + ".";
        for (size_t first = 0; first < bytes.size() * 8; first += 6)
        {
            unsigned value = 0;
            for (size_t bit = first; bit < first + 6 && bit < bytes.size() * 8; ++bit)
                value |= (((unsigned char) bytes[bit / 8] >> (bit % 8)) & 1u) << (bit - first);
            text += alphabet[value];
        }
        return text;
    }

    std::string decode (const std::string& text)
    {
        const auto dot = text.find ('.');
        std::string bytes (std::stoul (text.substr (0, dot)), '\0');
        size_t bit = 0;
        for (auto c : text.substr (dot + 1))
            for (unsigned value = (unsigned) alphabet.find (c), i = 0; i < 6; ++i, ++bit)
                if (bit / 8 < bytes.size() && ((value >> i) & 1u) != 0)
                    bytes[bit / 8] = (char) (bytes[bit / 8] | (1 << (bit % 8)));
        return bytes;
    }

    // A text property as the plug-in stores it: its characters and a terminating zero.
    rawlv2::Plugin::Property textProperty (rawlv2::Plugin& plugin, uint32_t key, const std::string& text)
    {
        return { key, plugin.map (LV2_ATOM__String), text + '\0' };
    }

    std::string textOf (const rawlv2::Plugin::Property& p) { return p.value.substr (0, p.value.find ('\0')); }

    // A processor state laid out as the plug-in writes one.
    std::string processorState (const std::string& parameters)
    {
        const auto text = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)" + parameters + "</PARAMETERS>";
        std::string bytes = "VC2!";
        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) (text.size() >> shift);
        return bytes + text + '\0';
    }

    // Every parameter value the plug-in reports is a number in its range.
    void expectSaneValues (const std::map<std::string, float>& reported, const std::string& where)
    {
        const std::map<std::string, std::pair<float, float>> ranges {
            { "input", { -24, 24 } }, { "drive", { 0, 24 } }, { "texture", { 0, 100 } }, { "color", { 0, 3 } },
            { "oversample", { 0, 4 } }, { "mix", { 0, 100 } }, { "output", { -24, 24 } },
        };
        for (const auto& [uri, value] : reported)
        {
            const auto range = ranges.find (uri.substr (uri.rfind (':') + 1));
            ASSERT_NE (range, ranges.end()) << uri << ", " << where;
            ASSERT_TRUE (std::isfinite (value) && value >= range->second.first && value <= range->second.second)
                << uri << " = " << value << ", " << where;
        }
    }
}

TEST (BundleLv2, SavedSettingsSurviveARestoreIntoAnotherInstance)
{
    auto source = load();
    auto target = load();
    ASSERT_TRUE (source != nullptr && target != nullptr);

    const auto defaults = source->store();
    ASSERT_EQ (defaults.type, source->map (LV2_ATOM__String));
    ASSERT_EQ (encode (decode (textOf (defaults))), textOf (defaults));

    const auto moved = processorState (R"(<PARAM id="input" value="-12.0"/><PARAM id="drive" value="6.0"/>)"
                                       R"(<PARAM id="color" value="1.0"/><PARAM id="oversample" value="2.0"/>)");
    ASSERT_EQ (source->restore (textProperty (*source, defaults.key, encode (moved))), LV2_STATE_SUCCESS);
    const auto saved = source->store();
    EXPECT_NE (textOf (saved), textOf (defaults));
    for (const auto* value : { R"(id="input" value="-12.0")", R"(id="drive" value="6.0")", R"(id="color" value="1.0")",
                               R"(id="oversample" value="2.0")", R"(id="mix" value="100.0")" })
        EXPECT_NE (decode (textOf (saved)).find (value), std::string::npos) << value;

    ASSERT_EQ (target->restore (saved), LV2_STATE_SUCCESS);
    EXPECT_EQ (target->store().value, saved.value);

    // The restored values reach the parameters, which the plug-in reports to the host.
    target->run();
    auto reported = target->reportedValues();
    const std::string uri = KELVO_LV2_URI;
    EXPECT_EQ (reported[uri + ":input"], -12.0f);
    EXPECT_EQ (reported[uri + ":drive"], 6.0f);
    EXPECT_EQ (reported[uri + ":color"], 1.0f);
    EXPECT_EQ (reported[uri + ":oversample"], 2.0f);

}

// The latency port follows the oversampling choice (0 at "OFF"), and the host's bypass passes the
// input delayed by exactly that latency, so that the host's compensation holds either way.
TEST (BundleLv2, LatencyPortAndHostBypass)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto key = plugin->store().key;

    const auto runUntilLatency = [&] (float expected)
    {
        // The plug-in reports a new latency from its message thread, within 50 ms.
        for (int block = 0; block < 40 && plugin->latency != expected; ++block)
        {
            plugin->run();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_EQ (plugin->latency, expected);
    };

    runUntilLatency (0.0f);
    plugin->restore (textProperty (*plugin, key, encode (processorState (R"(<PARAM id="oversample" value="2.0"/>)"))));
    runUntilLatency (6.0f);

    plugin->setControl ("enabled", 0.0f);
    plugin->run();
    for (int block = 0; block < 3; ++block)
    {
        const auto previousInput = plugin->input;
        plugin->run();
        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ (plugin->output[c][3], previousInput[c][rawlv2::Plugin::blockSize - 3]) << c;
            ASSERT_EQ (plugin->output[c][100], plugin->input[c][94]) << c;
        }
    }
}

// Damaged states as an LV2 host opening a damaged session hands them over: the processor's state
// damaged before encoding, or its text damaged after (KELVO_FUZZ_STATES and KELVO_FUZZ_SEED set
// the run).
TEST (BundleLv2, NoDamagedStateHurtsTheHostOrTheAudio)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto good = plugin->store();
    const auto original = decode (textOf (good));
    const auto count = fuzzStateCount();
    const auto seed = fuzzSeed();

    StateMutator mutator (seed, 0);
    std::mt19937 random (seed);
    const auto below = [&] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (random); };
    const char* const edges[] = { "", "0", "-1", "1", "4294967295", "4294967296", "2147483647", "99999999999999", "+5", " 3" };
    const auto start = std::chrono::steady_clock::now();

    for (long i = 0; i < count; ++i)
    {
        auto property = textProperty (*plugin, good.key, encode (mutator.mutate (original)));
        switch (i % 4)
        {
            case 1: // the text damaged: characters changed, cut, or its byte count set to an edge
            {
                auto text = textOf (good);
                if (below (2) == 0)
                    text = edges[below (std::size (edges))] + text.substr (text.find ('.'));
                for (auto n = below (4); n > 0; --n)
                    text[below (text.size())] = (char) below (256);
                text.resize (below (text.size() + 1));
                property = textProperty (*plugin, good.key, text);
                break;
            }
            case 2: // no terminating zero, or another type
                property.value.pop_back();
                if (below (2) == 0)
                    property.type = plugin->map (below (2) == 0 ? LV2_ATOM__Chunk : LV2_ATOM__Int);
                break;
            default:
                break;
        }

        const auto where = "state " + std::to_string (i) + " of seed " + std::to_string (seed);
        plugin->restore (property);
        plugin->run();
        ASSERT_TRUE (plugin->outputIsFinite()) << where;
        expectSaneValues (plugin->reportedValues(), where);
        plugin->store();
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << "restored " << count << " damaged LV2 states (seed " << seed << ") in " << elapsed.count() << " s\n";
}
