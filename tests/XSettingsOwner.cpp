/*
 * Plays the settings daemon on an X display: it takes the screen's XSETTINGS selection with a
 * window of its own and publishes bytes as a property there. Without a display the object stays
 * unconnected.
 */
#include "XSettingsOwner.h"

#include <X11/Xlib.h>

#include <string>

struct XSettingsOwner::Connection
{
    Display* display;
    Atom selection, settings;
    Window window, previousOwner;
};

XSettingsOwner::XSettingsOwner()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto screen = DefaultScreen (display);
    const auto selection = XInternAtom (display, ("_XSETTINGS_S" + std::to_string (screen)).c_str(), False);
    // The previous owner is read once, here, so take() judges by that moment.
    connection.reset (new Connection { display, selection, XInternAtom (display, "_XSETTINGS_SETTINGS", False),
                                       XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 1, 1, 0, 0, 0),
                                       XGetSelectionOwner (display, selection) });
}

XSettingsOwner::~XSettingsOwner()
{
    if (connection == nullptr)
        return;
    XDestroyWindow (connection->display, connection->window);
    XCloseDisplay (connection->display);
}

bool XSettingsOwner::connected() const { return connection != nullptr; }

unsigned long XSettingsOwner::previousOwner() const { return connection != nullptr ? connection->previousOwner : 0; }

bool XSettingsOwner::take()
{
    // Never displaces an owner that was already there.
    if (connection == nullptr || connection->previousOwner != None)
        return false;
    XSetSelectionOwner (connection->display, connection->selection, connection->window, CurrentTime);
    // Asks the server, since setting the owner reports no failure.
    return XGetSelectionOwner (connection->display, connection->selection) == connection->window;
}

void XSettingsOwner::publish (const std::vector<unsigned char>& bytes)
{
    // Needs a connection; callers check connected() first.
    XChangeProperty (connection->display, connection->window, connection->settings, connection->settings, 8,
                     PropModeReplace, bytes.data(), (int) bytes.size());
    // Waits until the server has handled the change.
    XSync (connection->display, False);
}
