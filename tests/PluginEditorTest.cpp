/*
 * Checks the plug-in's window against one table of expected knobs: the embedded artwork, the
 * layout, and the traffic between sliders and parameters in both directions. The artwork tests
 * need no editor. The rest use a fixture that opens a real editor on a real processor and finds
 * slider, value box and parameter by the same index into the table. A parameter change reaches an
 * open editor's sliders on its timer, so messages must be pumped before such a slider is read.
 * Mouse events are passed straight to the slider and their effect is read back at once.
 */
#include "AllocationCounter.h"
#include "BinaryData.h"
#include "MessagePump.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
    const auto crimson = juce::Colour (0xffab0a22);
    const auto green = juce::Colour (0xff148b24);

    // One row per knob, in the editor's child order. The centre is where the rotary centre of the
    // layout and the disc of the artwork must meet; the thumb's centre travels on a circle of
    // arcRadius around it.
    struct Knob
    {
        const char* name;
        const juce::String& parameterID;
        juce::Rectangle<int> bounds;
        const char* suffix;
        const char* defaultText;
        // A value in the parameter's own units that differs from the default, so that a move to it
        // or back from it is visible; otherText is how the value box shows it.
        float other;
        const char* otherText;
        juce::Point<float> centre;
        float arcRadius;
        float discDiameter;
        juce::Colour disc;
    };

    // Row order matters, because the index of a row is also the index of the editor's child. The
    // centres follow from the bounds less the 20 pixel value box on top: for input, 79 + 174 / 2 =
    // 166 and 82 + 20 + 154 / 2 = 179. The arc radius follows from the default drawing, which
    // takes 10 pixels off each side and runs the arc in the middle of an 8 pixel line: 154 - 20 =
    // 134, half is 67, less 4 is 63.
    const Knob knobs[] = {
        { "input", inputID, { 79, 82, 174, 174 }, " dB", "0 dB", -12.5f, "-12.50 dB", { 166, 179 }, 63, 152, crimson },
        { "drive", driveID, { 548, 82, 174, 174 }, " dB", "0 dB", 6.0f, "6.00 dB", { 635, 179 }, 63, 152, crimson },
        { "texture", textureID, { 121, 292, 80, 80 }, " %", "50.00 %", 25.0f, "25.00 %", { 161, 342 }, 16, 58, green },
        { "color", colorID, { 241, 292, 80, 80 }, "", "N", 2.0f, "S", { 281, 342 }, 16, 58, green },
        { "oversample", oversampleID, { 360, 292, 80, 80 }, "", "OFF", 4.0f, "16x", { 400, 342 }, 16, 58, green },
        { "mix", mixID, { 480, 292, 80, 80 }, " %", "100.00 %", 40.0f, "40.00 %", { 520, 342 }, 16, 58, green },
        { "output", outputID, { 599, 292, 80, 80 }, " dB", "0 dB", -3.0f, "-3.00 dB", { 639, 342 }, 16, 58, green },
    };

    // Compares channel by channel and ignores alpha. The tolerance is inclusive, so a difference
    // of exactly 4 still passes by default.
    bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance = 4)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
            && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
            && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    }

    std::string describe (juce::Colour c) { return ("#" + c.toDisplayString (false)).toStdString(); }

    juce::Colour pixel (const juce::Image& image, juce::Point<float> at)
    {
        return image.getPixelAt (juce::roundToInt (at.x), juce::roundToInt (at.y));
    }

    // Where the default rotary drawing puts the thumb for a proportion of the arc (1.2 pi to 2.8 pi).
    juce::Point<float> thumbCentre (const Knob& knob, float proportion)
    {
        // Angles run clockwise from the top: proportion 0 is 216 degrees, at the lower left, 0.5
        // is a full turn, so the top, and 1 is 144 degrees past it, at the lower right.
        const auto angle = juce::MathConstants<float>::pi * (1.2f + 1.6f * proportion);
        return knob.centre.getPointOnCircumference (knob.arcRadius, angle);
    }

    juce::Image artwork()
    {
        return juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t) BinaryData::background_pngSize);
    }

    // Builds a left-button event in the target's own coordinates, to be handed directly to its
    // mouse methods. The last argument marks the event as a drag as soon as the position differs
    // from where the button went down.
    juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> at, juce::Point<float> downAt, int clicks)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at,
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downAt, now, clicks, at != downAt };
    }

    // Counts in plain ints, so it may only listen while the changes come from the test's own
    // thread. It must be removed from the parameter before it goes out of scope.
    struct GestureCounter final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
        int changes = 0, begun = 0, ended = 0;
    };
}

