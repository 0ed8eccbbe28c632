#include "HostedBundle.h"

namespace
{
    juce::MemoryBlock hostSave (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
    {
        std::vector<float> values;
        for (auto* p : instance.getParameters())
            values.push_back (p->getValue());
        return values;
    }
}

// The host's own save and restore: JUCE's VST3 hosting wraps the plug-in's blob with the edit
// controller's state, and restores both into a second instance.
TEST (BundleState, HostSaveAndRestoreRoundTripIdentically)
{
    for (const bool moved : { false, true })
    {
        SCOPED_TRACE (moved ? "every parameter moved" : "defaults");
        auto source = loadBundle();
        auto target = loadBundle();
        ASSERT_NE (source, nullptr);
        ASSERT_NE (target, nullptr);

        const auto defaults = valuesOf (*source);
        if (moved)
        {
            // The seven parameters and the wrapper's bypass, each somewhere other than its default.
            const float targets[] = { 0.1f, 0.9f, 0.3f, 1.0f, 0.75f, 0.42f, 0.0f, 1.0f };
            const auto& parameters = source->getParameters();
            ASSERT_EQ (parameters.size(), (int) std::size (targets));
            for (int i = 0; i < parameters.size(); ++i)
                parameters[i]->setValueNotifyingHost (targets[i]);
        }

        const auto saved = hostSave (*source);
        target->setStateInformation (saved.getData(), (int) saved.getSize());

        EXPECT_EQ (hostSave (*target), saved);

        // The host keeps the values it set as they came; the restored ones are snapped to the steps.
        const auto& sourceParameters = source->getParameters();
        const auto& targetParameters = target->getParameters();
        ASSERT_EQ (targetParameters.size(), sourceParameters.size());
        for (int i = 0; i < targetParameters.size(); ++i)
        {
            const auto name = sourceParameters[i]->getName (100);
            EXPECT_NEAR (targetParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-5f) << name;
            EXPECT_EQ (targetParameters[i]->getCurrentValueAsText(), sourceParameters[i]->getCurrentValueAsText()) << name;
            EXPECT_EQ (targetParameters[i]->getValue() != defaults[(size_t) i], moved) << name;
        }
    }
}
