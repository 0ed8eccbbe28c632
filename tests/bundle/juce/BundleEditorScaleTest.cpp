// The VST3's editor as JUCE's hosting shows it, at the scale the host gives (JUCE's hosting passes
// it on as setContentScaleFactor, and gives 1 of its own when told nothing), and the knobs
// answering a real pointer (xdotool) where they are drawn at the desktop's scale (in
// KELVO_DESKTOP_SCALE, set by tests/hidpi/on-desktop), given by the host as desktops' hosts do.
#include "../DesktopScale.h"
#include "HostedBundle.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    bool pointer (const juce::String& actions)
    {
        return std::system (("xdotool " + actions).toRawUTF8()) == 0;
    }
}

// Each row: the scales the host gives in turn (none: JUCE's hosting gives its own 1), and the
// scale the editor is then drawn at. A host's 1 is 1 on any desktop.
TEST (BundleEditorScale, TheHostsScaleWins)
{
    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    const struct
    {
        std::vector<float> given;
        float scale;
    } cases[] = { { {}, 1.0f }, { { 1.0f }, 1.0f }, { { 1.5f }, 1.5f }, { { 2.0f }, 2.0f }, { { 2.0f, 1.0f }, 1.0f }, { { 1.5f, 1.0f }, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("host's scales " + scalesText (c.given) + ", desktop's " + std::to_string (desktopScale()));
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        for (const auto g : c.given)
            editor->setScaleFactor (g);
        // The host's window takes its size from the plug-in's view, in physical pixels.
        EXPECT_EQ (editor->getWidth(), scaled (800, c.scale));
        EXPECT_EQ (editor->getHeight(), scaled (400, c.scale));
        editor.reset();
    }
}

// Each knob dragged up (Mix, at its top, down) from the centre where it is drawn, in the host's
// window on screen at the desktop's scale: that knob's parameter moves, and no other.
TEST (BundleEditorScale, ADragOnAKnobsDrawnCentreMovesItsParameter)
{
    // JUCE's windows need the atoms of a window manager, which only those desktops make.
    if (std::getenv ("KELVO_DESKTOP_SCALE") == nullptr)
        GTEST_SKIP() << "for a desktop of tests/hidpi/on-desktop";
    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const auto scale = desktopScale();
    editor->setScaleFactor ((float) scale);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->isShowing(); }, 5000));
    EXPECT_EQ (editor->getWidth(), scaled (800, scale));
    pumpMessagesUntil ([] { return false; }, 300); // the plug-in's window mapped and drawn

    const struct { const char* name; double x, y; int direction; } knobs[] = {
        { "Input", 166, 179, 1 },      { "Drive", 635, 179, 1 },      { "Texture", 161, 342, 1 },
        { "Color", 281, 342, 1 },      { "Oversample", 400, 342, 1 }, { "Mix", 520, 342, -1 },
        { "Output", 639, 342, 1 },
    };
    const auto parameters = instance->getParameters();
    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.name);
        std::vector<float> before;
        for (auto* p : parameters)
            before.push_back (p->getValue());
        const auto x = scaled (knob.x, scale), y = scaled (knob.y, scale);
        juce::String drag = "mousemove " + juce::String (x) + " " + juce::String (y) + " mousedown 1";
        for (int step = 1; step <= 5; ++step)
            drag << " mousemove " << x << " " << y - knob.direction * scaled (20 * step, scale);
        ASSERT_TRUE (pointer (drag + " mouseup 1"));
        auto* moved = findParameter (*instance, knob.name);
        ASSERT_NE (moved, nullptr);
        const auto index = (size_t) moved->getParameterIndex();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return (moved->getValue() - before[index]) * (float) knob.direction > 0.0f; }, 5000))
            << before[index] << " -> " << moved->getValue();
        pumpMessagesUntil ([] { return false; }, 100);
        for (size_t i = 0; i < before.size(); ++i)
        {
            if (i != index)
            {
                EXPECT_EQ (parameters[(int) i]->getValue(), before[i]) << parameters[(int) i]->getName (100);
            }
        }
    }
    editor.reset();
}