TEST (Artwork, EmbeddedPngIs1600x800RgbWithoutAlphaOrInterlace)
{
    // The artwork and the value boxes' typeface, nothing else.
    const std::set<std::string> embedded (BinaryData::namedResourceList, BinaryData::namedResourceList + BinaryData::namedResourceListSize);
    ASSERT_EQ (embedded, (std::set<std::string> { "background_png", "DejaVuSans_ttf" }));
    // The 8 byte signature and the 25 byte header chunk make 33 bytes, so the fixed offsets read
    // below, up to 28, lie inside the data.
    ASSERT_GT (BinaryData::background_pngSize, 33);

    const auto* bytes = reinterpret_cast<const juce::uint8*> (BinaryData::background_png);
    const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    ASSERT_EQ (std::memcmp (bytes, signature, sizeof (signature)), 0);
    // The chunk's type follows the signature and the chunk's 4 byte length, hence offset 12; its
    // fields start at 16.
    ASSERT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);

    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 16), 1600u);
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 20), 800u);
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_EQ (bytes[25], 2) << "colour type: truecolour without alpha";
    EXPECT_EQ (bytes[28], 0) << "interlace method";
}

TEST (Artwork, DiscsLabelsAndBackgroundWhereTheKnobsAre)
{
    const auto image = artwork();
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 1600);
    ASSERT_EQ (image.getHeight(), 800);

    // The image is twice the window's size.
    const auto at = [&] (juce::Point<float> window) { return pixel (image, window * 2.0f); };

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.name);
        // Half the diameter in window pixels. For a large knob that is 76, so the edge is probed
        // 72 and 80 pixels to either side of the centre, which pins the disc's size and horizontal
        // position to within 4 pixels.
        const auto radius = knob.discDiameter / 2.0f;
        EXPECT_TRUE (closeTo (at (knob.centre), knob.disc)) << describe (at (knob.centre));

        for (const auto direction : { -1.0f, 1.0f })
        {
            const auto inside = at (knob.centre.translated (direction * (radius - 4.0f), 0.0f));
            const auto outside = at (knob.centre.translated (direction * (radius + 4.0f), 0.0f));
            EXPECT_TRUE (closeTo (inside, knob.disc)) << describe (inside);
            // The wide tolerance makes this check stricter: at least one channel must differ from
            // the disc's colour by more than 40, so a slightly darker shade of the disc does not
            // count as outside.
            EXPECT_FALSE (closeTo (outside, knob.disc, 40)) << describe (outside);
        }

        // The name in white capitals on the rows under the disc.
        const auto rows = radius > 50.0f ? juce::Range<int> (264, 284) : juce::Range<int> (378, 392);
        // Counts near-white pixels in a strip 120 window pixels wide, centred on the knob. Rows
        // and columns are doubled first, so the loops visit each pixel of the artwork, not every
        // second one. The count shows that there is lettering, not what it spells.
        int white = 0;
        for (auto y = rows.getStart() * 2; y < rows.getEnd() * 2; ++y)
            for (auto x = juce::roundToInt (knob.centre.x - 60.0f) * 2; x < juce::roundToInt (knob.centre.x + 60.0f) * 2; ++x)
                white += closeTo (image.getPixelAt (x, y), juce::Colours::white, 12) ? 1 : 0;
        EXPECT_GT (white, 100);
    }

    // Points clear of discs and labels, in window coordinates: corners, edges and the gap between
    // the two large knobs. The last corner, 799, 399, doubles to 1598, 798 and so stays inside the
    // image.
    const juce::Point<float> background[] = { { 0, 0 }, { 799, 399 }, { 400, 10 }, { 10, 200 }, { 790, 200 },
                                              { 30, 350 }, { 770, 350 }, { 400, 150 } };
    for (const auto point : background)
    {
        const auto c = at (point);
        EXPECT_LE (c.getRed(), 0x0b) << describe (c) << " at " << point.toString();
        EXPECT_GE (c.getGreen(), 0x0d) << describe (c) << " at " << point.toString();
        EXPECT_LE (c.getGreen(), 0x15) << describe (c) << " at " << point.toString();
        EXPECT_GE (c.getBlue(), 0x15) << describe (c) << " at " << point.toString();
        EXPECT_LE (c.getBlue(), 0x2c) << describe (c) << " at " << point.toString();
    }
}

