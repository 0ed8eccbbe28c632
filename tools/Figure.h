#pragma once

#include "Plot.h"

// A picture of one or more plots in a grid under a common title, written as PNG.
class Figure
{
public:
    Figure (juce::String title, int columns, int plotWidth, int plotHeight);

    Plot& add (Plot);

    juce::Image render() const;
    bool writePng (juce::OutputStream&) const;

private:
    juce::String title;
    int columns, plotWidth, plotHeight;
    std::vector<Plot> plots;
};
