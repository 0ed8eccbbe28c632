/*
 * Creates the processor's editor on request, attaches it to the X11 window the host passes in, and
 * reports its size. Calls made before create or after destroy find no editor and return false.
 */
#include "ClapEditor.h"

#include <cstring>

bool ClapEditor::isApiSupported (const char* api, bool isFloating)
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
}

bool ClapEditor::create (const char* api, bool isFloating)
{
    // A second create is refused while an editor exists, so the host must call destroy first.
    if (! isApiSupported (api, isFloating) || editor != nullptr)
        return false;
    editor.reset (processor.createEditorIfNeeded());
    return editor != nullptr;
}

void ClapEditor::destroy()
{
    editor.reset();
}

bool ClapEditor::getSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;
    width = (uint32_t) editor->getWidth();
    height = (uint32_t) editor->getHeight();
    return true;
}

bool ClapEditor::setParent (const clap_window_t& window)
{
    if (editor == nullptr || ! isApiSupported (window.api, false) || window.x11 == 0)
        return false;
    // X11 windows are plain numbers, which JUCE takes in its native handle pointer.
    editor->addToDesktop (0, reinterpret_cast<void*> (window.x11));
    return editor->isOnDesktop();
}

bool ClapEditor::setVisible (bool shouldBeVisible)
{
    if (editor == nullptr)
        return false;
    editor->setVisible (shouldBeVisible);
    return true;
}