class PluginEditor : public testing::Test
{
protected:
    void SetUp() override { open(); }

    // The previous editor must already be gone: while one is active, createEditorIfNeeded returns
    // that same pointer, and resetting the owner to it would delete the editor just returned. A
    // failed ASSERT leaves only this method, so a caller other than SetUp has to check for it.
    void open()
    {
        editor.reset (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<HalderAudioProcessorEditor*> (editor.get()), nullptr);
        ASSERT_EQ (editor->getNumChildComponents(), 7);
    }

    // Casts to a reference, so a child that is not a slider throws and ends the test instead of
    // yielding a null pointer.
    juce::Slider& knob (size_t index) { return dynamic_cast<juce::Slider&> (*editor->getChildComponent ((int) index)); }

    // The slider creates its text box as a child label, so the box is found by type among the
    // children.
    juce::Label& valueBox (size_t index)
    {
        for (auto* child : knob (index).getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        throw std::logic_error ("knob without a value box");
    }

    juce::RangedAudioParameter& parameter (size_t index) { return *processor.apvts.getParameter (knobs[index].parameterID); }

    // Reads the value in the parameter's own units, such as dB, not the 0 to 1 proportion that
    // hosts exchange.
    float value (size_t index) { return processor.apvts.getRawParameterValue (knobs[index].parameterID)->load(); }

    void setValue (size_t index, float realValue)
    {
        auto& p = parameter (index);
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    }

    // A host's change, and the knob showing it on the editor's timer, as the user then sees it.
    void setShownValue (size_t index, float realValue)
    {
        setValue (index, realValue);
        // The wait matters to tests that go on to use the slider: a drag starts from the value the
        // slider itself holds, which stays the old one until the timer has run.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return juce::exactlyEqual (knob (index).getValue(), (double) value (index)); }))
            << knobs[index].name << " shows " << knob (index).getValue() << ", not " << value (index);
    }

    // Goes through the label's real text editor: opens it, replaces the whole text and commits
    // with Return. The label owns that editor and deletes it when editing ends, so the pointer is
    // not used after the key press.
    void type (size_t index, const juce::String& text)
    {
        auto& box = valueBox (index);
        knob (index).showTextBox();
        auto* textEditor = box.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        textEditor->selectAll();
        textEditor->insertTextAtCaret (text);
        textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! box.isBeingEdited(); }));
    }

    juce::Image snapshot (const juce::String& fileName)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (fileName);
        // FileOutputStream appends to an existing file, so without this the picture from an
        // earlier run would stay at the front of the file.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        EXPECT_TRUE (stream.openedOk()) << file.getFullPathName();
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
        return image;
    }

    HalderAudioProcessor processor;
    // Declared after the processor so that it is destroyed first; an editor must not outlive the
    // processor it refers to.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (PluginEditor, FixedWindowWithSevenKnobsAndNothingElse)
{
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (processor.getActiveEditor(), editor.get());

    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    // The editor has no look of its own, so the colours that whiten the thumb and hide the track
    // are looked up in the shared default one.
    EXPECT_EQ (&editor->getLookAndFeel(), &look);
    EXPECT_EQ (look.findColour (juce::Slider::thumbColourId), juce::Colours::white);
    EXPECT_EQ (look.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colours::transparentWhite);
    EXPECT_EQ (look.findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::transparentWhite);

    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        const auto& expected = knobs[i];
        SCOPED_TRACE (expected.name);
        auto& slider = knob (i);
        auto& box = valueBox (i);
        const auto& p = parameter (i);

        EXPECT_TRUE (slider.isVisible());
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxAbove);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.getBounds().toString(), expected.bounds.toString());
        EXPECT_EQ (slider.getTextValueSuffix(), expected.suffix);
        // The box's bounds are relative to the slider, so the slider's position is added. For
        // input the box starts at 79 + (174 - 80) / 2 = 126, level with the slider's top edge.
        EXPECT_EQ ((box.getBounds() + slider.getPosition()).toString(),
                   juce::Rectangle<int> (expected.bounds.getX() + (expected.bounds.getWidth() - 80) / 2,
                                         expected.bounds.getY(), 80, 20).toString());
        EXPECT_EQ (box.getText(), expected.defaultText);

        EXPECT_EQ (slider.getMinimum(), p.getNormalisableRange().start);
        EXPECT_EQ (slider.getMaximum(), p.getNormalisableRange().end);
        EXPECT_EQ (slider.getValue(), value (i));
    }
}

