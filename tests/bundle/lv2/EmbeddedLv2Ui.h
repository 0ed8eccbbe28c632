#pragma once

// The LV2's own window as a host embeds it: instance access, a parent window of the host's, the
// host's idle calls, its write_function, ui:touch and port_event, ui:resize, and the scale it may
// give (ui:scaleFactor, at instantiation and through the options interface).
#include "RawLv2Host.h"
#include "X11Pointer.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace lv2test
{
    // JUCE sets window-manager properties whose atoms a window manager makes, and stops at an X
    // error where none exists: they are made before any test runs (JUCE reads them once), as any
    // desktop's window manager makes them, on a connection kept open so that they stay.
    inline const struct WindowManagerAtoms
    {
        WindowManagerAtoms()
        {
            if (display != nullptr)
                for (const auto* atom : { "WM_STATE", "WM_CHANGE_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS",
                                          "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                                          "_NET_FRAME_EXTENTS" })
                    XInternAtom (display, atom, False);
        }

        Display* const display = XOpenDisplay (nullptr);
    } windowManagerAtoms;

    // The host's side of the UI: every write, by port index, as the last value written, and the
    // writes and touches in their order. `onTouch` stands for what the host's other threads do
    // while the UI tells it of a touch (its audio thread running a cycle, say).
    struct HostSide
    {
        static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            auto& self = *static_cast<HostSide*> (controller);
            if (protocol == 0 && size == sizeof (float))
            {
                self.written[port] = *static_cast<const float*> (buffer);
                self.events.push_back ({ 'V', port });
            }
            else
                ADD_FAILURE() << "a write to port " << port << " in protocol " << protocol << " of " << size << " bytes";
        }

        static void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
        {
            auto& self = *static_cast<HostSide*> (handle);
            self.events.push_back ({ grabbed ? 'B' : 'E', port });
            if (self.onTouch)
                self.onTouch (port, grabbed);
        }

        static int resize (LV2UI_Feature_Handle handle, int width, int height)
        {
            static_cast<HostSide*> (handle)->resizeRequests.emplace_back (width, height);
            return 0;
        }

        std::map<uint32_t, float> written;
        std::vector<std::pair<char, uint32_t>> events; // B(egin), V(alue), E(nd), and the port
        std::vector<std::pair<int, int>> resizeRequests;
        std::function<void (uint32_t port, bool grabbed)> onTouch;
    };

    class EmbeddedUi
    {
    public:
        explicit EmbeddedUi (rawlv2::Plugin& pluginIn, std::optional<float> scaleFactor = {})
            : plugin (pluginIn), display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
            {
                ADD_FAILURE() << "no X display";
                return;
            }
            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 2400, 1200, 0, 0, 0);
            XMapWindow (display, parent);
            XFlush (display);

            for (const auto& entry : std::filesystem::directory_iterator (KELVO_LV2_BUNDLE))
                if (entry.path().extension() == ".so")
                    library = dlopen (entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
            auto* descriptorOf = library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;
            descriptor = descriptorOf != nullptr ? descriptorOf (0) : nullptr;
            if (descriptor == nullptr)
            {
                ADD_FAILURE() << "no LV2 UI in " << KELVO_LV2_BUNDLE;
                return;
            }

            // The host's options, and its scale where it gives one.
            scaleFactorKey = plugin.map (LV2_UI__scaleFactor);
            floatType = plugin.map (LV2_ATOM__Float);
            for (auto* f = plugin.hostFeatures(); *f != nullptr; ++f)
                if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) != 0)
                    uiFeatureList.push_back (**f);
                else
                    for (auto* o = static_cast<const LV2_Options_Option*> ((*f)->data); o->key != 0; ++o)
                        uiOptions.push_back (*o);
            if (scaleFactor)
            {
                scale = *scaleFactor;
                uiOptions.push_back ({ LV2_OPTIONS_INSTANCE, 0, scaleFactorKey, sizeof (float), floatType, &scale });
            }
            uiOptions.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            uiFeatureList.push_back ({ LV2_OPTIONS__options, uiOptions.data() });
            uiFeatureList.push_back ({ LV2_UI__resize, &resizeFeature });
            uiFeatureList.push_back ({ LV2_INSTANCE_ACCESS_URI, plugin.handle() });
            uiFeatureList.push_back ({ LV2_UI__parent, reinterpret_cast<void*> (parent) });
            uiFeatureList.push_back ({ LV2_UI__idleInterface, nullptr });
            uiFeatureList.push_back ({ LV2_UI__touch, &touchFeature });
            for (auto& f : uiFeatureList)
                uiFeatures.push_back (&f);
            uiFeatures.push_back (nullptr);

            LV2UI_Widget widget = nullptr;
            ui = descriptor->instantiate (descriptor, KELVO_LV2_URI, KELVO_LV2_BUNDLE, HostSide::write, &host, &widget, uiFeatures.data());
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            if (ui == nullptr || widget == nullptr || idleInterface == nullptr)
                ADD_FAILURE() << "the UI did not open";
        }

        ~EmbeddedUi()
        {
            if (ui != nullptr)
                descriptor->cleanup (ui);
            if (library != nullptr)
                dlclose (library);
            if (display != nullptr)
            {
                XDestroyWindow (display, parent);
                XCloseDisplay (display);
            }
        }

        bool isOpen() const { return ui != nullptr && idleInterface != nullptr; }

        // A new scale from the host, through the UI's options interface.
        bool setScaleFactor (float newScale)
        {
            const auto* options = static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
            if (options == nullptr || options->set == nullptr)
                return false;
            scale = newScale;
            const LV2_Options_Option given[] { { LV2_OPTIONS_INSTANCE, 0, scaleFactorKey, sizeof (float), floatType, &scale },
                                               { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            return options->set (ui, given) == LV2_OPTIONS_SUCCESS;
        }

        // The plug-in's window's size as the X server has it.
        std::pair<int, int> pluginSize()
        {
            XSync (display, False);
            Window root = 0, unused = 0, *children = nullptr;
            unsigned int count = 0;
            XWindowAttributes attributes {};
            if (XQueryTree (display, parent, &root, &unused, &children, &count) == 0 || count != 1
                || XGetWindowAttributes (display, children[0], &attributes) == 0)
                attributes = {};
            if (children != nullptr)
                XFree (children);
            return { attributes.width, attributes.height };
        }

        // A few of the host's idle calls, as it makes them at its screen rate.
        void idle()
        {
            for (int i = 0; i < 5; ++i)
                idleInterface->idle (ui);
        }

        void portEvent (uint32_t port, float value) { descriptor->port_event (ui, port, sizeof (float), 0, &value); }

        // Idle calls until `done`, for `seconds` at most; whether it was.
        bool idleUntil (const std::function<bool()>& done, int seconds = 10)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
            while (! done())
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                idle();
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            return true;
        }

        // The left button pressed or released, or the mouse moved with it held, at a point of the
        // plug-in's window.
        void mouse (int type, int x, int y)
        {
            Window root = 0, unused = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, parent, &root, &unused, &children, &count) == 0 || count != 1)
            {
                ADD_FAILURE() << count << " plug-in windows";
                return;
            }
            const auto target = children[0];
            XFree (children);
            x11pointer::send (display, target, root, type, x, y);
        }

        HostSide host;

    private:
        rawlv2::Plugin& plugin;
        Display* display;
        LV2UI_Touch touchFeature { &host, HostSide::touch };
        LV2UI_Resize resizeFeature { &host, HostSide::resize };
        uint32_t scaleFactorKey = 0, floatType = 0;
        float scale = 1.0f;
        std::vector<LV2_Options_Option> uiOptions;
        Window parent = 0;
        void* library = nullptr;
        const LV2UI_Descriptor* descriptor = nullptr;
        LV2UI_Handle ui = nullptr;
        const LV2UI_Idle_Interface* idleInterface = nullptr;
        std::vector<LV2_Feature> uiFeatureList;
        std::vector<const LV2_Feature*> uiFeatures;
    };
}
