#pragma once

#include <juce_core/juce_core.h>

// A one-line progress bar on standard error, drawn only when that is a terminal, so that logs
// and pipes stay clean.
class ProgressBar
{
public:
    explicit ProgressBar (juce::String label, bool wanted = true);
    ~ProgressBar();

    void update (double fraction);

private:
    const juce::String label;
    const bool visible;
    int shownPercent = -1;
};