TEST_F (PluginEditor, TypedTextSetsTheParameter)
{
    struct Case { size_t knob; const char* text; float expected; };
    // The expected values also fix what happens to odd input: the suffix is optional, numbers
    // beyond the range are clamped (30 becomes 24), decimals are rounded to hundredths (3.456
    // becomes 3.46), and text without a number gives 0. Choice names are case-sensitive, so "s"
    // and "16X" match nothing and give 0.
    const Case cases[] = {
        { 1, "6 dB", 6.0f },       { 1, "6", 6.0f },           { 0, "-7.5 dB", -7.5f },
        { 0, "30", 24.0f },        { 0, "-30 dB", -24.0f },    { 6, "hot", 0.0f },
        { 2, "3.456 %", 3.46f },   { 5, "150 %", 100.0f },     { 5, "12.5", 12.5f },
        { 3, "S", 2.0f },          { 3, "s", 0.0f },           { 4, "16x", 4.0f },
        { 4, "16X", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (knobs[c.knob].name) + " <- \"" + c.text + "\"");
        const auto& range = parameter (c.knob).getNormalisableRange();
        // Starts from the far end of the range so that the typed text has to change something.
        // Input typed as 30 ends at 24, the top of its range, so that case starts from the bottom
        // instead.
        setShownValue (c.knob, juce::approximatelyEqual (c.expected, range.end) ? range.start : range.end);

        GestureCounter gestures;
        // Added only after the starting value is set, so the counter sees the typed edit alone.
        parameter (c.knob).addListener (&gestures);
        type (c.knob, c.text);
        parameter (c.knob).removeListener (&gestures);

        EXPECT_NEAR (value (c.knob), c.expected, 1.0e-4f);
        EXPECT_EQ (knob (c.knob).getValue(), value (c.knob));
        EXPECT_EQ (valueBox (c.knob).getText(), parameter (c.knob).getCurrentValueAsText() + knobs[c.knob].suffix);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
    }
}

TEST_F (PluginEditor, DoubleClickReturnsEachKnobToItsDefault)
{
    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        SCOPED_TRACE (knobs[i].name);
        // Moves the knob away first; a knob already at its default would pass without reacting to
        // the double click.
        setShownValue (i, knobs[i].other);
        auto& slider = knob (i);
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        slider.mouseDoubleClick (mouseEvent (slider, centre, centre, 2));

        auto& p = parameter (i);
        // getDefaultValue returns a proportion from 0 to 1, so it is converted before it is
        // compared with the real value.
        EXPECT_EQ (value (i), p.convertFrom0to1 (p.getDefaultValue()));
        EXPECT_EQ (valueBox (i).getText(), knobs[i].defaultText);
    }
}

