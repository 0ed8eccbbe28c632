#pragma once

// A host's own X11 window on the display the tests run on (Xvfb on a headless machine), for a
// plug-in's window to be embedded in, with what a test reads of it.
#include "X11Pointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace x11window
{
    // X errors that the plug-in causes, counted by the host's handler, as a toolkit's would be.
    inline int xErrors = 0;

    class HostWindow
    {
    public:
        explicit HostWindow (int width = 800, int height = 400) : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;
            XSetErrorHandler ([] (Display*, XErrorEvent*) { ++xErrors; return 0; });
            // The atoms that a desktop's window manager defines, which bare Xvfb lacks.
            for (const auto* atom : { "WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                                      "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                XInternAtom (display, atom, False);
            const auto screen = DefaultScreen (display);
            window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, (unsigned) width, (unsigned) height, 0,
                                          BlackPixel (display, screen), BlackPixel (display, screen));
            XMapWindow (display, window);
            XSync (display, False);
        }

        ~HostWindow()
        {
            if (display != nullptr)
            {
                XDestroyWindow (display, window);
                XCloseDisplay (display);
            }
        }

        HostWindow (const HostWindow&) = delete;
        HostWindow& operator= (const HostWindow&) = delete;

        // The plug-in's windows inside this one, or only those shown.
        int children (bool shownOnly)
        {
            XSync (display, False);
            Window root = 0, parent = 0, *windows = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &windows, &count) == 0)
                return 0;
            int shown = 0;
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                if (! shownOnly || (XGetWindowAttributes (display, windows[i], &attributes) != 0 && attributes.map_state == IsViewable))
                    ++shown;
            }
            if (windows != nullptr)
                XFree (windows);
            return shown;
        }

        // The number of colours on a grid across a part of the window: 1 while it is only the
        // host's black.
        size_t colours (int x = 0, int y = 0, int width = 800, int height = 400)
        {
            XSync (display, False);
            auto* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return 0;
            std::set<unsigned long> seen;
            for (int row = 0; row < height; row += 8)
                for (int column = 0; column < width; column += 8)
                    seen.insert (XGetPixel (image, column, row));
            XDestroyImage (image);
            return seen.size();
        }

        // The pixels of a part of the window, row by row (none if it cannot be read).
        std::vector<unsigned long> pixels (int x, int y, int width, int height)
        {
            XSync (display, False);
            std::vector<unsigned long> result;
            auto* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return result;
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    result.push_back (XGetPixel (image, column, row));
            XDestroyImage (image);
            return result;
        }

        // One turn of the mouse wheel at a point of the plug-in's window.
        void turnWheel (int x, int y)
        {
            button (ButtonPress, x, y, Button4);
            button (ButtonRelease, x, y, Button4);
        }

        void button (int type, int x, int y, unsigned int which = Button1)
        {
            Window root = 0;
            if (const auto target = pluginWindow (root))
                x11pointer::send (display, target, root, type, x, y, which);
        }

        void drag (int x, int y) { button (MotionNotify, x, y); }

        Window pluginWindow (Window& root)
        {
            Window parent = 0, *windows = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &windows, &count) == 0 || count != 1)
            {
                ADD_FAILURE() << count << " plug-in windows";
                return 0;
            }
            const auto target = windows[0];
            XFree (windows);
            return target;
        }

        // The plug-in's window's size as the X server has it.
        std::pair<int, int> pluginSize()
        {
            XSync (display, False);
            Window root = 0;
            XWindowAttributes attributes {};
            if (const auto target = pluginWindow (root); target != 0 && XGetWindowAttributes (display, target, &attributes) != 0)
                return { attributes.width, attributes.height };
            return {};
        }

        Display* display;
        Window window = 0;
    };
}
