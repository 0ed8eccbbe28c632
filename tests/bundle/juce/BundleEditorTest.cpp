#include "AllocationCounter.h"
#include "HostedBundle.h"

#include <atomic>
#include <iostream>
#include <thread>

TEST (BundleEditor, HostOpensAFixed800x400WindowAgainAndAgain)
{
    auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // The host's window takes its size from the plug-in's view.
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 400);
        EXPECT_FALSE (editor->isResizable());

        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
    }
}

// A host automating every parameter while the plug-in's window is open, as JUCE's hosting does
// it: the values reach the plug-in with the audio, where JUCE's VST3 wrapper only stores them.
// Nothing on the audio thread allocates or writes to the message queue: the editor follows on its
// own timer. The locks counted are the hosting's own (the plug-in's side takes none, as the bare
// VST3 host's AudioThread tests show), printed here for the record. Counted from the first call
// on a fresh audio thread.
TEST (BundleEditor, AutomationWhileOpenNeitherAllocatesNorPostsOnTheAudioThread)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "this build cannot count";
    auto instance = loadBundle (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    const auto parameters = instance->getParameters();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::atomic<bool> done { false };
    AllocationCounter::Counts counts;
    std::thread audio ([&]
    {
        AllocationCounter::arm();
        for (int block = 0; block < 380; ++block)
        {
            for (int i = 0; i < 7; ++i)
                parameters[i]->setValue ((float) ((block + i) % 4) / 3.0f);
            buffer.clear();
            instance->processBlock (buffer, midi);
        }
        counts = AllocationCounter::disarmAll();
        done = true;
    });
    const auto finished = pumpMessagesUntil ([&] { return done.load(); }, 20000);
    audio.join();
    EXPECT_TRUE (finished);
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.writes, 0u);
    std::cout << "mutex locks on the audio thread in 380 blocks, JUCE's hosting's: "
              << counts.locks << std::endl;
    editor.reset();
}