TEST_F (PluginEditor, VerticalDragTurnsTheKnobAsOneGesture)
{
    // 250 pixels of vertical drag cover the whole range; sideways movement is ignored.
    struct Case { juce::Point<float> drag; float expected; };
    // Upward is negative y. The range is 48 dB wide, so 50 pixels up give 50 / 250 * 48 = 9.6 dB,
    // and 500 pixels would overshoot and stop at 24.
    const Case cases[] = { { { 0, -50 }, 9.6f }, { { 0, 50 }, -9.6f }, { { 100, 0 }, 0.0f }, { { 0, -500 }, 24.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drag.toString());
        setShownValue (0, 0.0f);
        auto& slider = knob (0);
        GestureCounter gestures;
        parameter (0).addListener (&gestures);

        const auto start = slider.getLocalBounds().getCentre().toFloat();
        slider.mouseDown (mouseEvent (slider, start, start, 1));
        // Two moves show that the value follows the distance from the mouse-down point. If the
        // moves were added up, 25 + 50 pixels would give 14.4 dB instead of 9.6. They also show
        // that several moves still make one gesture.
        slider.mouseDrag (mouseEvent (slider, start + c.drag * 0.5f, start, 1));
        slider.mouseDrag (mouseEvent (slider, start + c.drag, start, 1));
        slider.mouseUp (mouseEvent (slider, start + c.drag, start, 1));
        parameter (0).removeListener (&gestures);

        EXPECT_NEAR (value (0), c.expected, 0.006f);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 1);
    }
}

TEST_F (PluginEditor, HostChangesMoveTheKnobs)
{
    // From the message thread, as a VST3 edit controller receives them: the knobs follow on the
    // editor's timer.
    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        SCOPED_TRACE (knobs[i].name);
        setValue (i, knobs[i].other);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return juce::exactlyEqual (knob (i).getValue(), (double) knobs[i].other); }));
        EXPECT_EQ (valueBox (i).getText(), knobs[i].otherText);
    }

    // From the audio thread, the same way.
    std::thread automation ([this]
    {
        for (size_t i = 0; i < std::size (knobs); ++i)
            setValue (i, parameter (i).getNormalisableRange().start);
    });
    // No messages are pumped before the thread has finished, so the sliders can only catch up in
    // the loop below, on the message thread.
    automation.join();

    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        SCOPED_TRACE (knobs[i].name);
        const auto minimum = parameter (i).getNormalisableRange().start;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return juce::approximatelyEqual (knob (i).getValue(), (double) minimum); }));
        EXPECT_EQ (valueBox (i).getText(), parameter (i).getCurrentValueAsText() + knobs[i].suffix);
    }
}

// A host's values on the audio thread while the window is open, handled as JUCE's VST3 wrapper
// handles them (stored, then told to the parameter's listeners), and the blocks they come with:
// nothing allocates or writes to the message queue there, since the knobs follow on the editor's
// own timer. Counted from the first call on a fresh thread. The listeners' own lock is JUCE's.
TEST_F (PluginEditor, AutomationOnTheAudioThreadPostsNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "this build cannot count";
    // Preparation, the buffers and the counts are set up before the thread starts, so their
    // allocations are not counted.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    AllocationCounter::Counts counts;
    std::thread audio ([&]
    {
        AllocationCounter::arm();
        for (int block = 0; block < 100; ++block)
        {
            for (size_t i = 0; i < std::size (knobs); ++i)
            {
                auto& p = parameter (i);
                // Steps through 0, 1/3, 2/3 and 1, shifted by the knob's index, so each parameter
                // gets a new value in every block. Block 5 and knob 2 give 7 % 4 = 3, hence 1.
                const auto value = (float) ((block + (int) i) % 4) / 3.0f;
                p.setValue (value);
                p.sendValueChangedMessageToListeners (value);
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
        // Taken before the thread ends, so that its shutdown is not counted. The test reads the
        // result only after the join.
        counts = AllocationCounter::disarmAll();
    });
    audio.join();
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.writes, 0u);

    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        SCOPED_TRACE (knobs[i].name);
        // Shows that the silence on the audio thread was not bought by losing changes: the knobs
        // still arrive at the last values sent.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return juce::exactlyEqual (knob (i).getValue(), (double) value (i)); }));
    }
}

