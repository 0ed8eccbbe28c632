/*
 * Has JUCE build the processor as an LV2 one, then resets the type so nothing made later inherits
 * it.
 */
#include "Lv2Processor.h"

std::unique_ptr<juce::AudioProcessor> makeLv2Processor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return made;
}
