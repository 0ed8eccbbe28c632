#pragma once

// The left button pressed or released (or another button, the wheel's among them), or the mouse
// moved with the left button held, at a point of a plug-in's window, as the X server sends them.
#include <X11/Xlib.h>

namespace x11pointer
{
    // type: ButtonPress, ButtonRelease or MotionNotify.
    inline void send (Display* display, Window target, Window root, int type, int x, int y, unsigned int button = Button1)
    {
        XEvent event {};
        if (type == MotionNotify)
        {
            event.xmotion = { MotionNotify, 0, True, display, target, root, 0, CurrentTime, x, y, x, y, Button1Mask, NotifyNormal, True };
            XSendEvent (display, target, True, PointerMotionMask | Button1MotionMask, &event);
        }
        else
        {
            event.xbutton = { type, 0, True, display, target, root, 0, CurrentTime, x, y, x, y,
                              type == ButtonPress ? 0u : Button1Mask, button, True };
            XSendEvent (display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        XSync (display, False);
    }
}
