#pragma once

#include <functional>
#include <optional>
#include <string>

// How large the editor is drawn: a host's scale, when it gives one, and otherwise the desktop's,
// never the two multiplied. The window's logical size stays the same; only its pixels grow.
namespace editorscale
{
    // What X11 and the environment publish about the desktop's scale; empty where nothing is set.
    struct DesktopSettings
    {
        std::string gdkScale, qtScaleFactor;          // GDK_SCALE, QT_SCALE_FACTOR
        std::optional<int> windowScalingFactor;       // XSETTINGS Gdk/WindowScalingFactor
        std::optional<int> xftDpi;                    // XSETTINGS Xft/DPI, in 1024ths of a dot per inch
        std::string resources;                        // the root window's resources, Xft.dpi among them
    };

    // The desktop's scale: an override of the environment first, then XSETTINGS (the larger of
    // the window scale and the text resolution over 96 dpi), then the Xft.dpi resource, else 1;
    // in steps of 1/8, so that the window's 800x400 stays whole pixels at every scale.
    float desktopScaleFrom (const DesktopSettings&);

    // The desktop's settings as they are now: the XSETTINGS of the selection's owner of the
    // moment (read by xsettings::integerSettings: a property that is short or lies gives none) and
    // the display's resources, through JUCE's own connection to the X server, and the environment.
    DesktopSettings readDesktopSettings();

    // The one rule for every scale, the host's and the desktop's alike: 0.5 to 8, in steps of
    // 1/8, so that the window's 800x400 stays whole pixels and its picture fits in memory; none
    // for anything else (0, NaN, infinity, 100).
    std::optional<float> usableScale (double);

    // The scale to draw at: the host's where it gives one, the desktop's where it gives none (read
    // only then), and none (the scale in use stays) where the host's is not usable.
    std::optional<float> chooseScale (std::optional<float> hostScale, const std::function<float()>& desktopScale);
}
