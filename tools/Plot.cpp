/*
 * Draws a chart into any JUCE graphics context. draw carves the title, margins and legend out of
 * the given bounds, and what remains is the chart area handed to the other drawing methods, whose
 * toX and toY map values into it. Layers go down in a fixed order: background, grid and axis
 * texts, clipped series, frame, legend. Drawing changes nothing in the Plot, so one chart can be
 * drawn repeatedly at different sizes.
 */
#include "Plot.h"

#include <cmath>

namespace
{
    const juce::Colour textColour { 0xff202428 };
    const juce::Colour tickColour { 0xff5a6068 };
    const juce::Colour gridColour { 0xffe3e6ea };
    const juce::Colour frameColour { 0xffb8bec6 };

    juce::Font font (float height, bool bold = false)
    {
        return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
    }

    // Room around the chart area for the title, tick texts and axis labels.
    constexpr float titleHeight = 30.0f, leftMargin = 66.0f, bottomMargin = 50.0f, rightMargin = 18.0f;

    // Shared by legendBox, which measures the legend, and drawLegend, which fills it; both must
    // use the same values or the texts would not fit the box.
    constexpr float legendRowHeight = 18.0f, legendSwatchWidth = 22.0f, legendPadding = 8.0f, legendGap = 10.0f;
    juce::Font legendFont() { return font (13.0f); }
}

Plot::Plot (juce::String t, Axis xAxis, Axis yAxis) : title (std::move (t)), x (std::move (xAxis)), y (std::move (yAxis)) {}

void Plot::add (Series s)
{
    series.push_back (std::move (s));
}

