#pragma once

#include "EmbeddedEditor.h"
#include "Lv2Plugin.h"

#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <memory>

// The plug-in's window in a host's X11 window (ui:parent), reaching its instance directly
// (instance-access). JUCE's messages run in the host's idle calls. What the editor changes, and what
// a restore changes while the window is open, goes to the host's ports through write_function (the
// plug-in never writes its own input ports), touched while a knob is held where the host offers
// ui:touch; what port_event tells moves nothing, since run() alone takes the ports' values. The
// scale is the host's (ui:scaleFactor at instantiation or through the options interface), else
// the desktop's, and the size it makes is asked for with ui:resize.
class Lv2Ui
{
public:
    // None where the host gives no instance of ours or no parent window.
    static std::unique_ptr<Lv2Ui> create (LV2UI_Write_Function, LV2UI_Controller, LV2UI_Widget* widget,
                                          const LV2_Feature* const* features);
    ~Lv2Ui();

    Lv2Ui (const Lv2Ui&) = delete;
    Lv2Ui& operator= (const Lv2Ui&) = delete;

    int idle();
    uint32_t setOptions (const LV2_Options_Option*);
    int resizeFromHost (int width, int height) const;

private:
    Lv2Ui (Lv2Plugin&, LV2UI_Write_Function, LV2UI_Controller, const LV2_URID_Map*, const LV2UI_Resize*, const LV2UI_Touch*);

    void writeChanges();
    void requestResize (int width, int height) const;

    Lv2Plugin& plugin;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2_URID_Map* const map;
    const LV2UI_Resize* const resize;
    const LV2UI_Touch* const touch;
    LV2_URID scaleFactorKey = 0;
    EmbeddedEditor editor;
};
