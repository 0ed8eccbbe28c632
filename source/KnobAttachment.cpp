/*
 * Keeps a slider and a parameter in step without letting a change bounce back. User moves arrive
 * in sliderValueChanged() and go on to the parameter at once, while follow() carries parameter
 * changes to the knob. `shown` records the last normalised value taken from the parameter, and
 * `following` marks the knob updates that do not come from the user.
 */
#include "KnobAttachment.h"

namespace
{
    // The parameter's own range, in its float arithmetic, so that the knob lands on exactly the
    // values the parameter takes: a step of 0.01 in double is not quite the float's.
    juce::NormalisableRange<double> knobRange (const juce::NormalisableRange<float>& range)
    {
        using Range = juce::NormalisableRange<float>;
        // Puts the caller's bounds into a copy of the range; the lambdas hold that range by value,
        // so they can outlive the argument.
        const auto within = [] (Range r, double start, double end)
        {
            r.start = (float) start;
            r.end = (float) end;
            return r;
        };
        juce::NormalisableRange<double> result {
            (double) range.start, (double) range.end,
            [range, within] (double start, double end, double normalised) { return (double) within (range, start, end).convertFrom0to1 ((float) normalised); },
            [range, within] (double start, double end, double value) { return (double) within (range, start, end).convertTo0to1 ((float) value); },
            [range, within] (double start, double end, double value) { return (double) within (range, start, end).snapToLegalValue ((float) value); }
        };
        result.interval = range.interval;
        result.skew = range.skew;
        result.symmetricSkew = range.symmetricSkew;
        return result;
    }
}

KnobAttachment::KnobAttachment (juce::RangedAudioParameter& p, juce::Slider& s) : parameter (p), slider (s)
{
    // The texts first: a new range shows the value in them.
    slider.valueFromTextFunction = [this] (const juce::String& text)
    { return (double) parameter.convertFrom0to1 (parameter.getValueForText (text)); };
    slider.textFromValueFunction = [this] (double value)
    { return parameter.getText (parameter.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));
    slider.setNormalisableRange (knobRange (parameter.getNormalisableRange()));

    // `shown` starts at -1, outside 0 to 1, so this first call sets the knob; listening begins
    // only afterwards.
    follow();
    slider.addListener (this);
}

KnobAttachment::~KnobAttachment()
{
    slider.removeListener (this);
}

void KnobAttachment::follow()
{
    const auto value = parameter.getValue();
    if (juce::exactlyEqual (value, shown))
        return;
    shown = value;
    const juce::ScopedValueSetter<bool> whileFollowing (following, true);
    // Listeners run before setValue() returns, while `following` is still true; otherwise the
    // knob's value would be written back to the parameter.
    slider.setValue (parameter.convertFrom0to1 (value), juce::sendNotificationSync);
}

void KnobAttachment::sliderValueChanged (juce::Slider*)
{
    if (following)
        return;
    const auto value = parameter.convertTo0to1 ((float) slider.getValue());
    if (! juce::approximatelyEqual (parameter.getValue(), value))
        parameter.setValueNotifyingHost (value);
    // Read back because the parameter may have rounded the value; the next follow() then finds no
    // difference and leaves the knob alone.
    shown = parameter.getValue();
}

// Values sent until sliderDragEnded() form one gesture for the host.
void KnobAttachment::sliderDragStarted (juce::Slider*)
{
    parameter.beginChangeGesture();
}

void KnobAttachment::sliderDragEnded (juce::Slider*)
{
    parameter.endChangeGesture();
}
