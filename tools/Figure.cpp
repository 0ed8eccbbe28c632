/*
 * Lays plots out row by row in a grid of equal cells under a title, painting them into a new image
 * each time render() or writePng() is called.
 */
#include "Figure.h"

namespace
{
    constexpr int titleHeight = 44, margin = 12;
}

Figure::Figure (juce::String t, int c, int w, int h) : title (std::move (t)), columns (c), plotWidth (w), plotHeight (h) {}

// The reference lasts only until the next add(), which may move the vector's plots.
Plot& Figure::add (Plot plot)
{
    plots.push_back (std::move (plot));
    return plots.back();
}

juce::Image Figure::render() const
{
    // A figure with fewer plots than columns shrinks to fit. `columns` must be at least 1, as it
    // divides below. Rows round up: 5 plots in 3 columns give (5 + 2) / 3 = 2.
    const auto numColumns = juce::jmin (columns, juce::jmax (1, (int) plots.size()));
    const auto numRows = juce::jmax (1, ((int) plots.size() + numColumns - 1) / numColumns);
    juce::Image image (juce::Image::RGB, numColumns * plotWidth + 2 * margin, titleHeight + numRows * plotHeight + margin, true);

    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xfff6f7f9));
    g.setColour (juce::Colour (0xff202428));
    g.setFont (juce::Font (juce::FontOptions (20.0f, juce::Font::bold)));
    g.drawText (title, juce::Rectangle<int> (margin + 6, 0, image.getWidth() - 2 * margin, titleHeight),
                juce::Justification::centredLeft);

    for (size_t i = 0; i < plots.size(); ++i)
    {
        const auto column = (int) i % numColumns, row = (int) i / numColumns;
        plots[i].draw (g, juce::Rectangle<int> (margin + column * plotWidth, titleHeight + row * plotHeight, plotWidth, plotHeight).toFloat());
    }
    return image;
}

bool Figure::writePng (juce::OutputStream& stream) const
{
    return juce::PNGImageFormat().writeImageToStream (render(), stream);
}
