/*
 * Runs the double-precision literal chain one host block at a time and throws
 * std::invalid_argument for what it cannot model. The constructor checks settings, rate and layout
 * first, then measures the delay with a separate chain, and only then prepares and sets its own;
 * process checks each block against that layout before touching it. Because the chain keeps filter
 * state, the blocks of one signal go through one object in order.
 */
#include "ReferenceChain.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
    void require (bool holds, const std::string& what)
    {
        if (! holds)
            throw std::invalid_argument ("the reference chain cannot model " + what);
    }

    void requireRange (float value, float low, float high, const char* name)
    {
        require (std::isfinite (value) && value >= low && value <= high,
                 std::string (name) + " " + std::to_string (value) + " (the plug-in's range is " + std::to_string (low)
                     + " to " + std::to_string (high) + ")");
    }

    // The highest corner of each colour's filters, which the chain designs at the host rate.
    constexpr double highestCorner[] = { 0.0, 15000.0, 8000.0, 8000.0 };

    // The dry path alone (the mix all dry) on a Hann pulse, narrow enough to stay clear of the
    // oversampler's transition band: the output's peak lies the chain's delay after the pulse's.
    // A peak between two samples is no whole-sample delay, which the plug-in could not report.
    int measureLatency (int oversampleStages, double sampleRate)
    {
        // The pulse covers samples 48 to 80 and reaches 1 at 64; its zero ends fall just outside.
        constexpr int width = 33, centre = 64, length = 1024;
        LiteralChain<double> chain;
        chain.mixPercent = 0.0f;
        chain.prepare ({ sampleRate, (juce::uint32) length, 1 }, oversampleStages);

        juce::AudioBuffer<float> pulse (1, length);
        pulse.clear();
        for (int i = 0; i < width; ++i)
            pulse.setSample (0, centre - width / 2 + i,
                             0.5f * (float) (1.0 - std::cos (juce::MathConstants<double>::twoPi * (i + 1) / (width + 1))));
        juce::dsp::AudioBlock<float> block (pulse);
        chain.process (juce::dsp::ProcessContextReplacing<float> (block));

        int peak = 0;
        for (int i = 1; i < length; ++i)
            if (pulse.getSample (0, i) > pulse.getSample (0, peak))
                peak = i;
        // The fit below reads a neighbour on each side, so a peak on the first or last sample is
        // refused.
        require (peak > 0 && peak < length - 1, "a delay beyond " + std::to_string (length - centre) + " samples");
        const auto before = pulse.getSample (0, peak - 1), at = pulse.getSample (0, peak), after = pulse.getSample (0, peak + 1);
        // Vertex of the parabola through the three samples, relative to peak. Neighbours of 0.98
        // and 0.96 around 1.0 give 0.5 * 0.02 / -0.06 = -0.17, which is refused. As peak is the
        // first maximum, before is smaller than at and the divisor cannot be zero.
        const auto offset = 0.5 * (before - after) / (before - 2.0 * at + after);
        require (std::abs (offset) < 0.1, "a delay of " + std::to_string (peak - centre + offset) + " samples, not a whole number");
        return peak - centre;
    }
}

ReferenceChain::ReferenceChain (const Settings& settings, double sampleRate, int numChannels, int maximumBlockSize)
    : channels (numChannels), maximumBlock (maximumBlockSize)
{
    requireRange (settings.inputDb, -24.0f, 24.0f, "input");
    requireRange (settings.driveDb, 0.0f, 24.0f, "drive");
    requireRange (settings.texturePercent, 0.0f, 100.0f, "texture");
    requireRange (settings.mixPercent, 0.0f, 100.0f, "mix");
    requireRange (settings.outputDb, -24.0f, 24.0f, "output");
    // Has to precede the rate check, which uses colour as an index into highestCorner.
    require (settings.colour >= 0 && settings.colour <= 3, "colour " + std::to_string (settings.colour));
    require (settings.oversampleStages >= 0 && settings.oversampleStages <= 4,
             "oversampling by 2^" + std::to_string (settings.oversampleStages));
    // Colour 1 needs more than 30000 Hz, colours 2 and 3 more than 16000 Hz.
    require (std::isfinite (sampleRate) && sampleRate > 2.0 * highestCorner[settings.colour],
             "colour " + std::to_string (settings.colour) + " at " + std::to_string (sampleRate) + " Hz");
    require (numChannels > 0 && maximumBlockSize > 0, "an empty layout");

    // Measured on a chain of its own, so the pulse leaves no trace in the filter states of the
    // member chain.
    latency = measureLatency (settings.oversampleStages, sampleRate);
    chain.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels }, settings.oversampleStages);
    chain.inputDb = settings.inputDb;
    chain.driveDb = settings.driveDb;
    chain.texturePercent = settings.texturePercent;
    chain.colorMode = (float) settings.colour;
    chain.mixPercent = settings.mixPercent;
    chain.outputDb = settings.outputDb;
}

void ReferenceChain::process (juce::AudioBuffer<float>& buffer)
{
    // Shorter blocks are accepted, as the last one of a signal often is; both checks come before
    // the processing, so a refused buffer stays unchanged.
    require (buffer.getNumSamples() <= maximumBlock,
             "a block of " + std::to_string (buffer.getNumSamples()) + " samples, longer than the "
                 + std::to_string (maximumBlock) + " prepared");
    require (buffer.getNumChannels() == channels,
             std::to_string (buffer.getNumChannels()) + " channels, prepared for " + std::to_string (channels));
    juce::dsp::AudioBlock<float> block (buffer);
    chain.process (juce::dsp::ProcessContextReplacing<float> (block));
}
