/*
 * Checks the plug-in's seven parameters against fixed tables: identifiers, names, ranges, steps
 * and defaults first, then the conversion from value to text and back. The first test reads the
 * parameters by position, the other two look them up by identifier. Values pass through the
 * normalised 0 to 1 form that hosts use, so a range's snapping and clamping are tested together
 * with the text functions. ParameterText is also called directly, for input that does not come out
 * of a parameter's own range.
 */
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    juce::RangedAudioParameter& parameter (HalderAudioProcessor& processor, const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float realValueOf (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }
}

TEST (Parameters, TableOfIdentifiersRangesAndDefaults)
{
    // steps: 0 for a continuous parameter, else the number of choices hosts are told
    struct Row { const char* id; const char* name; float start, end, interval, defaultValue; int steps; };
    const Row expected[] = {
        { "input", "Input", -24, 24, 0.01f, 0, 0 },
        { "drive", "Drive", 0, 24, 0.01f, 0, 0 },
        { "texture", "Texture", 0, 100, 0.01f, 50, 0 },
        { "color", "Color", 0, 3, 1, 0, 4 },
        { "oversample", "Oversample", 0, 4, 1, 0, 5 },
        { "mix", "Mix", 0, 100, 0.01f, 100, 0 },
        { "output", "Output", -24, 24, 0.01f, 0, 0 },
    };

    HalderAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        const auto& row = expected[i];
        // The choices have to be AudioParameterFloat as well. Going by index makes the table's
        // order part of the check: a parameter that is inserted or moved shifts the rows after it.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (p, nullptr) << row.id;
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->range.start, row.start) << row.id;
        EXPECT_EQ (p->range.end, row.end) << row.id;
        EXPECT_EQ (p->range.interval, row.interval) << row.id;
        EXPECT_EQ (p->range.skew, 1.0f) << row.id;
        EXPECT_EQ (p->get(), row.defaultValue) << row.id;
        // getDefaultValue is normalised and is called through the base class, since
        // AudioParameterFloat overrides it privately. For texture it gives 0.5, which the range
        // turns back into 50.
        EXPECT_EQ (p->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue()), row.defaultValue) << row.id;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        const juce::AudioProcessorParameter& asHostsSeeIt = *p;
        EXPECT_EQ (asHostsSeeIt.isDiscrete(), row.steps > 0) << row.id;
        if (row.steps > 0)
        {
            EXPECT_EQ (asHostsSeeIt.getNumSteps(), row.steps) << row.id;
        }
    }
}

TEST (Parameters, ValueToText)
{
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "input", 0.0f, "0" },       { "input", -12.5f, "-12.50" }, { "input", 24.0f, "24.00" },
        { "input", 0.004f, "0" },     { "input", -0.01f, "-0.01" },  { "input", 0.01f, "0.01" },
        { "texture", 50.0f, "50.00" }, { "mix", 100.0f, "100.00" },  { "drive", 6.0f, "6.00" },
        { "color", 0, "N" },  { "color", 1, "R" },  { "color", 2, "S" },  { "color", 3, "O" },
        { "oversample", 0, "OFF" }, { "oversample", 1, "2x" }, { "oversample", 2, "4x" },
        { "oversample", 3, "8x" },  { "oversample", 4, "16x" },
    };

    HalderAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // The maximum length of 1 does not shorten these texts: -12.5 still has to read "-12.50".
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 1), c.text) << c.id << " " << c.value;
    }

    // Outside the choice lists there is no text.
    EXPECT_EQ (ParameterText::fromChoice (4.0f, processor.mastering.colorChoices), "");
    EXPECT_EQ (ParameterText::fromChoice (-1.0f, processor.mastering.colorChoices), "");
    // Between the parameter's steps: anything that would read 0.00 or -0.00 reads "0".
    for (const auto value : { -0.009f, -0.001f, 0.0099f, -0.0f })
        EXPECT_EQ (ParameterText::fromNumber (value), "0") << value;
}

TEST (Parameters, TextToValueIsSnappedAndClamped)
{
    struct Case { const char* id; const char* text; float value; };
    const Case cases[] = {
        { "drive", "6 dB", 6.0f },     { "drive", "abc", 0.0f },       { "input", "30", 24.0f },
        { "input", "-12.5", -12.5f },  { "texture", "3.456", 3.46f },  { "texture", "0", 0.0f },
        { "mix", "  42.5%", 42.5f },   { "output", "-100", -24.0f },
        { "color", "S", 2.0f },        { "color", "s", 0.0f },         { "color", "O", 3.0f },
        { "color", "R ", 0.0f },       { "oversample", "16x", 4.0f },  { "oversample", "16X", 0.0f },
        { "oversample", "4x", 2.0f },  { "oversample", "", 0.0f },
    };

    for (const auto& c : cases)
    {
        HalderAudioProcessor processor;
        auto& p = parameter (processor, c.id);
        // Starts half way up the range, so that a text expected to give 0 has to move the value:
        // "abc" takes drive from 12 to 0 and does not merely leave a default in place.
        p.setValueNotifyingHost (0.5f);
        p.setValueNotifyingHost (p.getValueForText (c.text));
        EXPECT_NEAR (realValueOf (p), c.value, 1.0e-5f) << c.id << " '" << c.text << "'";
    }

    // A text that is not in the list gives -1, below any index. That fits the cases above, where
    // "s" and "16X" end at 0, the start of the range.
    EXPECT_EQ (ParameterText::toChoice ("x", juce::StringArray { "N" }), -1.0f);
}
