/*
 * Ties the plug-in's editor to a window of an LV2 host. create() gathers the host's features,
 * makes the editor, scales, embeds and shows it, and hands its native window back; from then on
 * idle() passes parameter changes and gestures to the host. The window works directly on the
 * host's Lv2Plugin instance, which must outlive it, as the destructor still uses it.
 */
#include "Lv2Ui.h"

#include "JuceMessages.h"
#include "Lv2Options.h"
#include "Lv2Ports.h"

#include <lv2/instance-access/instance-access.h>

#include <cstring>

namespace
{
    // The host's list ends with a null pointer. Null comes back both for a feature that is absent
    // and for one that carries no data.
    template <typename Data>
    Data* featureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<Data*> ((*f)->data);
        return nullptr;
    }
}

// Once the Lv2Ui exists, an early return destroys it, which also stops the telling and takes down
// the editor.
std::unique_ptr<Lv2Ui> Lv2Ui::create (LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                      const LV2_Feature* const* features)
{
    auto* plugin = featureData<Lv2Plugin> (features, LV2_INSTANCE_ACCESS_URI);
    auto* parent = featureData<void> (features, LV2_UI__parent);
    if (plugin == nullptr || parent == nullptr || widget == nullptr || write == nullptr)
        return nullptr;

    jucemessages::adoptCallingThread();
    const auto* map = featureData<const LV2_URID_Map> (features, LV2_URID__map);
    std::unique_ptr<Lv2Ui> ui (new Lv2Ui (*plugin, write, controller, map, featureData<const LV2UI_Resize> (features, LV2_UI__resize),
                                          featureData<const LV2UI_Touch> (features, LV2_UI__touch)));

    // The window tells the host what changes from now on, beginning with what the plug-in holds
    // where that is not what the host's ports last gave it (a state restored with no window open).
    plugin->getParameters().startTelling (true);
    if (! ui->editor.create())
        return nullptr;
    if (ui->map != nullptr)
        if (const auto* scale = lv2options::find (featureData<const LV2_Options_Option> (features, LV2_OPTIONS__options), ui->scaleFactorKey))
            if (const auto value = lv2options::number (*scale, *ui->map))
                ui->editor.setScale (*value);
    if (! ui->editor.setParent (parent) || ! ui->editor.setVisible (true))
        return nullptr;

    // Read after the scale is set, so that the host is asked for the scaled size.
    int width = 0, height = 0;
    ui->editor.getSize (width, height);
    ui->requestResize (width, height);
    *widget = ui->editor.nativeWindow();
    return ui;
}

// The editor's callback holds this object's address, so the object must stay where it was made.
Lv2Ui::Lv2Ui (Lv2Plugin& p, LV2UI_Write_Function w, LV2UI_Controller c, const LV2_URID_Map* m, const LV2UI_Resize* r,
              const LV2UI_Touch* t)
    : plugin (p), write (w), controller (c), map (m), resize (r), touch (t),
      editor (p.getProcessor(), [this] (int width, int height) { requestResize (width, height); })
{
    if (map != nullptr)
        scaleFactorKey = map->map (map->handle, LV2_UI__scaleFactor);
}

Lv2Ui::~Lv2Ui()
{
    plugin.getParameters().stopTelling();
    editor.destroy();
}

// Messages go first, so that changes they make reach the host in the same call. A result other
// than 0 would tell the host that the window has closed.
int Lv2Ui::idle()
{
    jucemessages::dispatchPending();
    writeChanges();
    return 0;
}

// The parameter with index 2 goes to port 9 + 2 = 11. Format 0 marks a plain float, as control
// ports take. Without the touch feature, gestures are dropped.
void Lv2Ui::writeChanges()
{
    plugin.getParameters().forEachChange ([this] (const HostParameters::Change& change)
    {
        const auto port = lv2ports::firstParameter + (uint32_t) change.index;
        if (change.kind == HostParameters::Change::Kind::value)
        {
            const auto value = (float) change.value;
            write (controller, port, sizeof value, 0, &value);
        }
        else if (touch != nullptr && touch->touch != nullptr)
        {
            touch->touch (touch->handle, port, change.kind == HostParameters::Change::Kind::gestureBegin);
        }
    });
}

// A scale the editor cannot be drawn at is passed over: the window keeps the scale it has.
uint32_t Lv2Ui::setOptions (const LV2_Options_Option* options)
{
    if (map != nullptr)
        if (const auto* scale = lv2options::find (options, scaleFactorKey))
            if (const auto value = lv2options::number (*scale, *map))
                editor.setScale (*value);
    return LV2_OPTIONS_SUCCESS;
}

// The window's size is fixed at its scale: a host may only confirm it.
int Lv2Ui::resizeFromHost (int width, int height) const
{
    // 0 accepts the size and 1 refuses it, also when the editor cannot give its own.
    int w = 0, h = 0;
    return editor.getSize (w, h) && w == width && h == height ? 0 : 1;
}

void Lv2Ui::requestResize (int width, int height) const
{
    if (resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, width, height);
}
