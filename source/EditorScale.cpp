// JUCE's declarations of its X11 connection, which it keeps to itself unless asked.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "EditorScale.h"
#include "XSettingsParser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace editorscale
{
    namespace
    {
        constexpr double smallest = 0.5, largest = 8.0, steps = 8.0, baseDpi = 96.0;
        constexpr long propertyLimit = 1 << 16; // in 32-bit units: far beyond any desktop's settings

        // The same in every locale (strtod would follow LC_NUMERIC, which GTK and Qt hosts set to
        // the user's, with a decimal comma in German), and nothing after the number.
        std::optional<double> number (const std::string& text)
        {
            const auto trimmed = juce::String (text).trim().toStdString();
            const auto* end = trimmed.data() + trimmed.size();
            double value = 0.0;
            const auto [stop, error] = std::from_chars (trimmed.data(), end, value);
            return error == std::errc() && stop == end ? std::optional<double> (value) : std::nullopt;
        }

        std::optional<float> scaleOf (const std::string& text)
        {
            const auto value = number (text);
            return value ? usableScale (*value) : std::nullopt;
        }

        // "Xft.dpi:\t192" on a line of its own, as xrdb writes it.
        std::optional<float> resourceScale (const std::string& resources)
        {
            const std::string key = "Xft.dpi:";
            for (size_t line = 0; line < resources.size();)
            {
                const auto end = std::min (resources.find ('\n', line), resources.size());
                if (resources.compare (line, key.size(), key) == 0)
                    if (const auto dpi = number (resources.substr (line + key.size(), end - line - key.size())))
                        return usableScale (*dpi / baseDpi);
                line = end + 1;
            }
            return {};
        }

       #if defined (__linux__)
        std::string environment (const char* name)
        {
            const auto* value = std::getenv (name);
            return value != nullptr ? value : "";
        }
       #endif
    }

    std::optional<float> usableScale (double scale)
    {
        if (! std::isfinite (scale) || scale < smallest || scale > largest)
            return {};
        return (float) (std::round (scale * steps) / steps);
    }

    float desktopScaleFrom (const DesktopSettings& desktop)
    {
        for (const auto* override : { &desktop.gdkScale, &desktop.qtScaleFactor })
            if (const auto scale = scaleOf (*override))
                return *scale;

        // GNOME publishes both (its text resolution already holds the window scale); KDE and
        // fractional scales show only in the text resolution.
        std::optional<float> fromSettings;
        if (desktop.windowScalingFactor)
            fromSettings = usableScale (*desktop.windowScalingFactor);
        if (desktop.xftDpi)
            if (const auto scale = usableScale (*desktop.xftDpi / 1024.0 / baseDpi))
                fromSettings = std::max (fromSettings.value_or (*scale), *scale);
        if (fromSettings)
            return *fromSettings;

        return resourceScale (desktop.resources).value_or (1.0f);
    }

   #if defined (__linux__)
    DesktopSettings readDesktopSettings()
    {
        DesktopSettings desktop;
        desktop.gdkScale = environment ("GDK_SCALE");
        desktop.qtScaleFactor = environment ("QT_SCALE_FACTOR");

        auto* windowSystem = juce::XWindowSystem::getInstance();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr)
            return desktop;

        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x11 = juce::X11Symbols::getInstance();
        using juce::XWindowSystemUtilities::Atoms;
        // The settings of whichever client owns the selection now (JUCE's own copy knows only the
        // owner there was when it connected), read with every length checked: any client may own it.
        const auto selection = Atoms::getIfExists (display, ("_XSETTINGS_S" + juce::String (x11->xDefaultScreen (display))).toRawUTF8());
        const auto owner = selection != None ? x11->xGetSelectionOwner (display, selection) : None;
        const auto settingsAtom = Atoms::getIfExists (display, "_XSETTINGS_SETTINGS");
        if (owner != None && settingsAtom != None)
        {
            const juce::XWindowSystemUtilities::GetXProperty settings (display, owner, settingsAtom, 0, propertyLimit, false, settingsAtom);
            if (settings.success && settings.actualType == settingsAtom && settings.actualFormat == 8)
            {
                const auto integers = xsettings::integerSettings (settings.data, settings.numItems);
                const auto integer = [&integers] (const char* name) -> std::optional<int>
                {
                    const auto found = integers.find (name);
                    return found != integers.end() ? std::optional<int> (found->second) : std::nullopt;
                };
                desktop.windowScalingFactor = integer ("Gdk/WindowScalingFactor");
                desktop.xftDpi = integer ("Xft/DPI");
            }
        }

        const juce::XWindowSystemUtilities::GetXProperty resources (display, x11->xDefaultRootWindow (display),
                                                                    XA_RESOURCE_MANAGER, 0, propertyLimit, false, XA_STRING);
        if (resources.success && resources.data != nullptr && resources.actualFormat == 8)
            desktop.resources.assign (reinterpret_cast<const char*> (resources.data), resources.numItems);
        return desktop;
    }
   #else
    // Elsewhere the desktop's scale is not X11's: on Windows the wrappers hand the editor the DPI
    // of the monitor the host's window is on where the host gives no scale (JUCE's VST3 wrapper,
    // and ours for the CLAP), so what stands in for it here is 1.
    DesktopSettings readDesktopSettings() { return {}; }
   #endif

    std::optional<float> chooseScale (std::optional<float> hostScale, const std::function<float()>& desktopScale)
    {
        return hostScale ? usableScale (*hostScale) : desktopScale();
    }
}
