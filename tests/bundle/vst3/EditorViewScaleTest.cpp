// The editor's view as a bare VST3 host sizes it: the size it reports at the scale the host gives
// with setContentScaleFactor, or at the desktop's where the host gives none (the desktop's is in
// KELVO_DESKTOP_SCALE, set by tests/hidpi/on-desktop).
#include "EnvironmentScale.h"
#include "RawVst3Host.h"

#include <cstdlib>
#include <optional>

using namespace Steinberg;

TEST (EditorViewScale, TheHostsScaleWinsAndTheDesktopsStandsInForNone)
{
    const auto* desktop = std::getenv ("KELVO_DESKTOP_SCALE");
    const auto desktopScale = desktop != nullptr ? std::atof (desktop) : 1.0;
    rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    const std::optional<float> cases[] = { std::nullopt, 1.5f, 2.0f, 2.75f };
    for (const auto& hostScale : cases)
    {
        const auto scale = hostScale.value_or ((float) desktopScale);
        SCOPED_TRACE ("host's scale " + (hostScale ? std::to_string (*hostScale) : "none") + ", desktop's " + std::to_string (desktopScale));
        auto* view = plugin.createView();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        if (hostScale)
        {
            IPlugViewContentScaleSupport* scaling = nullptr;
            ASSERT_EQ (view->queryInterface (IPlugViewContentScaleSupport_iid, reinterpret_cast<void**> (&scaling)), kResultOk);
            EXPECT_EQ (scaling->setContentScaleFactor (*hostScale), kResultTrue);
            scaling->release();
        }
        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_EQ (size.getWidth(), (int32) std::lround (800 * scale));
        EXPECT_EQ (size.getHeight(), (int32) std::lround (400 * scale));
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
        EXPECT_EQ (size.getWidth(), (int32) std::lround (800 * environment.scale));
        EXPECT_EQ (size.getHeight(), (int32) std::lround (400 * environment.scale));
        view->release();
    }
}
