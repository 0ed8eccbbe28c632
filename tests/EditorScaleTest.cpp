#include "EditorScale.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using editorscale::DesktopSettings;

// What each desktop publishes, and the scale the editor takes from it.
TEST (EditorScale, TheDesktopsScaleFromWhatItPublishes)
{
    const struct
    {
        const char* desktop;
        DesktopSettings settings;
        float scale;
    } cases[] = {
        { "nothing published", {}, 1.0f },
        { "GNOME at 200 %", { "", "", 2, 192 * 1024, "" }, 2.0f },
        { "KDE at 150 %: the window scale's whole part, the rest in the text resolution", { "", "", 1, 144 * 1024, "" }, 1.5f },
        { "125 % and 175 % in the text resolution alone", { "", "", {}, 120 * 1024, "" }, 1.25f },
        { "175 %", { "", "", {}, 168 * 1024, "" }, 1.75f },
        { "a window scale alone", { "", "", 3, {}, "" }, 3.0f },
        { "text resolution below the window scale", { "", "", 2, 96 * 1024, "" }, 2.0f },
        { "a text resolution near 96 dpi is 100 %", { "", "", {}, 100 * 1024, "" }, 1.0f },
        { "the Xft.dpi resource", { "", "", {}, {}, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n" }, 2.0f },
        { "the resource at 150 %", { "", "", {}, {}, "Xft.dpi: 144" }, 1.5f },
        { "XSETTINGS before the resource", { "", "", 2, 192 * 1024, "Xft.dpi:\t96\n" }, 2.0f },
        { "a resource with another name", { "", "", {}, {}, "Xxft.dpi:\t192\nXft.dpix:\t192\n" }, 1.0f },
        { "GDK_SCALE before everything", { "2", "1.5", 1, 96 * 1024, "Xft.dpi:\t96\n" }, 2.0f },
        { "QT_SCALE_FACTOR, fractional", { "", "1.25", 2, 192 * 1024, "" }, 1.25f },
        { "overrides that are no scale are passed over", { "two", "0", 2, 192 * 1024, "" }, 2.0f },
        { "a window scale of 0 is none", { "", "", 0, {}, "Xft.dpi:\t144\n" }, 1.5f },
        { "absurd values are passed over", { "1e9", "", 1000, -96, "Xft.dpi:\t5000\n" }, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editorscale::desktopScaleFrom (c.settings), c.scale) << c.desktop;
}

// A host's scale under the desktop's rule: taken in steps of 1/8 where a window can be drawn at
// it, passed over (the scale in use stays) where none can; the desktop's only where the host is
// silent, never multiplied.
TEST (EditorScale, TheHostsScaleUnderTheSameRule)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        std::optional<float> host;
        std::optional<float> scale;
    } cases[] = {
        { std::nullopt, 2.0f }, { 1.0f, 1.0f }, { 1.5f, 1.5f }, { 2.75f, 2.75f }, { 8.0f, 8.0f }, { 0.5f, 0.5f },
        { 1.3f, 1.25f }, { 0.0f, {} }, { 0.01f, {} }, { -2.0f, {} }, { 8.5f, {} }, { 100.0f, {} }, { 1.0e6f, {} },
        { nan, {} }, { inf, {} }, { -inf, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editorscale::chooseScale (c.host, 2.0f), c.scale)
            << "host's scale " << (c.host ? std::to_string (*c.host) : "none") << " on a 200 % desktop";
}
