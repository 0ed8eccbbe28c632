#include "EmbeddedEditor.h"

#include "EditorScale.h"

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
}

bool EmbeddedEditor::create()
{
    if (editor != nullptr)
        return false;
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    window = std::make_unique<EditorWindow>();
    window->addAndMakeVisible (*editor);
    applyScale();
    return true;
}

// The processor forgets the editor first: it would hand out the deleted one again.
void EmbeddedEditor::destroy()
{
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());
    editor.reset();
    window.reset();
}

bool EmbeddedEditor::setScale (double scale)
{
    const auto usable = editorscale::usableScale (scale);
    if (! usable)
        return false;
    hostScale = usable;
    if (editor == nullptr)
        return true;

    rescale();
    return true;
}

void EmbeddedEditor::rescale()
{
    int width = 0, height = 0;
    getSize (width, height);
    applyScale();
    int newWidth = 0, newHeight = 0;
    getSize (newWidth, newHeight);
    if ((newWidth != width || newHeight != height) && window->isOnDesktop() && askHostToResize)
        askHostToResize (newWidth, newHeight);
}

void EmbeddedEditor::applyScale()
{
    editor->setHostScale (hostScale ? hostScale : parentScale);
    editor->setTopLeftPosition (0, 0);
    window->setSize (editor->getBoundsInParent().getWidth(), editor->getBoundsInParent().getHeight());
    // The editor asked for its new picture while the window still had its old size, and X's
    // exposure of the area the window gains may come before JUCE knows that size: the whole
    // window is drawn again.
    window->repaint();
}

bool EmbeddedEditor::getSize (int& width, int& height) const
{
    if (window == nullptr)
        return false;
    width = window->getWidth();
    height = window->getHeight();
    return true;
}

bool EmbeddedEditor::setParent (void* nativeParent)
{
    if (window == nullptr || nativeParent == nullptr)
        return false;
    window->addToDesktop (0, nativeParent);
   #if defined (_WIN32)
    // A Windows host that scales its own windows by the monitor's DPI and gives no scale expects
    // the editor to do the same; a scale from the host overrides it, never multiplied with it.
    parentScale = editorscale::usableScale (juce::getScaleFactorForWindow (static_cast<HWND> (nativeParent)));
    if (! hostScale && parentScale)
        rescale();
   #endif
    return window->isOnDesktop();
}

bool EmbeddedEditor::setVisible (bool shouldBeVisible)
{
    if (window == nullptr)
        return false;
    window->setVisible (shouldBeVisible);
    return true;
}

void* EmbeddedEditor::nativeWindow() const
{
    return window != nullptr && window->isOnDesktop() ? window->getWindowHandle() : nullptr;
}
