#include "HostedBundle.h"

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