juce::String Plot::defaultTickText (double value)
{
    // Catches ticks that miss zero by a rounding error; -1.0e-12 would otherwise come out as "-0".
    if (std::abs (value) < 1.0e-9)
        return "0";
    return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::Colour Plot::seriesColour (int index)
{
    static const juce::Colour colours[] = { juce::Colour (0xff0072b2), juce::Colour (0xffd55e00), juce::Colour (0xff009e73),
                                            juce::Colour (0xffcc79a7), juce::Colour (0xffe69f00), juce::Colour (0xff56b4e9),
                                            juce::Colour (0xff000000) };
    // The seven colours repeat: series 7 looks like series 0.
    return colours[(size_t) index % std::size (colours)];
}

float Plot::toX (double value, juce::Rectangle<float> area) const
{
    // A logarithmic axis needs a minimum above zero, and either kind needs a maximum different
    // from the minimum. From 20 to 20000, the value 200 lies at log 10 / log 1000, a third of the
    // way. Values outside the axis give positions outside the area.
    const auto position = x.logarithmic ? std::log (value / x.minimum) / std::log (x.maximum / x.minimum)
                                        : (value - x.minimum) / (x.maximum - x.minimum);
    return area.getX() + (float) position * area.getWidth();
}

float Plot::toY (double value, juce::Rectangle<float> area) const
{
    const auto position = (value - y.minimum) / (y.maximum - y.minimum);
    // Pixel rows count downwards, so larger values are measured up from the bottom edge.
    return area.getBottom() - (float) position * area.getHeight();
}

void Plot::draw (juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    // Each removeFrom call shrinks area, so the margins are taken from what the earlier steps
    // left.
    auto area = bounds.reduced (6.0f);
    g.setColour (textColour);
    g.setFont (font (16.0f, true));
    g.drawText (title, area.removeFromTop (titleHeight), juce::Justification::centredLeft);

    area.removeFromLeft (leftMargin);
    area.removeFromBottom (bottomMargin);
    area.removeFromRight (rightMargin);

    // Placed as if inside the chart. For outsideRight the size alone counts, and the position is
    // set again below.
    auto legend = legendBox (area);
    if (legendPlace == LegendPlace::outsideRight && ! legend.isEmpty())
    {
        // Narrows the chart by the legend and its gap, so the moved legend ends where the chart's
        // right edge was.
        area.removeFromRight (legend.getWidth() + legendGap);
        legend.setPosition (area.getRight() + legendGap, area.getY());
    }

    g.setColour (juce::Colours::white);
    g.fillRect (area);
    drawAxes (g, area);

    {
        // The clip ends with this block. The frame and legend come later and must not be cut,
        // above all a legend beside the chart.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area.toNearestInt());
        for (const auto& s : series)
            drawSeries (g, area, s);
    }

    // Drawn after the series so that the border stays unbroken where curves touch it.
    g.setColour (frameColour);
    g.drawRect (area, 1.0f);
    drawLegend (g, legend);
}

void Plot::drawAxes (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.setFont (font (13.0f));

    for (auto tick : x.ticks)
    {
        const auto px = toX (tick, area);
        g.setColour (gridColour);
        // Rounded to a whole pixel column, while the tick text stays centred on the exact
        // position.
        g.drawVerticalLine ((int) std::round (px), area.getY(), area.getBottom());
        g.setColour (tickColour);
        g.drawText (x.tickText (tick), juce::Rectangle<float> (px - 40.0f, area.getBottom() + 4.0f, 80.0f, 18.0f),
                    juce::Justification::centredTop);
    }

    for (auto tick : y.ticks)
    {
        const auto py = toY (tick, area);
        g.setColour (gridColour);
        g.drawHorizontalLine ((int) std::round (py), area.getX(), area.getRight());
        g.setColour (tickColour);
        g.drawText (y.tickText (tick), juce::Rectangle<float> (area.getX() - 50.0f, py - 9.0f, 44.0f, 18.0f),
                    juce::Justification::centredRight);
    }

    g.setColour (textColour);
    g.setFont (font (14.0f));
    g.drawText (x.label, juce::Rectangle<float> (area.getX(), area.getBottom() + 24.0f, area.getWidth(), 20.0f),
                juce::Justification::centred);

    // The y label reads upwards along the left edge.
    const auto centre = juce::Point<float> (area.getX() - 56.0f, area.getCentreY());
    // Undoes the rotation when the method returns; without it the series drawn next would be
    // turned as well.
    juce::Graphics::ScopedSaveState rotated (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
    // The box is as wide as the chart is high and is centred on the pivot, so a quarter turn
    // anticlockwise lays it along the y axis.
    g.drawText (y.label, juce::Rectangle<float> (area.getHeight(), 20.0f).withCentre (centre), juce::Justification::centred);
}

void Plot::drawSeries (juce::Graphics& g, juce::Rectangle<float> area, const Series& s) const
{
    g.setColour (s.colour);

    if (s.style == Style::stems)
    {
        for (const auto& p : s.points)
        {
            if (! std::isfinite (p.y))
                continue;
            const auto px = toX (p.x, area);
            // Kept inside the chart: a level below the minimum leaves a dot on the bottom edge,
            // one above the maximum a bar of full height.
            const auto py = juce::jlimit (area.getY(), area.getBottom(), toY (p.y, area));
            g.drawLine (px, area.getBottom(), px, py, s.thickness);
            g.fillEllipse (juce::Rectangle<float> (s.thickness * 2.5f, s.thickness * 2.5f).withCentre ({ px, py }));
        }
        return;
    }

    juce::Path path;
    bool drawing = false;
    for (const auto& p : s.points)
    {
        if (! std::isfinite (p.y))
        {
            // A missing value breaks the curve. The next finite point starts a new sub-path
            // instead of being joined across the gap.
            drawing = false;
            continue;
        }
        // Values far off the chart are pulled to just outside it, where the clip hides them.
        const auto py = juce::jlimit (area.getY() - 10.0f, area.getBottom() + 10.0f, toY (p.y, area));
        const juce::Point<float> point (toX (p.x, area), py);
        if (drawing)
            path.lineTo (point);
        else
            path.startNewSubPath (point);
        drawing = true;
    }

    const juce::PathStrokeType stroke (s.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    if (s.style == Style::dashed)
    {
        // Dashes of 6 and gaps of 4. createDashedStroke returns the outline of the finished
        // dashes, so the result is filled, not stroked again.
        const float dashes[] = { 6.0f, 4.0f };
        juce::Path dashed;
        stroke.createDashedStroke (dashed, path, dashes, 2);
        g.fillPath (dashed);
    }
    else
    {
        g.strokePath (path, stroke);
    }
}

// Returns an empty rectangle when no series has a name, which draw and drawLegend both take to
// mean no legend.
juce::Rectangle<float> Plot::legendBox (juce::Rectangle<float> area) const
{
    float textWidth = 0.0f;
    int rows = 0;
    for (const auto& s : series)
    {
        if (s.name.isEmpty())
            continue;
        textWidth = juce::jmax (textWidth, juce::GlyphArrangement::getStringWidth (legendFont(), s.name));
        ++rows;
    }
    if (rows == 0)
        return {};

    // Three paddings: left of the swatch, between swatch and text, and right of the text. A text
    // 57.3 wide gives 24 + 22 + 58 = 104; three rows give a height of 16 + 54 = 70.
    const auto width = legendPadding * 3.0f + legendSwatchWidth + std::ceil (textWidth);
    const auto height = legendPadding * 2.0f + legendRowHeight * (float) rows;

    // outsideRight counts as right and top here.
    const bool right = legendPlace != LegendPlace::topLeft && legendPlace != LegendPlace::bottomLeft;
    const bool top = legendPlace != LegendPlace::bottomRight && legendPlace != LegendPlace::bottomLeft;
    const auto inner = area.reduced (legendGap);
    return { right ? inner.getRight() - width : inner.getX(), top ? inner.getY() : inner.getBottom() - height, width, height };
}

void Plot::drawLegend (juce::Graphics& g, juce::Rectangle<float> box) const
{
    if (box.isEmpty())
        return;

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (frameColour);
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setFont (legendFont());
    // One row that moves down after each named series. Unnamed ones are skipped just as legendBox
    // skips them, so the rows fill the box exactly.
    auto row = box.reduced (legendPadding).withHeight (legendRowHeight);
    for (const auto& s : series)
    {
        if (s.name.isEmpty())
            continue;
        const auto swatch = row.withWidth (legendSwatchWidth);
        g.setColour (s.colour);
        // Stems get a small upright bar. Lines get a flat one of their own thickness, held between
        // 2 and 5 so that it stays readable; dashed lines show a solid swatch.
        if (s.style == Style::stems)
            g.fillRect (swatch.withSizeKeepingCentre (4.0f, 12.0f));
        else
            g.fillRect (swatch.withSizeKeepingCentre (legendSwatchWidth, juce::jlimit (2.0f, 5.0f, s.thickness)));
        g.setColour (textColour);
        g.drawText (s.name, row.withTrimmedLeft (legendSwatchWidth + legendPadding), juce::Justification::centredLeft);
        row.translate (0.0f, legendRowHeight);
    }
}
