/*
 * Redraws a single line on standard error by returning to its start, and does so just when the
 * whole percentage changes, so update can be called for every block.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace
{
    constexpr int width = 40;
}

ProgressBar::ProgressBar (juce::String l, bool wanted)
    : label (std::move (l)), visible (wanted && ::isatty (STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    // A render that stopped early leaves the bar open; the line after it must start afresh.
    if (visible && shownPercent >= 0 && shownPercent < 100)
        std::fputs ("\n", stderr);
}

void ProgressBar::update (double fraction)
{
    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
    if (! visible || percent == shownPercent)
        return;

    shownPercent = percent;
    // Whole-number division rounds down: 50 percent fills 20 places and 99 percent 39, so the bar
    // looks full at 100 alone.
    const auto filled = percent * width / 100;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);
    std::fprintf (stderr, "\r%s [%s] %3d%%%s", label.toRawUTF8(), bar.toRawUTF8(), percent, percent == 100 ? "\n" : "");
    std::fflush (stderr);
}
