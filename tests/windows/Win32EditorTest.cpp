// The editor in a Win32 window of a bare host's, through the VST3's view and the CLAP's gui, as
// Windows hosts that scale their windows (per-monitor DPI aware) embed it: at 800x400 times the
// monitor's DPI where the host gives no scale, at the host's scale where it gives one (never the
// two multiplied), and drawn in full at that size. tests/windows/test-windows runs these with
// Wine's desktop at 96 and at 192 dpi.
#include "Win32Picture.h"
#include "clap/RawClapHost.h"
#include "vst3/RawVst3Host.h"

#include <cstdlib>
#include <optional>
#include <string>

using namespace Steinberg;

namespace
{
    // Set before any window exists, as such a host sets it when it starts.
    const bool dpiAware = SetProcessDpiAwarenessContext (DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;

    int monitorScale() { return (int) GetDpiForSystem() / 96; }

    // The run is at the DPI it was meant to be at (KELVO_EXPECTED_DPI), not at Wine's default.
    void expectTheRunsDpi()
    {
        if (const auto* expected = std::getenv ("KELVO_EXPECTED_DPI"))
            ASSERT_EQ (GetDpiForSystem(), (UINT) std::atoi (expected));
    }

    // The host's scale, or none; the scale the editor must then be drawn at.
    struct Case
    {
        std::optional<float> hostScale;
        int expected() const { return hostScale ? (int) *hostScale : monitorScale(); }
        std::string name() const
        {
            return (hostScale ? "the host's scale " + std::to_string ((int) *hostScale) : std::string ("no host scale"))
                   + " on a monitor at " + std::to_string (GetDpiForSystem()) + " dpi";
        }
    };
    const Case cases[] { { std::nullopt }, { 1.0f }, { 2.0f } };

    class ParentWindow
    {
    public:
        ParentWindow()
        {
            WNDCLASSW windowClass {};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW (nullptr);
            windowClass.lpszClassName = L"KelvoTestHostWindow";
            RegisterClassW (&windowClass);
            handle = CreateWindowExW (0, windowClass.lpszClassName, L"Kelvo", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      0, 0, 1700, 900, nullptr, nullptr, windowClass.hInstance, nullptr);
        }
        ~ParentWindow() { DestroyWindow (handle); }

        // The editor's window in it, once there, at its size.
        bool editorIs (int width, int height) const
        {
            RECT area {};
            const auto child = editor();
            return child != nullptr && GetClientRect (child, &area) && area.right == width && area.bottom == height;
        }
        HWND editor() const { return FindWindowExW (handle, nullptr, nullptr, nullptr); }

        HWND handle = nullptr;
    };

    // Polls the window messages until the editor's window has its size and is drawn in full, for
    // ten seconds at most; says what it saw otherwise.
    std::string drawnInFull (const ParentWindow& parent, int scale)
    {
        const auto deadline = GetTickCount() + 10000;
        win32picture::Picture picture;
        while (GetTickCount() < deadline)
        {
            win32picture::pumpMessages (100);
            if (parent.editorIs (800 * scale, 400 * scale) && (picture = win32picture::pictureOf (parent.editor(), scale)).drawnInFull())
                return {};
        }
        RECT area {};
        GetClientRect (parent.editor(), &area);
        std::string seen = "window " + std::to_string (area.right) + "x" + std::to_string (area.bottom) + ", "
                           + std::to_string (picture.lit) + " pixels not black, text pixels in the value boxes:";
        for (const auto count : picture.textPixels)
            seen += " " + std::to_string (count);
        return seen;
    }

    // The host's side of the view: it gives the view the size the view asks for.
    class Frame : public IPlugFrame
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
        {
            *obj = rawvst3::sameIid (queried, IPlugFrame_iid) || rawvst3::sameIid (queried, FUnknown_iid)
                       ? static_cast<IPlugFrame*> (this) : nullptr;
            return *obj != nullptr ? kResultOk : kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
        {
            return view != nullptr && size != nullptr ? view->onSize (size) : kInvalidArgument;
        }
    };
}

TEST (Win32Editor, TheVst3ViewTakesTheHostsScaleOrElseTheMonitorsAndDrawsInFull)
{
    ASSERT_TRUE (dpiAware);
    expectTheRunsDpi();
    rawvst3::Plugin plugin (KELVO_VST3_BUNDLE, 48000.0, 256);
    ASSERT_TRUE (plugin.isLoaded());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name());
        auto* view = plugin.createView();
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultTrue);
        if (c.hostScale)
        {
            IPlugViewContentScaleSupport* scaling = nullptr;
            ASSERT_EQ (view->queryInterface (IPlugViewContentScaleSupport_iid, reinterpret_cast<void**> (&scaling)), kResultOk);
            scaling->setContentScaleFactor (*c.hostScale);
            scaling->release();
        }
        Frame frame;
        view->setFrame (&frame);
        const ParentWindow parent;
        ASSERT_EQ (view->attached (parent.handle, kPlatformTypeHWND), kResultTrue);
        EXPECT_EQ (drawnInFull (parent, c.expected()), "");
        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultTrue);
        EXPECT_EQ (size.getWidth(), 800 * c.expected());
        EXPECT_EQ (size.getHeight(), 400 * c.expected());
        view->removed();
        view->setFrame (nullptr);
        view->release();
        win32picture::pumpMessages (100);
    }
}

TEST (Win32Editor, TheClapEditorTakesTheHostsScaleOrElseTheMonitorsAndDrawsInFull)
{
    ASSERT_TRUE (dpiAware);
    expectTheRunsDpi();
    rawclap::Plugin plugin (KELVO_CLAP_MODULE, 48000.0, 256, false, false);
    ASSERT_TRUE (plugin.isLoaded());
    const auto* p = plugin.plugin;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name());
        ASSERT_TRUE (plugin.gui->create (p, CLAP_WINDOW_API_WIN32, false));
        if (c.hostScale)
            EXPECT_TRUE (plugin.gui->set_scale (p, *c.hostScale));
        const ParentWindow parent;
        clap_window_t window { CLAP_WINDOW_API_WIN32, {} };
        window.win32 = parent.handle;
        ASSERT_TRUE (plugin.gui->set_parent (p, &window));
        ASSERT_TRUE (plugin.gui->show (p));
        EXPECT_EQ (drawnInFull (parent, c.expected()), "");
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (plugin.gui->get_size (p, &width, &height));
        EXPECT_EQ (width, 800u * (uint32_t) c.expected());
        EXPECT_EQ (height, 400u * (uint32_t) c.expected());
        plugin.gui->destroy (p);
        win32picture::pumpMessages (100);
    }
}
