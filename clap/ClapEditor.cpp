/*
 * Translates between CLAP's gui calls and the embedded editor: it checks the window system,
 * converts sizes and window handles, and passes the editor's resize requests on to the host.
 */
#include "ClapEditor.h"

#include <cstring>

namespace
{
    // The window system the editor embeds in: the host's X11 window on Linux, its HWND on Windows.
   #if defined (_WIN32)
    constexpr const char* windowApi = CLAP_WINDOW_API_WIN32;
    void* nativeParent (const clap_window_t& parent) { return parent.win32; }
   #else
    constexpr const char* windowApi = CLAP_WINDOW_API_X11;
    // X11 names a window by a number, which travels in the pointer's bits and must not be
    // dereferenced.
    void* nativeParent (const clap_window_t& parent) { return reinterpret_cast<void*> (parent.x11); }
   #endif
}

bool ClapEditor::isApiSupported (const char* api, bool isFloating)
{
    return api != nullptr && std::strcmp (api, windowApi) == 0 && ! isFloating;
}

bool ClapEditor::create (const char* api, bool isFloating)
{
    return isApiSupported (api, isFloating) && editor.create();
}

bool ClapEditor::getSize (uint32_t& width, uint32_t& height) const
{
    // The caller's width and height are written only once the editor has reported a size.
    int w = 0, h = 0;
    if (! editor.getSize (w, h))
        return false;
    width = (uint32_t) w;
    height = (uint32_t) h;
    return true;
}

bool ClapEditor::setParent (const clap_window_t& parent)
{
    return isApiSupported (parent.api, false) && editor.setParent (nativeParent (parent));
}

void ClapEditor::requestResize (int width, int height) const
{
    // The gui extension is optional for a host; without it the request is dropped.
    if (const auto* gui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
        gui != nullptr && gui->request_resize != nullptr)
        gui->request_resize (host, (uint32_t) width, (uint32_t) height);
}
