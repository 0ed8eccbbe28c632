/*
 * Loads a VST3, LV2 or CLAP plug-in behind one interface, sets its parameters from text and
 * renders audio through it in fixed blocks with its latency taken out. The order of calls is
 * load(), setParameter() as needed, prepare(), then render(); values set before prepare() survive
 * it. A `sampleRate` above zero marks the plug-in as prepared, which render() asserts and the
 * destructor uses to decide whether to release resources. PluginFreeHome stands apart and gives
 * the process an empty temporary home folder.
 */
#include "HostedPlugin.h"
#include "ClapInstance.h"
#include "ParameterTable.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace
{
    using ParameterTable::parseNumber;
    using ParameterTable::formatNumber;

    juce::String describe (const juce::AudioProcessorParameter& p)
    {
        return p.getName (64).toLowerCase();
    }
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "plug-in not found: " + bundle.getFullPathName();
        return nullptr;
    }

    // A file ending in .clap is a CLAP module, which JUCE does not host: our own class does.
    if (bundle.hasFileExtension ("clap"))
    {
        auto instance = ClapInstance::load (bundle, error);
        // No JUCE format is involved here, so `format` stays null for a CLAP plug-in.
        return instance != nullptr ? std::unique_ptr<HostedPlugin> (new HostedPlugin (nullptr, std::move (instance))) : nullptr;
    }

    // A folder ending in .lv2 is an LV2 bundle; anything else is taken for a VST3 bundle.
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (bundle.hasFileExtension ("lv2"))
    {
        format = std::make_unique<juce::LV2PluginFormat>();
    }
    else
    {
        format = std::make_unique<juce::VST3PluginFormat>();
    }

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no " + format->getName() + " plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::String instanceError;
    // Only the first plug-in of a bundle is used. The 48000 Hz are just for creating it; prepare()
    // sets the rate that rendering uses.
    auto instance = format->createInstanceFromDescription (*types[0], 48000.0, blockSize, instanceError);
    if (instance == nullptr)
    {
        error = "cannot load " + bundle.getFullPathName() + ": " + instanceError;
        return nullptr;
    }

    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (format), std::move (instance)));
}

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginFormat> f, std::unique_ptr<juce::AudioPluginInstance> i)
    : format (std::move (f)), instance (std::move (i)) {}

HostedPlugin::~HostedPlugin()
{
    if (sampleRate > 0.0)
        instance->releaseResources();
}

// Accepts either the string identifier or the displayed name, ignoring case for the name only. The
// first parameter that matches either way wins. ClapInstance returns its CLAP ID as a decimal
// string, so the hash also finds a CLAP parameter whose ID is that same number.
juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& name) const
{
    // A JUCE plug-in publishes each parameter to VST3 hosts under a hash of its string identifier.
    const auto hashedID = juce::String ((juce::uint32) name.hashCode() & 0x7fffffffu);

    for (auto* p : instance->getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        if ((hosted != nullptr && hosted->getParameterID() == hashedID) || p->getName (64).equalsIgnoreCase (name))
            return p;
    }
    return nullptr;
}

// Returns an empty string on success, else a message for the user; nothing is changed when it
// fails. A parameter without listed texts takes a number within its range, and one with texts
// takes a text or its index.
juce::String HostedPlugin::setParameter (const juce::String& name, const juce::String& value)
{
    auto* p = findParameter (name);
    if (p == nullptr)
    {
        juce::StringArray known;
        for (auto* q : instance->getParameters())
            known.add (describe (*q));
        return "unknown parameter \"" + name + "\" (parameters: " + known.joinIntoString (", ") + ")";
    }

    const auto entry = ParameterTable::describe (*p);
    const auto id = describe (*p);

    if (entry.texts.isEmpty())
    {
        const auto number = parseNumber (value);
        if (! number)
            return id + ": \"" + value + "\" is not a number";

        if (*number < entry.minimum || *number > entry.maximum)
            return id + ": " + value.trim() + " is out of range (" + formatNumber (entry.minimum) + " to "
                   + formatNumber (entry.maximum) + ")";

        // The number goes through the plug-in's own text conversion, so a skewed or stepped range
        // is mapped as the plug-in maps it and not linearly.
        p->setValueNotifyingHost (p->getValueForText (juce::String (*number)));
        return {};
    }

    const auto& texts = entry.texts;
    // Texts are tried before indices, so a choice that looks like a number is taken by its text:
    // with the texts 1, 2 and 4, the value "2" selects index 1, while "0" matches no text and
    // selects index 0. A fraction such as 1.5 is never an index.
    auto index = texts.indexOf (value.trim(), true);
    if (index < 0)
        if (const auto number = parseNumber (value); number && *number == std::floor (*number)
                                                     && *number >= 0 && *number < texts.size())
            index = (int) *number;

    if (index < 0)
        return id + ": \"" + value + "\" is not one of " + texts.joinIntoString (", ")
               + " (or their index 0 to " + juce::String (texts.size() - 1) + ")";

    p->setValueNotifyingHost (p->getValueForText (texts[index]));
    return {};
}

juce::String HostedPlugin::getParameterText (const juce::String& name) const
{
    if (auto* p = findParameter (name))
        return p->getCurrentValueAsText();
    return {};
}

