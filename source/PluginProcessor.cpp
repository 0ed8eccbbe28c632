#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "StateTextChecks.h"

#include <cmath>

namespace
{
    const juce::String* const allParameterIDs[] = { &inputID, &driveID, &textureID, &colorID,
                                                    &oversampleID, &mixID, &outputID };

    constexpr int latencyPollIntervalMs = 50;
}

HalderAudioProcessor::HalderAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (size_t i = 0; i < engineParameters.size(); ++i)
        engineParameters[i] = dynamic_cast<juce::AudioParameterFloat*> (apvts.getParameter (*allParameterIDs[i]));

    // JUCE's listener lists make room for their bookkeeping on their first call: one call each,
    // through a listener that does nothing, so that a host's first automation of a parameter
    // allocates nothing on its audio thread (and the engine keeps its construction values).
    struct Silent final : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override {}
    } silent;
    for (const auto* id : allParameterIDs)
    {
        apvts.addParameterListener (*id, &silent);
        if (auto* parameter = apvts.getParameter (*id))
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
        apvts.removeParameterListener (*id, &silent);
        apvts.addParameterListener (*id, this);
    }

    // Latency changes reach the host from the message thread only.
    startTimer (latencyPollIntervalMs);
}

HalderAudioProcessor::~HalderAudioProcessor()
{
    stopTimer();
    for (const auto* id : allParameterIDs)
        apvts.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout HalderAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    // LV2 hosts show a control port's unit, which the LV2 takes from the label; the VST3 keeps the
    // empty label its hosts have always seen.
    const auto addNumber = [&] (const juce::String& id, const juce::String& name, float start, float end, float defaultValue,
                                const juce::String& unit)
    {
        parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (start, end, 0.01f), defaultValue,
            juce::AudioParameterFloatAttributes()
                .withLabel (wrapperType == wrapperType_LV2 ? unit : juce::String())
                .withStringFromValueFunction ([] (float value, int) { return ParameterText::fromNumber (value); })
                .withValueFromStringFunction ([] (const juce::String& text) { return ParameterText::toNumber (text); })));
    };

    // The choice texts live in the engine; the functions look them up on every call.
    const auto addChoice = [&] (const juce::String& id, const juce::String& name, float end,
                                const juce::StringArray KelvoMastering<float>::*choices)
    {
        parameters.push_back (std::make_unique<SteppedParameter> (
            juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (0.0f, end, 1.0f), 0.0f,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([this, choices] (float value, int)
                                              { return ParameterText::fromChoice (value, mastering.*choices); })
                .withValueFromStringFunction ([this, choices] (const juce::String& text)
                                              { return ParameterText::toChoice (text, mastering.*choices); })));
    };

    addNumber (inputID, inputName, -24.0f, 24.0f, 0.0f, "dB");
    addNumber (driveID, driveName, 0.0f, 24.0f, 0.0f, "dB");
    addNumber (textureID, textureName, 0.0f, 100.0f, 50.0f, "%");
    addChoice (colorID, colorName, 3.0f, &KelvoMastering<float>::colorChoices);
    addChoice (oversampleID, oversampleName, 4.0f, &KelvoMastering<float>::oversampleChoices);
    addNumber (mixID, mixName, 0.0f, 100.0f, 100.0f, "%");
    addNumber (outputID, outputName, -24.0f, 24.0f, 0.0f, "dB");

    return { parameters.begin(), parameters.end() };
}

const juce::String HalderAudioProcessor::getName() const { return JucePlugin_Name; }

void HalderAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    samplesPerBlock = juce::jmax (1, samplesPerBlock);
    const auto numChannels = juce::jmax (1, getTotalNumOutputChannels());

    // Hosts prepare again with the same figures to start afresh, some on their audio thread
    // (Ardour around every export): then everything starts from silence without allocating.
    if (sampleRate == preparedRate && samplesPerBlock == preparedBlockSize && numChannels == preparedChannels)
        reset();
    else
        build (sampleRate, samplesPerBlock, numChannels);

    preparedChoice = chosenOversampling();
    updateParameters();
    publishLatency();
}

