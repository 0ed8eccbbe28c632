#include "CommaLocale.h"
#include "EditorScale.h"
#include "XSettingsBlob.h"
#include "XSettingsOwner.h"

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
    {
        int desktopReads = 0;
        EXPECT_EQ (editorscale::chooseScale (c.host, [&desktopReads] { ++desktopReads; return 2.0f; }), c.scale)
            << "host's scale " << (c.host ? std::to_string (*c.host) : "none") << " on a 200 % desktop";
        EXPECT_EQ (desktopReads, c.host ? 0 : 1) << "the desktop is read only where the host gives no scale";
    }
}

// The XSETTINGS property as the editor reads it from the X server, published by an owner of the
// selection that writes whole settings, then too few bytes, then a count of settings it has not
// written: only whole settings are read, and nothing stays of those read before.
TEST (EditorScale, TheDesktopsXSettingsAreReadWithinTheirBytes)
{
    XSettingsOwner owner;
    ASSERT_TRUE (owner.connected()) << "a display, such as xvfb-run's";
    ASSERT_TRUE (owner.take()) << "the XSETTINGS selection, which another client (window " << owner.previousOwner()
                               << ") owns: run on a display of the test's own, such as xvfb-run's";
    XSettingsBlob gnome;
    gnome.integer ("Gdk/WindowScalingFactor", 2).text ("Net/ThemeName", "Adwaita").integer ("Xft/DPI", 192 * 1024);
    const struct
    {
        const char* property;
        std::vector<unsigned char> bytes;
        std::optional<int> windowScalingFactor, xftDpi;
    } cases[] = {
        { "GNOME's at 200 %", gnome.property(), 2, 192 * 1024 },
        { "a single byte", { 0 }, {}, {} },
        { "GNOME's again", gnome.property(), 2, 192 * 1024 },
        { "more settings counted than written", gnome.property (9), {}, {} },
        { "empty", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        owner.publish (c.bytes);
        const auto desktop = editorscale::readDesktopSettings();
        EXPECT_EQ (desktop.windowScalingFactor, c.windowScalingFactor) << c.property;
        EXPECT_EQ (desktop.xftDpi, c.xftDpi) << c.property;
    }
}

// The same scale from the same text in every locale: GTK and Qt hosts take the user's, in which
// "1.5" may be no number and "1,5" one.
TEST (EditorScale, TheDesktopsNumbersReadTheSameUnderALocaleWithADecimalComma)
{
    CommaLocale locale;
    ASSERT_TRUE (locale.isSet()) << locale.problem;
    const struct
    {
        const char* desktop;
        DesktopSettings settings;
        float scale;
    } cases[] = {
        { "QT_SCALE_FACTOR at 150 %", { "", "1.5", {}, {}, "" }, 1.5f },
        { "GDK_SCALE, fractional", { "1.25", "", {}, {}, "" }, 1.25f },
        { "the Xft.dpi resource with a fraction", { "", "", {}, {}, "Xft.dpi:\t144.0\n" }, 1.5f },
        { "a decimal comma is no number, as in the C locale", { "", "1,5", {}, {}, "Xft.dpi:\t192,0\n" }, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editorscale::desktopScaleFrom (c.settings), c.scale) << c.desktop;
}