TEST_F (PluginEditor, ReopeningShowsTheSameValuesAndLeavesTheProcessorAlone)
{
    for (size_t i = 0; i < std::size (knobs); ++i)
        setValue (i, knobs[i].other);

    juce::MemoryBlock before;
    processor.getStateInformation (before);

    // Attached after the values are set, so whatever it counts comes from closing or opening the
    // editor.
    GestureCounter listener;
    for (size_t i = 0; i < std::size (knobs); ++i)
        parameter (i).addListener (&listener);

    for (int round = 0; round < 2; ++round)
    {
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        // A fatal failure inside open would otherwise return only from there, and the loop below
        // would go on without a valid editor.
        ASSERT_NO_FATAL_FAILURE (open());
        for (size_t i = 0; i < std::size (knobs); ++i)
        {
            SCOPED_TRACE (knobs[i].name);
            // No messages are pumped here: a new editor has to show the current values from the
            // moment it is created, before its timer first runs.
            EXPECT_EQ (knob (i).getValue(), knobs[i].other);
            EXPECT_EQ (valueBox (i).getText(), knobs[i].otherText);
        }
    }
    // Closed once more so that the comparisons below cover the effect of the last closing as well.
    editor.reset();

    for (size_t i = 0; i < std::size (knobs); ++i)
        parameter (i).removeListener (&listener);
    EXPECT_EQ (listener.changes, 0);
    EXPECT_EQ (listener.begun, 0);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after, before);

    // The default look outlives the editors, and its colours must still be in place once the last
    // one has closed.
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_EQ (look.findColour (juce::Slider::thumbColourId), juce::Colours::white);
    EXPECT_EQ (look.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colours::transparentWhite);
    EXPECT_EQ (look.findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::transparentWhite);
}

TEST_F (PluginEditor, SnapshotShowsWhiteThumbsTravellingOnTheDiscs)
{
    struct End { float proportion; const char* file; };
    const End ends[] = { { 0.0f, "editor-minimum.png" }, { 1.0f, "editor-maximum.png" } };

    for (const auto& end : ends)
    {
        SCOPED_TRACE (end.file);
        for (size_t i = 0; i < std::size (knobs); ++i)
            setShownValue (i, parameter (i).convertFrom0to1 (end.proportion));

        // The snapshot has the window's size, so the table's coordinates apply without the
        // doubling that the artwork needs.
        const auto image = snapshot (end.file);
        ASSERT_EQ (image.getWidth(), 800);
        ASSERT_EQ (image.getHeight(), 400);

        for (const auto& k : knobs)
        {
            SCOPED_TRACE (k.name);
            // For input at proportion 0 the thumb is expected at about 129, 230: 37 pixels left of
            // the centre and 51 below it. The arc's radius is smaller than the disc's, so each
            // point probed on the arc lies over the disc.
            const auto thumb = pixel (image, thumbCentre (k, end.proportion));
            const auto otherEnd = pixel (image, thumbCentre (k, 1.0f - end.proportion));
            const auto top = pixel (image, thumbCentre (k, 0.5f));
            EXPECT_TRUE (closeTo (thumb, juce::Colours::white)) << describe (thumb);
            // Track and value arc are invisible, so the disc shows along the rest of the arc.
            EXPECT_TRUE (closeTo (otherEnd, k.disc)) << describe (otherEnd);
            EXPECT_TRUE (closeTo (top, k.disc)) << describe (top);
            EXPECT_TRUE (closeTo (pixel (image, k.centre), k.disc)) << describe (pixel (image, k.centre));
        }
    }
}
