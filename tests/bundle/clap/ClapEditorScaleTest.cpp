// The editor at the scale a CLAP host gives, or at the desktop's where it gives none (the desktop's
// is in KELVO_DESKTOP_SCALE, set by tests/hidpi/on-desktop): its physical size, the window the host
// gets, the knobs under the pointer where they are drawn, and the artwork drawn at the screen's
// resolution.
#include "ClapHostWindow.h"
#include "DesktopScale.h"
#include "EnvironmentScale.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

using clapwindow::HostWindow;
using clapwindow::runTimersUntil;

namespace
{
    // Room for the editor at the largest scale tried.
    constexpr int hostWidth = 2400, hostHeight = 1200;

    struct OpenEditor
    {
        explicit OpenEditor (std::optional<double> hostScale)
        {
            if (! plugin.isLoaded() || host.display == nullptr)
                return;
            created = plugin.gui->create (plugin.plugin, CLAP_WINDOW_API_X11, false);
            if (created && hostScale)
                scaleTaken = plugin.gui->set_scale (plugin.plugin, *hostScale);
            plugin.gui->get_size (plugin.plugin, &width, &height);
            clap_window_t window { CLAP_WINDOW_API_X11, {} };
            window.x11 = host.window;
            shown = created && plugin.gui->set_parent (plugin.plugin, &window) && plugin.gui->show (plugin.plugin)
                 && runTimersUntil (plugin, [this] { return host.children (true) == 1 && drawnToTheCorner(); });
        }

        ~OpenEditor()
        {
            if (created)
                plugin.gui->destroy (plugin.plugin);
        }

        // The bottom-right corner of the reported size is drawn, and nothing beyond it.
        bool drawnToTheCorner()
        {
            const auto w = (int) width, h = (int) height;
            return host.colours (w * 3 / 4, h * 3 / 4, w / 4, h / 4) > 16
                && host.colours (w, 0, hostWidth - w, hostHeight) <= 1 && host.colours (0, h, w, hostHeight - h) <= 1;
        }

        HostWindow host { hostWidth, hostHeight };
        rawclap::Plugin plugin { KELVO_CLAP_MODULE, 48000.0, 256 };
        bool created = false, scaleTaken = false, shown = false;
        uint32_t width = 0, height = 0;
    };

    // The knobs' rotary centres, where the artwork draws their discs, in logical pixels.
    struct Knob
    {
        const char* parameter;
        double x, y;
        int direction; // up, or down for a knob that starts at its top
    };

    const Knob knobs[] = {
        { "Input", 166, 179, 1 },      { "Drive", 635, 179, 1 },      { "Texture", 161, 342, 1 },
        { "Color", 281, 342, 1 },      { "Oversample", 400, 342, 1 }, { "Mix", 520, 342, -1 },
        { "Output", 639, 342, 1 },
    };
}

// 1 from a host means 1 even on a larger desktop; above 2x the window still holds all of it. A
// scale no window can be drawn at is refused, and the desktop's stays.
TEST (ClapEditorScale, TheHostsScaleWinsAndTheDesktopsStandsInForNone)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct
    {
        std::optional<double> given;
        bool taken;
    } cases[] = {
        { std::nullopt, false }, { 1.0, true }, { 1.5, true }, { 2.0, true }, { 2.75, true }, { 0.0, false },
        { 0.01, false }, { 100.0, false }, { 1.0e6, false }, { nan, false }, { inf, false },
    };
    for (const auto& c : cases)
    {
        const auto scale = c.taken ? *c.given : desktopScale();
        SCOPED_TRACE ("host's scale " + (c.given ? std::to_string (*c.given) : "none") + ", desktop's " + std::to_string (desktopScale()));
        OpenEditor editor (c.given);
        ASSERT_TRUE (editor.created);
        EXPECT_EQ (editor.scaleTaken, c.taken) << "what set_scale answers";
        EXPECT_EQ (editor.width, (uint32_t) scaled (800, scale));
        EXPECT_EQ (editor.height, (uint32_t) scaled (400, scale));
        EXPECT_TRUE (editor.shown) << "drawn to the corner of the size it reported, and no further";
        EXPECT_EQ (editor.host.pluginSize(), std::make_pair ((int) editor.width, (int) editor.height)) << "the window";
    }
}

TEST (ClapEditorScale, ANewScaleWhileOpenResizesTheWindowAndTellsTheHost)
{
    OpenEditor editor (1.0);
    ASSERT_TRUE (editor.shown);
    ASSERT_TRUE (editor.plugin.gui->set_scale (editor.plugin.plugin, 2.0));
    // Refused while open too, the window staying as it is.
    for (const auto refused : { 100.0, 0.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE (editor.plugin.gui->set_scale (editor.plugin.plugin, refused)) << refused;
    const std::vector<std::pair<uint32_t, uint32_t>> asked { { 1600, 800 } };
    EXPECT_EQ (editor.plugin.host.resizeRequests, asked);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (editor.plugin.gui->get_size (editor.plugin.plugin, &width, &height));
    EXPECT_EQ (std::make_pair (width, height), std::make_pair (1600u, 800u));
    editor.width = width;
    editor.height = height;
    EXPECT_TRUE (runTimersUntil (editor.plugin, [&] { return editor.host.pluginSize() == std::make_pair (1600, 800) && editor.drawnToTheCorner(); }))
        << editor.host.pluginSize().first << "x" << editor.host.pluginSize().second;
}

// A drag starting where each knob is drawn turns that knob, and that knob alone.
TEST (ClapEditorScale, ADragOnAKnobsDrawnCentreMovesItsParameter)
{
    OpenEditor editor (std::nullopt);
    ASSERT_TRUE (editor.shown);
    auto& plugin = editor.plugin;
    const auto scale = desktopScale();
    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.parameter);
        plugin.flush();
        std::map<clap_id, double> before;
        for (const auto& p : plugin.parameters)
            before[p.id] = plugin.valueOf (p.id);
        const auto x = scaled (knob.x, scale), y = scaled (knob.y, scale);
        const auto requests = plugin.host.flushRequests.load();
        editor.host.button (ButtonPress, x, y);
        for (int step = 1; step <= 5; ++step)
            editor.host.drag (x, y - knob.direction * scaled (20 * step, scale));
        editor.host.button (ButtonRelease, x, y - knob.direction * scaled (100, scale));
        EXPECT_TRUE (runTimersUntil (plugin, [&] { return plugin.host.flushRequests >= requests + 3; }));
        plugin.flush();
        const auto id = plugin.idOf (knob.parameter);
        for (const auto& [other, value] : before)
            if (other == id)
                EXPECT_GT ((plugin.valueOf (id) - value) * knob.direction, 0.0);
            else
                EXPECT_EQ (plugin.valueOf (other), value) << "parameter " << other;
    }
}

