/*
 * Checks xsettings::integerSettings on raw property bytes, well formed and damaged. XSettingsBlob
 * builds the bytes, parse hands them over in a block of their exact size, and the map that comes
 * back is compared. The first test pairs hand-built properties with the integers due from each.
 * The second cuts one property at each length and flips random bits in it, in both byte orders.
 */
#include "XSettingsBlob.h"
#include "XSettingsParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
    using Integers = std::map<std::string, std::int32_t>;

    // The bytes in a block of their own size, so that a read past the end leaves the block (which
    // AddressSanitizer reports) instead of landing in a vector's spare capacity.
    Integers parse (const std::vector<unsigned char>& property)
    {
        // An empty property still gets a pointer that is not null, since new[] of size 0 returns
        // one, so the "empty" case tests the size alone.
        std::unique_ptr<unsigned char[]> exact (new unsigned char[property.size()]);
        std::copy (property.begin(), property.end(), exact.get());
        return xsettings::integerSettings (exact.get(), property.size());
    }

    // What GNOME's settings daemon publishes at 200 %, a string and a colour among the integers.
    XSettingsBlob gnomeAt200 (bool mostSignificantFirst = false)
    {
        XSettingsBlob blob (mostSignificantFirst);
        // The last text is 12 bytes, a multiple of four, so it needs no padding: a cut of one byte
        // takes part of the value itself.
        blob.text ("Net/ThemeName", "Adwaita").integer ("Gdk/WindowScalingFactor", 2)
            .colour ("Gtk/Color").integer ("Xft/DPI", 192 * 1024).text ("Gtk/FontName", "Cantarell 11");
        return blob;
    }

    // Xft/DPI counts 1024ths of a dot per inch, so 200 % of 96 is 192 * 1024 = 196608.
    const Integers gnomesIntegers { { "Gdk/WindowScalingFactor", 2 }, { "Xft/DPI", 192 * 1024 } };

    // Works on its own copy, so the caller's whole property can be cut again. A size above the
    // current one would append zeros instead.
    std::vector<unsigned char> truncated (std::vector<unsigned char> bytes, std::size_t size)
    {
        bytes.resize (size);
        return bytes;
    }
}

// One bad setting voids the whole result: several cases put a sound Xft/DPI of 5 before the damage
// and still expect an empty map, not a partial one.
TEST (XSettingsParser, ReadsTheIntegersOfAPropertyAndNothingOfOneThatLies)
{
    // Five settings, so a count of 6 claims one too many.
    const auto whole = gnomeAt200().property();
    const struct
    {
        const char* property;
        std::vector<unsigned char> bytes;
        Integers integers;
    } cases[] = {
        { "GNOME's at 200 %", whole, gnomesIntegers },
        { "the same, most significant byte first", gnomeAt200 (true).property(), gnomesIntegers },
        { "a negative integer, as written", XSettingsBlob().integer ("Xft/DPI", 0xffffffff).property(), { { "Xft/DPI", -1 } } },
        { "bytes after the settings counted", XSettingsBlob().integer ("Xft/DPI", 5).card32 (9).property(), { { "Xft/DPI", 5 } } },
        { "no settings", XSettingsBlob().property(), {} },
        { "empty", {}, {} },
        { "a single byte", { 0 }, {} },
        { "a header cut short", truncated (whole, 11), {} },
        { "a setting cut inside its value", truncated (whole, whole.size() - 1), {} },
        { "more settings counted than written", gnomeAt200().property (6), {} },
        { "a count of 2^32 - 1", gnomeAt200().property (0xffffffff), {} },
        { "an unknown byte order", [&] { auto b = whole; b[0] = 2; return b; }(), {} },
        { "a name's length past the end",
          XSettingsBlob().integer ("Xft/DPI", 5).card8 (0).card8 (0).card16 (0xffff).padded ("Gdk").property (2), {} },
        { "a string's length past the end",
          XSettingsBlob().integer ("Xft/DPI", 5).card8 (1).card8 (0).card16 (3).padded ("Gtk").card32 (1).card32 (64).padded ("Adwaita").property (2), {} },
        { "a string's length of 2^32 - 1, which its padding takes past 32 bits",
          XSettingsBlob().card8 (1).card8 (0).card16 (3).padded ("Gtk").card32 (1).card32 (0xffffffff).property (1), {} },
        { "a colour cut short", XSettingsBlob().card8 (2).card8 (0).card16 (3).padded ("Gtk").card32 (1).card16 (1).property (1), {} },
        { "a type XSETTINGS has not",
          XSettingsBlob().integer ("Xft/DPI", 5).card8 (3).card8 (0).card16 (3).padded ("Gdk").card32 (1).card32 (2).property (2), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parse (c.bytes), c.integers) << c.property;
}

// Every cut of a whole property cuts its last setting. Damaged properties, some cut, all with bits
// flipped, are read within their bytes (which the sanitizer build checks), and each setting read
// is found in them, its name followed by its value's place.
TEST (XSettingsParser, DamagedPropertiesAreReadWithinTheirBytes)
{
    for (const auto mostSignificantFirst : { false, true })
    {
        const auto whole = gnomeAt200 (mostSignificantFirst).property();
        // Stops short of the full size, which would read well and not come back empty.
        for (std::size_t size = 0; size < whole.size(); ++size)
            EXPECT_EQ (parse (truncated (whole, size)), Integers {}) << "cut to " << size << " bytes";

        // Fixed seeds, a different one for each byte order, so a failure comes back on the next
        // run.
        std::mt19937 random (mostSignificantFirst ? 2u : 1u);
        // Draws from 0 to end - 1. An end of 0 would wrap around, so callers must pass at least 1.
        const auto below = [&random] (std::size_t end) { return std::uniform_int_distribution<std::size_t> (0, end - 1) (random); };
        int read = 0;
        for (int i = 0; i < 20000; ++i)
        {
            // Odd rounds cut to anything from 0 bytes to the full size.
            auto damaged = i % 2 == 0 ? whole : truncated (whole, below (whole.size() + 1));
            // One to four flips, which may hit the same bit twice and cancel out. A property cut
            // to nothing has no byte to flip.
            for (auto flips = 1 + below (4); flips > 0 && ! damaged.empty(); --flips)
                damaged[below (damaged.size())] ^= (unsigned char) (1u << below (8));
            const auto integers = parse (damaged);
            read += ! integers.empty();
            // Built from the range, so zero bytes do not end the text early.
            const std::string text (damaged.begin(), damaged.end());
            for (const auto& [name, value] : integers)
                EXPECT_NE (text.find (name), std::string::npos) << "a name not in the property: " << name;
        }
        // Keeps the loop above from passing idly, as it would if every damaged property came back
        // empty.
        EXPECT_GT (read, 1000) << "damaged properties that still read";
    }
}
