// The LV2's own window at the scale a host gives (ui:scaleFactor, at instantiation and later
// through the options interface), or at the desktop's where it gives none (the desktop's is in
// KELVO_DESKTOP_SCALE, set by tests/hidpi/on-desktop): the size it asks the host for, the window
// it makes, and the knobs answering the pointer where they are drawn.
#include "DesktopScale.h"
#include "EmbeddedLv2Ui.h"
#include "EnvironmentScale.h"
#include "Lv2TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace lv2test;

namespace
{
    std::pair<int, int> sizeAt (double scale) { return { scaled (800, scale), scaled (400, scale) }; }
}

// Each row: the scale at instantiation (none: no ui:scaleFactor), the scales given later through
// the options interface, and the scale the window is then made at (0: the desktop's). A host's 1
// is 1 on any desktop; one no window can be drawn at keeps the scale in use.
TEST (BundleLv2UiScale, TheHostsScaleWinsAndTheDesktopsStandsInForNone)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        std::optional<float> atStart;
        std::vector<float> later;
        double scale;
    } cases[] = {
        { {}, {}, 0 },          { 1.0f, {}, 1 },         { 1.5f, {}, 1.5 },       { 2.0f, {}, 2 },
        { 2.75f, {}, 2.75 },    { 2.0f, { 1.0f }, 1 },   { 1.5f, { 1.0f }, 1 },   { 0.0f, {}, 0 },
        { 0.01f, {}, 0 },       { 100.0f, {}, 0 },       { 1.0e6f, {}, 0 },       { nan, {}, 0 },
        { inf, {}, 0 },         { 2.0f, { 100.0f }, 2 }, { 1.5f, { nan }, 1.5 },  { 2.0f, { 0.0f, 1.0e6f, inf }, 2 },
        { 100.0f, { 1.5f }, 1.5 },
    };
    for (const auto& c : cases)
    {
        const auto expected = sizeAt (c.scale > 0 ? c.scale : desktopScale());
        SCOPED_TRACE ("host's scale " + (c.atStart ? std::to_string (*c.atStart) : "none") + ", then " + scalesText (c.later)
                      + ", desktop's " + std::to_string (desktopScale()));
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        EmbeddedUi window (*plugin, c.atStart);
        ASSERT_TRUE (window.isOpen());
        window.idle();
        for (const auto l : c.later)
        {
            EXPECT_TRUE (window.setScaleFactor (l));
            window.idle();
        }
        ASSERT_FALSE (window.host.resizeRequests.empty());
        EXPECT_EQ (window.host.resizeRequests.back(), expected) << "the size asked for";
        EXPECT_TRUE (window.idleUntil ([&] { return window.pluginSize() == expected; }))
            << "the window " << window.pluginSize().first << "x" << window.pluginSize().second;
    }
}

// Each knob dragged up (Mix, at its top, down) from the centre where it is drawn, at the desktop's
// scale: that knob's port is written, and no other.
TEST (BundleLv2UiScale, ADragOnAKnobsDrawnCentreMovesItsParameter)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EmbeddedUi window (*plugin);
    ASSERT_TRUE (window.isOpen());
    const auto scale = desktopScale();
    window.idleUntil ([&] { return window.pluginSize() == sizeAt (scale); });

    const struct { const char* port; double x, y; int direction; } knobs[] = {
        { "input", 166, 179, 1 },      { "drive", 635, 179, 1 },      { "texture", 161, 342, 1 },
        { "color", 281, 342, 1 },      { "oversample", 400, 342, 1 }, { "mix", 520, 342, -1 },
        { "output", 639, 342, 1 },
    };
    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.port);
        window.idle();
        window.host.written.clear();
        const auto port = plugin->portIndex (knob.port);
        const auto before = plugin->control (knob.port);
        const auto x = scaled (knob.x, scale), y = scaled (knob.y, scale);
        window.mouse (ButtonPress, x, y);
        for (int step = 1; step <= 5; ++step)
            window.mouse (MotionNotify, x, y - knob.direction * scaled (20 * step, scale));
        window.mouse (ButtonRelease, x, y - knob.direction * scaled (100, scale));
        EXPECT_TRUE (window.idleUntil ([&] { return window.host.written.count (port) == 1
                                                    && (window.host.written.at (port) - before) * (float) knob.direction > 0.0f; }));
        window.idle();
        EXPECT_EQ (window.host.written.size(), 1u) << "only its own port";
        plugin->setControl (knob.port, window.host.written.count (port) == 1 ? window.host.written.at (port) : before);
        plugin->run();
    }
}

// GDK_SCALE or QT_SCALE_FACTOR in the host's environment stands in for the desktop's scale.
TEST (BundleLv2UiScale, TheScaleInTheHostsEnvironmentStandsInForTheDesktops)
{
    for (const auto& environment : environmentScales)
    {
        SCOPED_TRACE (std::string (environment.variable) + "=" + environment.value + ", desktop's " + std::to_string (desktopScale()));
        const ScopedEnvironment variable (environment.variable, environment.value);
        const auto expected = sizeAt (environment.scale);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        EmbeddedUi window (*plugin);
        ASSERT_TRUE (window.isOpen());
        ASSERT_FALSE (window.host.resizeRequests.empty());
        EXPECT_EQ (window.host.resizeRequests.back(), expected) << "the size asked for";
        EXPECT_TRUE (window.idleUntil ([&] { return window.pluginSize() == expected; }))
            << "the window " << window.pluginSize().first << "x" << window.pluginSize().second;
    }
}