namespace
{
    // The window as grey levels, row by row.
    std::vector<double> grab (HostWindow& host, int width, int height)
    {
        std::vector<double> grey;
        XSync (host.display, False);
        auto* image = XGetImage (host.display, host.window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return grey;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto p = XGetPixel (image, x, y);
                grey.push_back (0.299 * (double) ((p >> 16) & 0xff) + 0.587 * (double) ((p >> 8) & 0xff) + 0.114 * (double) (p & 0xff));
            }
        XDestroyImage (image);
        return grey;
    }

    // Fine detail in the illustration between the large knobs, which is the artwork's alone (no
    // knob or value box is drawn over it): the mean square of the steps between neighbouring
    // pixels, across and down. An edge drawn over one pixel counts twice as much as the same edge
    // spread over two.
    double detail (const std::vector<double>& grey, int width)
    {
        const auto scale = width / 800;
        double sum = 0.0;
        int count = 0;
        for (int y = 90 * scale; y < 265 * scale; ++y)
            for (int x = 270 * scale; x < 530 * scale; ++x, ++count)
            {
                const auto here = grey[(size_t) (y * width + x)];
                const auto across = grey[(size_t) (y * width + x + 1)] - here, down = grey[(size_t) ((y + 1) * width + x)] - here;
                sum += across * across + down * down;
            }
        return sum / count;
    }

    // Twice the size, each pixel between its neighbours as a straight line: the picture at 1x
    // enlarged as a screen would enlarge it.
    std::vector<double> enlarged (const std::vector<double>& grey, int width, int height)
    {
        std::vector<double> twice;
        const auto at = [&] (double x, double y)
        {
            const auto x0 = std::clamp ((int) std::floor (x), 0, width - 1), y0 = std::clamp ((int) std::floor (y), 0, height - 1);
            const auto x1 = std::min (x0 + 1, width - 1), y1 = std::min (y0 + 1, height - 1);
            const auto fx = std::clamp (x - x0, 0.0, 1.0), fy = std::clamp (y - y0, 0.0, 1.0);
            const auto g = [&] (int gx, int gy) { return grey[(size_t) (gy * width + gx)]; };
            return (g (x0, y0) * (1 - fx) + g (x1, y0) * fx) * (1 - fy) + (g (x0, y1) * (1 - fx) + g (x1, y1) * fx) * fy;
        };
        for (int y = 0; y < 2 * height; ++y)
            for (int x = 0; x < 2 * width; ++x)
                twice.push_back (at ((x - 0.5) / 2.0, (y - 0.5) / 2.0));
        return twice;
    }
}

// At 200 % the artwork's own 1600x800 pixels reach the screen: far more fine detail than the
// window at 100 % enlarged to the same size.
TEST (ClapEditorScale, At200PercentSharperThanThe100PercentWindowEnlarged)
{
    std::vector<double> single, twice;
    {
        OpenEditor editor (1.0);
        ASSERT_TRUE (editor.shown);
        single = grab (editor.host, 800, 400);
    }
    {
        OpenEditor editor (2.0);
        ASSERT_TRUE (editor.shown);
        twice = grab (editor.host, 1600, 800);
    }
    ASSERT_EQ (single.size(), 800u * 400u);
    ASSERT_EQ (twice.size(), 1600u * 800u);
    const auto sharp = detail (twice, 1600), blurred = detail (enlarged (single, 800, 400), 1600);
    RecordProperty ("detailRatio", std::to_string (sharp / blurred));
    std::cout << "fine detail at 200 %: " << sharp << ", the 100 % window enlarged: " << blurred << ", ratio " << sharp / blurred << "\n";
    EXPECT_GT (sharp, 2.0 * blurred);
}

// GDK_SCALE or QT_SCALE_FACTOR in the host's environment stands in for the desktop's scale.
TEST (ClapEditorScale, TheScaleInTheHostsEnvironmentStandsInForTheDesktops)
{
    for (const auto& environment : environmentScales)
    {
        SCOPED_TRACE (std::string (environment.variable) + "=" + environment.value + ", desktop's " + std::to_string (desktopScale()));
        const ScopedEnvironment variable (environment.variable, environment.value);
        OpenEditor editor (std::nullopt);
        ASSERT_TRUE (editor.created);
        EXPECT_EQ (editor.width, (uint32_t) scaled (800, environment.scale));
        EXPECT_EQ (editor.height, (uint32_t) scaled (400, environment.scale));
        EXPECT_TRUE (editor.shown) << "drawn to the corner of the size it reported, and no further";
        EXPECT_EQ (editor.host.pluginSize(), std::make_pair ((int) editor.width, (int) editor.height)) << "the window";
    }
}
