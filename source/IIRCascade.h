#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <string>
#include <vector>

// A colour voicing's IIR filters in series, in double precision: optionally a fourth-order
// Linkwitz-Riley high-pass, then second-order sections. For every channel the samples are those of
// JUCE's LinkwitzRileyFilter<double> and IIR::Filter<double> run one after the other over a block,
// bit for bit. Here each sample goes through all filters before the next, two sections' two
// channels to a register, so that the filters' recursions overlap in time instead of each taking a
// whole block on its own.
class IIRCascade
{
public:
    static constexpr int maximumSections = 5;
    using Coefficients = juce::dsp::IIR::Coefficients<double>;

    IIRCascade();

    // The names of the filters' versions (each compiled for one instruction set) this processor
    // runs, widest first. Every cascade runs the first unless told otherwise.
    static std::vector<const char*> versionsHere();

    // Runs the version of that name from now on; false, and nothing changed, where this processor
    // runs none of that name.
    bool useVersion (const std::string& name) noexcept;

    // Takes the sections' current coefficients (JUCE's normalised b0, b1, b2, a1, a2), in the
    // order they run, and starts from silence. A low-cut frequency above 0 puts the high-pass
    // (designed for `sampleRate` as JUCE designs it) before them.
    void prepare (size_t numChannels, std::initializer_list<const Coefficients*> sections,
                  double lowCutHz = 0.0, double sampleRate = 0.0);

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

    struct LowCut
    {
        Pair g, h, r2PlusG;
    };

    struct PairState
    {
        std::array<SectionState, maximumSections> sections {};
        Pair s1 {}, s2 {}, s3 {}, s4 {}; // the high-pass
    };

private:
    std::array<Section, maximumSections> sections {};
    int numSections = 0;
    bool withLowCut = false;
    LowCut lowCut {};
    size_t numChannels = 0;
    size_t version; // in the table of every version compiled
    std::vector<PairState> state; // per channel pair
};
