#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// One chart: a title, two labelled axes with grid lines, and any number of series drawn as lines
// or as stems (vertical bars from the bottom of the chart, for line spectra), with a legend.
class Plot
{
public:
    struct Axis
    {
        juce::String label;
        double minimum = 0.0, maximum = 1.0;
        std::vector<double> ticks;
        bool logarithmic = false;
        std::function<juce::String (double)> tickText = defaultTickText;
    };

    enum class Style { line, dashed, stems };

    struct Series
    {
        juce::String name;
        juce::Colour colour;
        std::vector<juce::Point<double>> points;
        Style style = Style::line;
        float thickness = 2.0f;
    };

    // Inside the chart at a corner, or beside it on the right where it never hides data.
    enum class LegendPlace { topRight, bottomRight, topLeft, bottomLeft, outsideRight };

    Plot (juce::String title, Axis x, Axis y);

    void add (Series);
    void setLegendPlace (LegendPlace place) noexcept { legendPlace = place; }

    void draw (juce::Graphics&, juce::Rectangle<float> bounds) const;

    // Trailing zeros dropped: 0.5, 2, -12.
    static juce::String defaultTickText (double value);

    // Colour-blind-safe colours that stay apart on white, for series 0, 1, 2...
    static juce::Colour seriesColour (int index);

private:
    float toX (double value, juce::Rectangle<float> area) const;
    float toY (double value, juce::Rectangle<float> area) const;
    void drawAxes (juce::Graphics&, juce::Rectangle<float> area) const;
    void drawSeries (juce::Graphics&, juce::Rectangle<float> area, const Series&) const;
    juce::Rectangle<float> legendBox (juce::Rectangle<float> area) const;
    void drawLegend (juce::Graphics&, juce::Rectangle<float> box) const;

    juce::String title;
    Axis x, y;
    std::vector<Series> series;
    LegendPlace legendPlace = LegendPlace::topRight;
};
