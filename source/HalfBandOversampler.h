#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <string>
#include <vector>

// Oversampling by 2, 4, 8 or 16 through half-band polyphase IIR stages: the filters, latency and
// samples of juce::dsp::Oversampling<float> with filterHalfBandPolyphaseIIR, maximum quality and a
// whole number of samples of latency, bit for bit, but several signals at once.
//
// The allpass cascades are recursive in time, so one signal cannot go wide; independent signals
// can. Channels go in pairs (a, b) into one four-lane register, the direct polyphase path in two
// lanes and the delayed one in the other two, which also leaves the upsampled pair interleaved
// sample by sample: that is the form the engine shapes in place. Beside the dry signal, a second
// one (the coloured signal) is upsampled in the same pass with its own filter state, in the other
// half of an eight-lane register, so that both stay in phase; only the dry signal comes back down,
// through the fractional delay that makes the latency whole in the same pass. All stages of a
// direction run in one pass, skewed by a host sample from one stage to the next, so that the
// stages' recursions, which do not wait for each other, overlap in time.
class HalfBandOversampler
{
public:
    static constexpr int maximumStages = 4;

    // numChannels: 1 or more; numStages: 1 to 4 doublings.
    HalfBandOversampler (size_t numChannels, int numStages);

    // Makes room for blocks of up to this many host samples and starts from silence.
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);

    // Back to silence in place, without allocating.
    void reset() noexcept;

    float getLatencyInSamples() const noexcept { return uncompensatedLatency + fractionalDelay; }
    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << numStages; }
    size_t getNumChannels() const noexcept { return numChannels; }
    size_t getNumPairs() const noexcept { return numPairs; }

    // Upsamples `dry`, and `coloured` alike when given. Blocks are cut to the prepared length;
    // channels missing from a block are upsampled as silence, channels beyond ours are ignored.
    void processSamplesUp (const juce::dsp::AudioBlock<const float>& dry,
                           const juce::dsp::AudioBlock<const float>* coloured = nullptr) noexcept;

    // The last upsampled block of channels 2 * pair and 2 * pair + 1, interleaved: value 2 i + c is
    // sample i of the pair's channel c (silent for a channel that does not exist).
    float* getUpsampledDry (size_t pair) noexcept { return level (dryLevels, oversampledRate, pair); }
    float* getUpsampledColoured (size_t pair) noexcept { return level (colouredLevels, oversampledRate, pair); }
    size_t getNumUpsampledSamples() const noexcept { return numSamplesUp << numStages; }

    // Brings the upsampled dry signal, as the caller left it, back down into `output`.
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

    // The names of the filters' versions (each compiled for one instruction set) this processor
    // runs, widest first. Every oversampler runs the first unless told otherwise.
    static std::vector<const char*> versionsHere();

    // Runs the version of that name from now on; false, and nothing changed, where this processor
    // runs none of that name.
    bool useVersion (const std::string& name) noexcept;

    // One register of four lanes, as stored between blocks.
    struct alignas (16) Quad
    {
        float lanes[4];
    };

    static constexpr int maximumCascade = 4; // allpass sections per path and stage

    // One doubling stage's filter for one direction: section s has the direct path's coefficient
    // in lanes 0 and 1 and the delayed path's in lanes 2 and 3. The delayed path may be one
    // section shorter; then its last section passes its input on.
    struct Cascade
    {
        std::array<Quad, maximumCascade> alpha {};
        int sections = 0;
        bool delayedPathShorter = false;
    };

    struct PathState
    {
        std::array<Quad, maximumCascade> v {};
        Quad previous {}; // downsampling: the delayed path's last output
    };

    // The fractional delay's state, per channel.
    struct ThiranState
    {
        float lastInput = 0.0f, lastOutput = 0.0f;
    };

private:
    // The filters run all stages in one pass, so only the two ends are kept.
    enum Rate { hostRate, oversampledRate };
    int shiftOf (int rate) const noexcept { return rate == oversampledRate ? numStages : 0; }
    float* level (std::vector<float>* levels, int index, size_t pair) noexcept;
    // The block's channel where it holds the whole block, else `copy` filled with what it has and
    // silence.
    const float* channelOrCopy (const juce::dsp::AudioBlock<const float>& block, size_t channel, float* copy) const noexcept;

    size_t numChannels, numPairs;
    int numStages;
    size_t version; // in the table of every version compiled
    std::array<Cascade, maximumStages> up {}, down {};
    float uncompensatedLatency = 0.0f, fractionalDelay = 0.0f;

    size_t maximumBlockSize = 0, numSamplesUp = 0;
    // Per rate, every pair's samples one after the other: interleaved at the oversampled rate; at
    // the host rate, the pair's two channels one after the other.
    std::vector<float> dryLevels[2], colouredLevels[2];
    // [stage][pair]: the dry pairs' upsampling, the coloured pairs' upsampling, the dry pairs' downsampling.
    std::array<std::vector<PathState>, maximumStages> dryUp, colouredUp, dryDown;
    // The fractional delay that makes the latency whole: the first-order Thiran allpass that JUCE's
    // delay line runs for it, here with the downsampled pair still interleaved.
    float thiranAlpha = 0.0f;
    std::vector<ThiranState> thiran; // per channel
};