void HalderAudioProcessor::build (double sampleRate, int samplesPerBlock, int numChannels)
{
    std::unique_ptr<HalfBandOversampler>* oversamplers[] = { &oversampler2x, &oversampler4x, &oversampler8x, &oversampler16x };
    for (size_t i = 0; i < 4; ++i)
        *oversamplers[i] = KelvoMastering<float>::makeOversampler ((size_t) numChannels, (int) i + 1, (size_t) samplesPerBlock);

    mastering.prepare ({ sampleRate, (juce::uint32) samplesPerBlock, (juce::uint32) numChannels });
    preparedRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    preparedChannels = numChannels;

    int maximumLatency = 0;
    for (size_t choice = 0; choice < choiceLatency.size(); ++choice)
    {
        const auto* oversampler = oversamplerForStages (oversampleStages[choice]);
        const auto latency = oversampler != nullptr ? (int) oversampler->getLatencyInSamples() : 0;
        choiceLatency[choice] = latency;
        maximumLatency = juce::jmax (maximumLatency, latency);
    }
    bypassDelay.prepare (numChannels, maximumLatency, samplesPerBlock);
}

void HalderAudioProcessor::releaseResources() {}

// Hosts drop what earlier audio left in the filters and delay lines here (a VST3 host when it stops
// processing, a CLAP host after a jump), from any thread, the audio thread included: in place.
void HalderAudioProcessor::reset()
{
    if (preparedRate <= 0.0)
        return;
    for (int stages = 1; stages <= KelvoMastering<float>::maximumStages; ++stages)
        oversamplerForStages (stages)->reset();
    mastering.reset();
    bypassDelay.reset();
}

// A parameter's value in its own units, as the parameter holds it: the figure the value tree
// takes from it too.
float HalderAudioProcessor::valueOf (size_t parameter) const noexcept
{
    return engineParameters[parameter]->get();
}

int HalderAudioProcessor::chosenOversampling() const noexcept
{
    return juce::jlimit (0, (int) oversampleStages.size() - 1, (int) valueOf (4));
}

// The oversampling the audio runs at and the latency tells of.
int HalderAudioProcessor::currentChoice() const noexcept
{
    return keepOversampling ? preparedChoice.load() : chosenOversampling();
}

int HalderAudioProcessor::getLatencyForChoice (int choice) const noexcept
{
    return juce::isPositiveAndBelow (choice, (int) choiceLatency.size()) ? choiceLatency[(size_t) choice].load() : 0;
}

// The message thread's timer and a preparation on any thread both publish the latency. Neither
// waits for the other: one that finds the other at it leaves the value to the timer's next tick.
void HalderAudioProcessor::publishLatency()
{
    if (publishingLatency.exchange (true, std::memory_order_acquire))
        return;

    const auto wanted = getLatencyForChoice (currentChoice());
    if (wanted != reportedLatency.load())
    {
        reportedLatency = wanted;
        setLatencySamples (wanted);
    }
    publishingLatency.store (false, std::memory_order_release);
}

void HalderAudioProcessor::timerCallback()
{
    publishLatency();
}

HalfBandOversampler* HalderAudioProcessor::oversamplerForStages (int stages) const noexcept
{
    switch (stages)
    {
        case 1: return oversampler2x.get();
        case 2: return oversampler4x.get();
        case 3: return oversampler8x.get();
        case 4: return oversampler16x.get();
        default: return nullptr;
    }
}

void HalderAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void HalderAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void HalderAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    if (preparedBlockSize == 0)
        return; // not prepared yet: leave the audio as it came

    updateParameters();

    // Channels beyond those prepared pass through untouched; longer blocks go in prepared-size chunks.
    juce::dsp::AudioBlock<float> block (buffer);
    block = block.getSubsetChannelBlock (0, (size_t) juce::jmin (buffer.getNumChannels(), preparedChannels));

    const auto choice = currentChoice();
    const auto stages = oversampleStages[(size_t) choice];
    const auto latency = getLatencyForChoice (choice);
    for (size_t start = 0; start < block.getNumSamples(); start += (size_t) preparedBlockSize)
    {
        auto chunk = block.getSubBlock (start, juce::jmin ((size_t) preparedBlockSize, block.getNumSamples() - start));
        processChunk (chunk, stages, latency, bypassed);
    }
    lastBlockLatency.store (latency, std::memory_order_relaxed);
}

void HalderAudioProcessor::processChunk (juce::dsp::AudioBlock<float>& block, int stages, int latency, bool bypassed) noexcept
{
    // The engine keeps running while bypassed so that leaving bypass resumes without stale state.
    bypassDelay.write (block);

    juce::dsp::ProcessContextReplacing<float> context (block);
    if (auto* oversampler = oversamplerForStages (stages))
        mastering.process (context, *oversampler);
    else
        mastering.process (context);

    // Bypassed audio is delayed like the processed audio of the same block, so the host's latency
    // compensation holds, also where the latency reaches the host with each block.
    if (bypassed)
        bypassDelay.read (block, latency);
}

double HalderAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool HalderAudioProcessor::acceptsMidi() const { return false; }
bool HalderAudioProcessor::producesMidi() const { return false; }
bool HalderAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* HalderAudioProcessor::createEditor()
{
    return new HalderAudioProcessorEditor (*this, apvts);
}

bool HalderAudioProcessor::hasEditor() const { return true; }

int HalderAudioProcessor::getNumPrograms() { return 1; }
int HalderAudioProcessor::getCurrentProgram() { return 0; }
void HalderAudioProcessor::setCurrentProgram (int) {}

// Hosts list the single program, and validators refuse nameless ones.
const juce::String HalderAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }
void HalderAudioProcessor::changeProgramName (int, const juce::String&) {}

namespace
{
    // The magic number that copyXmlToBinary writes in front of the text.
    constexpr juce::uint32 stateMagic = 0x21324356;

    // JUCE reads the text "nan" as a number that no clamping catches; like any other text that is
    // not a number, it reads as 0.
    void readNanValuesAsZero (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto child : state)
            if (parameters.getParameter (child.getProperty ("id").toString()) != nullptr
                && std::isnan ((float) child.getProperty ("value")))
                child.setProperty ("value", 0.0, nullptr);
    }

    // The element a parameter takes its value from: the value tree reads every element with the
    // parameter's ID in turn, so the last one wins.
    juce::ValueTree elementOf (const juce::ValueTree& state, const juce::String& id)
    {
        juce::ValueTree found;
        for (const auto& child : state)
            if (child.getProperty ("id").toString() == id)
                found = child;
        return found;
    }

    // A parameter that the state leaves out keeps its value: replaceState alone would give it the
    // parameter's default. Its element goes last, in ascending identifier order as in a fresh tree.
    void appendMissingParameters (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
    {
        juce::StringArray ids;
        for (const auto* id : allParameterIDs)
            ids.add (*id);
        ids.sort (false);

        for (const auto& id : ids)
            if (! state.getChildWithProperty ("id", id).isValid())
            {
                const auto value = static_cast<const juce::AudioParameterFloat*> (parameters.getParameter (id))->get();
                state.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", (double) value } }), nullptr);
            }
    }
}

// The parameters themselves are the truth: a host may have set one on its audio thread, which the
// value tree hears of only later, if at all. A value as the tree holds it keeps its text.
void HalderAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    for (size_t i = 0; i < engineParameters.size(); ++i)
        if (auto element = elementOf (state, *allParameterIDs[i]);
            element.isValid() && ! juce::exactlyEqual ((float) element.getProperty ("value"), valueOf (i)))
            element.setProperty ("value", (double) valueOf (i), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void HalderAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool HalderAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return false;

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return false;

    // A length beyond the data is no error: the text ends with the data.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto textSize = juce::jmin (sizeInBytes - 8, length);
    if (! StateTextChecks::isSafeToParse (text, textSize))
        return false;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, textSize));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    auto state = juce::ValueTree::fromXml (*xml);
    if (StateTextChecks::repeatsAProperty (state))
        return false;

    readNanValuesAsZero (state, apvts);
    appendMissingParameters (state, apvts);
    apvts.replaceState (state);

    // The tree passes on only what differs from what it last heard, which a value a host set on its
    // audio thread may leave behind.
    for (size_t i = 0; i < engineParameters.size(); ++i)
    {
        juce::RangedAudioParameter* parameter = engineParameters[i];
        const auto restored = parameter->convertTo0to1 ((float) elementOf (state, *allParameterIDs[i]).getProperty ("value", valueOf (i)));
        if (! juce::approximatelyEqual (parameter->getValue(), restored))
            parameter->setValueNotifyingHost (restored);
    }
    return true;
}

bool HalderAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void HalderAudioProcessor::parameterChanged (const juce::String&, float)
{
    updateParameters();
}

void HalderAudioProcessor::updateParameters() noexcept
{
    std::atomic<float>* const settings[] = { &mastering.inputDb, &mastering.driveDb, &mastering.texturePercent,
                                             &mastering.colorMode, &mastering.oversampleChoice, &mastering.mixPercent,
                                             &mastering.outputDb };
    for (size_t i = 0; i < engineParameters.size(); ++i)
        settings[i]->store (valueOf (i), std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalderAudioProcessor();
}
