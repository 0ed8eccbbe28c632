#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Second-order IIR sections in series, in double precision: for every channel the samples of
// JUCE's IIR::Filter<double> run section after section, bit for bit. Here each sample goes
// through all sections before the next, two channels to a register, so that the sections'
// recursions overlap in time instead of each taking a whole block on its own.
class BiquadCascade
{
public:
    static constexpr int maximumSections = 5;
    using Coefficients = juce::dsp::IIR::Coefficients<double>;

    // Takes the sections' current coefficients (JUCE's normalised b0, b1, b2, a1, a2), in the
    // order they run, and starts from silence.
    void prepare (size_t numChannels, std::initializer_list<const Coefficients*> sections);

    // Back to silence in place.
    void reset() noexcept;

    // In place; channels beyond the prepared ones pass untouched and keep no state.
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    struct alignas (16) Pair
    {
        double lanes[2];
    };

    struct Section
    {
        Pair b0, b1, b2, a1, a2;
    };

    struct SectionState
    {
        Pair lv1, lv2;
    };

private:
    std::array<Section, maximumSections> sections {};
    int numSections = 0;
    size_t numChannels = 0;
    std::vector<std::array<SectionState, maximumSections>> state; // per channel pair
};
