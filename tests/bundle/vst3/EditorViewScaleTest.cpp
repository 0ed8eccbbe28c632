// The editor's view as a bare VST3 host sizes it: the size it reports at the scale the host gives
// with setContentScaleFactor, or at the desktop's where the host gives none (the desktop's is in
// KELVO_DESKTOP_SCALE, set by tests/hidpi/on-desktop).
#include "DesktopScale.h"
#include "EnvironmentScale.h"
#include "RawVst3Host.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace Steinberg;

// Each row: the scales the host gives in turn, and the scale the view is then sized at. A host's
// 1 is 1 on any desktop; one no window can be drawn at keeps the scale in use.
TEST (EditorViewScale, TheHostsScaleWinsAndTheDesktopsStandsInForNone)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    const struct
    {
        std::vector<float> given;
        double scale; // 0: the desktop's
    } cases[] = {
        { {}, 0 },          { { 1.0f }, 1 },     { { 1.5f }, 1.5 },  { { 2.0f }, 2 },   { { 2.75f }, 2.75 },
        { { 2.0f, 1.0f }, 1 }, { { 1.5f, 1.0f }, 1 }, { { 0.0f }, 0 }, { { 0.01f }, 0 }, { { 100.0f }, 0 },
        { { 1.0e6f }, 0 },  { { nan }, 0 },      { { inf }, 0 },     { { 2.0f, 100.0f }, 2 }, { { 1.5f, nan }, 1.5 },
        { { 2.0f, 0.0f }, 2 },
    };
    for (const auto& c : cases)
    {
        const auto scale = c.scale > 0 ? c.scale : desktopScale();
        SCOPED_TRACE ("host's scales " + scalesText (c.given) + ", desktop's " + std::to_string (desktopScale()));
        auto* view = plugin.createView();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        if (! c.given.empty())
        {
            IPlugViewContentScaleSupport* scaling = nullptr;
            ASSERT_EQ (view->queryInterface (IPlugViewContentScaleSupport_iid, reinterpret_cast<void**> (&scaling)), kResultOk);
            for (const auto g : c.given)
                scaling->setContentScaleFactor (g);
            scaling->release();
        }
        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_EQ (size.getWidth(), scaled (800, scale));
        EXPECT_EQ (size.getHeight(), scaled (400, scale));
        view->release();
    }
}

// GDK_SCALE or QT_SCALE_FACTOR in the host's environment stands in for the desktop's scale.
TEST (EditorViewScale, TheScaleInTheHostsEnvironmentStandsInForTheDesktops)
{
    rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    for (const auto& environment : environmentScales)
    {
        SCOPED_TRACE (std::string (environment.variable) + "=" + environment.value);
        const ScopedEnvironment variable (environment.variable, environment.value);
        auto* view = plugin.createView();
        ASSERT_NE (view, nullptr);
        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_EQ (size.getWidth(), scaled (800, environment.scale));
        EXPECT_EQ (size.getHeight(), scaled (400, environment.scale));
        view->release();
    }
}