// Accepts one or two channels and a plug-in with exactly one input and one output bus. The layout
// is set before prepareToPlay(), so that the plug-in prepares for the channels it will get.
bool HostedPlugin::prepare (double rate, int channels, juce::String& error)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = instance->getBusesLayout();
    if (channels < 1 || channels > 2 || layout.inputBuses.size() != 1 || layout.outputBuses.size() != 1)
    {
        error = "the plug-in cannot process " + juce::String (channels) + "-channel audio";
        return false;
    }

    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    if (! instance->setBusesLayout (layout))
    {
        error = "the plug-in does not accept " + set.getDescription().toLowerCase() + " audio";
        return false;
    }

    instance->setNonRealtime (true);

    // JUCE's LV2 hosting takes its parameters back from the plug-in's control ports when it
    // prepares, which drops values set before: they are set again after.
    std::vector<float> values;
    for (const auto* p : instance->getParameters())
        values.push_back (p->getValue());
    instance->prepareToPlay (rate, blockSize);
    // Only values that preparing has changed are written again, so a plug-in that kept them sees
    // no extra notifications.
    for (size_t i = 0; i < values.size(); ++i)
        if (auto* p = instance->getParameters()[(int) i]; ! juce::exactlyEqual (p->getValue(), values[i]))
            p->setValueNotifyingHost (values[i]);

    // LV2 delivers parameters with the audio, and a plug-in reports the latency they bring when
    // it is activated with them: a silent block hands them over, preparing again (JUCE's LV2
    // hosting carries the state over into a fresh instance and activates it) applies them, and a
    // second silent block brings back the latency port. Silence leaves the prepared state as it was.
    if (getFormatName() == "LV2")
    {
        juce::AudioBuffer<float> silence (channels, blockSize);
        juce::MidiBuffer midi;
        silence.clear();
        instance->processBlock (silence, midi);
        instance->prepareToPlay (rate, blockSize);
        // The first pass left the plug-in's output in the buffer, so it is cleared to keep the
        // second input silent too.
        silence.clear();
        instance->processBlock (silence, midi);
    }

    // Stored only at the end, so a failed first prepare() leaves the plug-in marked as unprepared.
    sampleRate = rate;
    numChannels = channels;
    return true;
}

int HostedPlugin::getLatencySamples() const
{
    return instance->getLatencySamples();
}

// Writes exactly `numSamples`, aligned with the input, unless `write` returns false and stops it.
// With blocks of 512, a latency of 100 and 1000 samples, the first block skips 100 and writes 412,
// the second writes 512, and the third, fed only silence, writes the last 76. With a latency of
// 1000, the first block would write nothing and the second its last 24 samples.
bool HostedPlugin::render (juce::int64 numSamples, const Reader& read, const Writer& write,
                           const std::function<void (double)>& progress)
{
    jassert (sampleRate > 0.0);

    const auto latency = (juce::int64) juce::jmax (0, getLatencySamples());
    juce::AudioBuffer<float> io (numChannels, blockSize);
    juce::MidiBuffer midi;

    juce::int64 fed = 0, written = 0;
    while (written < numSamples)
    {
        // Input while there is some, then silence to push the tail out.
        const auto numInput = (int) juce::jlimit ((juce::int64) 0, (juce::int64) blockSize, numSamples - fed);
        io.clear();
        if (numInput > 0)
        {
            // This buffer refers to the memory of `io`, so `read` fills the block directly. The
            // plug-in still gets a whole block, with the cleared rest as silence.
            juce::AudioBuffer<float> inputPart (io.getArrayOfWritePointers(), numChannels, numInput);
            read (inputPart, fed);
        }

        instance->processBlock (io, midi);
        midi.clear();

        // Output sample `fed + i` belongs to input sample `fed + i - latency`.
        const auto first = juce::jlimit ((juce::int64) 0, (juce::int64) blockSize, latency - fed);
        const auto count = juce::jmin ((juce::int64) blockSize - first, numSamples - written);
        fed += blockSize;

        if (count > 0)
        {
            const juce::AudioBuffer<float> outputPart (io.getArrayOfWritePointers(), numChannels, (int) first, (int) count);
            if (! write (outputPart))
                return false;
            written += count;
        }

        if (progress)
            progress ((double) written / (double) numSamples);
    }
    return true;
}

// The input must have the channel count given to prepare(), because blocks are copied channel by
// channel. The output has the input's length.
juce::AudioBuffer<float> HostedPlugin::render (const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
    int position = 0;

    render (
        input.getNumSamples(),
        [&] (juce::AudioBuffer<float>& block, juce::int64 start)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, input, ch, (int) start, block.getNumSamples());
        },
        [&] (const juce::AudioBuffer<float>& block)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                output.copyFrom (ch, position, block, ch, 0, block.getNumSamples());
            position += block.getNumSamples();
            return true;
        });

    return output;
}

// `folder` is set only if the directory was made and HOME points to it; otherwise it stays empty
// and the destructor deletes nothing. mkdtemp() replaces the X's in place, so `path` must be
// writable. setenv() is not safe beside threads that read the environment, hence the need to
// construct this early.
PluginFreeHome::PluginFreeHome()
{
    const auto temporary = std::getenv ("TMPDIR");
    std::string path = std::string (temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/kelvo-home-XXXXXX";
    if (mkdtemp (path.data()) != nullptr && setenv ("HOME", path.c_str(), 1) == 0)
        folder = path;
}

// runCommandLine() declares this object before the JUCE initialiser, so the folder is deleted only
// after JUCE has shut down.
PluginFreeHome::~PluginFreeHome()
{
    if (! folder.empty())
        juce::File (folder).deleteRecursively();
}
