#include "ClapEditor.h"

#include "EditorScale.h"
#include "PluginEditor.h"

#include <cstring>

#if defined (_WIN32)
 #define NOMINMAX
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>

namespace juce
{
    // JUCE's reading of a window's DPI, which its own VST3 wrapper follows on Windows.
    double getScaleFactorForWindow (HWND);
}
#endif

namespace
{
    struct EditorWindow final : juce::Component
    {
        EditorWindow() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    // The window system the editor embeds in: the host's X11 window on Linux, its HWND on Windows.
   #if defined (_WIN32)
    constexpr const char* windowApi = CLAP_WINDOW_API_WIN32;
    void* nativeParent (const clap_window_t& parent) { return parent.win32; }
   #else
    constexpr const char* windowApi = CLAP_WINDOW_API_X11;
    void* nativeParent (const clap_window_t& parent) { return reinterpret_cast<void*> (parent.x11); }
   #endif
}

bool ClapEditor::isApiSupported (const char* api, bool isFloating)
{
    return api != nullptr && std::strcmp (api, windowApi) == 0 && ! isFloating;
}

bool ClapEditor::create (const char* api, bool isFloating)
{
    if (! isApiSupported (api, isFloating) || editor != nullptr)
        return false;
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    window = std::make_unique<EditorWindow>();
    window->addAndMakeVisible (*editor);
    applyScale();
    return true;
}

void ClapEditor::destroy()
{
    editor.reset();
    window.reset();
}

bool ClapEditor::setScale (double scale)
{
    // A scale the editor cannot be drawn at is refused, and the one in use stays.
    const auto usable = editorscale::usableScale (scale);
    if (! usable)
        return false;
    hostScale = usable;
    if (editor == nullptr)
        return true;

    uint32_t width = 0, height = 0;
    getSize (width, height);
    applyScale();
    askHostToFollow (width, height);
    return true;
}

void ClapEditor::askHostToFollow (uint32_t previousWidth, uint32_t previousHeight)
{
    uint32_t width = 0, height = 0;
    getSize (width, height);
    if ((width != previousWidth || height != previousHeight) && window->isOnDesktop())
        if (const auto* gui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
            gui != nullptr && gui->request_resize != nullptr)
            gui->request_resize (host, width, height);
}

void ClapEditor::applyScale()
{
    if (auto* ours = dynamic_cast<HalderAudioProcessorEditor*> (editor.get()))
        ours->setHostScale (hostScale ? hostScale : parentScale);
    editor->setTopLeftPosition (0, 0);
    window->setSize (editor->getBoundsInParent().getWidth(), editor->getBoundsInParent().getHeight());
    // The editor asked for its new picture while the window still had its old size, and X's
    // exposure of the area the window gains may come before JUCE knows that size: the whole
    // window is drawn again.
    window->repaint();
}

bool ClapEditor::getSize (uint32_t& width, uint32_t& height) const
{
    if (window == nullptr)
        return false;
    width = (uint32_t) window->getWidth();
    height = (uint32_t) window->getHeight();
    return true;
}

bool ClapEditor::setParent (const clap_window_t& parent)
{
    if (window == nullptr || ! isApiSupported (parent.api, false) || nativeParent (parent) == nullptr)
        return false;
    window->addToDesktop (0, nativeParent (parent));
   #if defined (_WIN32)
    // A Windows host that scales its own windows by the monitor's DPI and gives no scale expects
    // the editor to do the same; a scale from the host overrides it, never multiplied with it.
    parentScale = editorscale::usableScale (juce::getScaleFactorForWindow (static_cast<HWND> (nativeParent (parent))));
    if (! hostScale && parentScale)
    {
        uint32_t width = 0, height = 0;
        getSize (width, height);
        applyScale();
        askHostToFollow (width, height);
    }
   #endif
    return window->isOnDesktop();
}

bool ClapEditor::setVisible (bool shouldBeVisible)
{
    if (window == nullptr)
        return false;
    window->setVisible (shouldBeVisible);
    return true;
}
