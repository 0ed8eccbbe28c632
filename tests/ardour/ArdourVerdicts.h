#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <map>
#include <string>

// What an export from Ardour is held to. The driver retries only what Ardour failed to produce, so
// a file that reaches these verdicts is the plug-in's output and every failure blames the plug-in.
namespace ardour
{
    // The whole file through the project's WAV reader; a file it refuses (empty, cut short) fails.
    testing::AssertionResult readWav (const juce::File& file, juce::AudioBuffer<float>& audio);

    // The channels and frames of the take Ardour was asked to export.
    testing::AssertionResult hasLength (const juce::AudioBuffer<float>& exported, int channels, int frames);

    // Sound, not silence: a peak above -60 dBFS.
    testing::AssertionResult isAudible (const juce::AudioBuffer<float>& exported);

    // Where the export lines up best with the signal that went in (cross-correlation peak, to a
    // fraction of a sample; negative is early). It does not trust the latency the plug-in reports.
    // Filters that colour the sound move the peak a little: the verdict takes the lag of a chain
    // known to be aligned as the one expected.
    double lagAgainst (const juce::AudioBuffer<float>& exported, const juce::AudioBuffer<float>& input);
    testing::AssertionResult isAlignedWith (const juce::AudioBuffer<float>& exported, const juce::AudioBuffer<float>& input,
                                            double expectedLag);

    // Every sample within `tolerance` of `gain` times the reference (a mono reference against every
    // channel), over the whole length, which both must have. The failure names the lag that would
    // fit best.
    testing::AssertionResult matches (const juce::AudioBuffer<float>& exported, const juce::AudioBuffer<float>& reference,
                                      float gain, float tolerance);

    // Largest float rounding between two renders of the same chain in different hosts.
    constexpr float roundingTolerance = 1.0e-5f;

    // A key=value file as the driver writes it: one pair a line, the first '=' splits.
    using Values = std::map<std::string, std::string>;
    Values readValues (const juce::File& file);

    // The latency Ardour read at each step of host.lua's sweep over the oversampling choices (each
    // in turn, then the first again), against kelvo-render's latency for that choice (`rendered`,
    // "latency.CHOICE"). A step, a choice or a latency that nobody wrote fails like a wrong one.
    // `prefix` picks the build: "" the VST3, "lv2." the LV2.
    testing::AssertionResult followsEveryChoice (const Values& created, const Values& rendered, const std::string& prefix,
                                                 const juce::StringArray& choices);
}
