// The module's entries: the plug-in's descriptor and its window's.
#include "Lv2Plugin.h"
#include "Lv2Ports.h"
#include "Lv2Ui.h"

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
    // The handle is the pointer that create() released to the host, which owns the object until
    // cleanup deletes it.
    Lv2Plugin& pluginOf (LV2_Handle instance) { return *static_cast<Lv2Plugin*> (instance); }
    Lv2Ui& uiOf (LV2UI_Handle ui) { return *static_cast<Lv2Ui*> (ui); }

    // Both calls need the host's function to reach the saved data, so a null one is answered with
    // an error. The flags and features are not used.
    const LV2_State_Interface stateInterface {
        [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return store != nullptr ? pluginOf (instance).save (store, handle) : LV2_STATE_ERR_UNKNOWN; },
        [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return retrieve != nullptr ? pluginOf (instance).restore (retrieve, handle) : LV2_STATE_ERR_UNKNOWN; },
    };

    const LV2_Options_Interface pluginOptions {
        [] (LV2_Handle instance, LV2_Options_Option* options) { return pluginOf (instance).getOptions (options); },
        [] (LV2_Handle instance, const LV2_Options_Option* options) { return pluginOf (instance).setOptions (options); },
    };

    // Filled by position, so the entries have to keep the order of LV2's struct: activate and
    // deactivate share a signature, and swapping them would still compile. A null from create()
    // reaches the host as a failed instantiation.
    const LV2_Descriptor descriptor {
        lv2uris::plugin,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        { return Lv2Plugin::create (sampleRate, features).release(); },
        [] (LV2_Handle instance, uint32_t port, void* data) { pluginOf (instance).connect (port, data); },
        [] (LV2_Handle instance) { pluginOf (instance).activate(); },
        [] (LV2_Handle instance, uint32_t frames) { pluginOf (instance).run (frames); },
        [] (LV2_Handle instance) { pluginOf (instance).deactivate(); },
        [] (LV2_Handle instance) { delete &pluginOf (instance); },
        [] (const char* uri) -> const void*
        {
            // An interface is offered only under its exact URI, and null tells the host that it is
            // not supported.
            if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
                return &stateInterface;
            if (uri != nullptr && std::strcmp (uri, LV2_OPTIONS__interface) == 0)
                return &pluginOptions;
            return nullptr;
        },
    };

    // The result goes back to the host, for which a value other than zero means that the window
    // was closed.
    const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle ui) { return uiOf (ui).idle(); } };
    // The window has no option to read out, but takes those the host sets.
    const LV2_Options_Interface uiOptions {
        [] (LV2_Handle, LV2_Options_Option*) -> uint32_t { return LV2_OPTIONS_ERR_UNKNOWN; },
        [] (LV2_Handle ui, const LV2_Options_Option* options) { return uiOf (ui).setOptions (options); },
    };
    // The handle member stays null because the window itself offers this interface: the host
    // passes the window's own handle as the first argument, which uiOf() relies on.
    const LV2UI_Resize uiResize { nullptr, [] (LV2UI_Feature_Handle ui, int width, int height) { return uiOf (ui).resizeFromHost (width, height); } };

    // Filled by position like the plug-in's descriptor, with the same ownership: released to the
    // host here, deleted in cleanup.
    const LV2UI_Descriptor uiDescriptor {
        lv2uris::ui,
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        { return Lv2Ui::create (write, controller, widget, features).release(); },
        [] (LV2UI_Handle ui) { delete &uiOf (ui); },
        // The host's word on its ports: run() alone takes their values.
        [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
        [] (const char* uri) -> const void*
        {
            if (uri != nullptr && std::strcmp (uri, LV2_UI__idleInterface) == 0)
                return &idleInterface;
            if (uri != nullptr && std::strcmp (uri, LV2_OPTIONS__interface) == 0)
                return &uiOptions;
            if (uri != nullptr && std::strcmp (uri, LV2_UI__resize) == 0)
                return &uiResize;
            return nullptr;
        },
    };
}

// Hosts look this symbol up by its unmangled name and count the index up until they get null, so
// index 1 ends the list.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

// Found and counted through in the same way, for the windows.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &uiDescriptor : nullptr;
}
