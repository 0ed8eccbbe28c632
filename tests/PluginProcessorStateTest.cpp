/*
 * Checks how the processor saves its parameters to bytes and restores them from bytes that may be
 * damaged. The helpers build a blob by hand (XML text behind a magic number and a length field)
 * and read or set parameters in real units, so a test can compare both the saved bytes and the
 * values. Blobs go from fixed expectations, through a table of accepted and refused input, to
 * thousands of generated ones. The last tests watch which thread a restore notifies on and restore
 * while another thread renders audio.
 */
#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // The trailing space is part of what the processor writes; without it the byte comparisons
    // would fail.
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

    // The seven entries drive the loops that read, compare and listen to parameters. A parameter
    // left out here would go unchecked, and the listener test expects exactly seven callbacks.
    const juce::String* const parameterIDs[] = { &inputID, &driveID, &textureID, &colorID,
                                                 &oversampleID, &mixID, &outputID };

    void appendLittleEndian (Bytes& bytes, juce::uint32 value)
    {
        // The lowest byte goes first, and the cast drops the higher ones: 0x21324356 is appended
        // as 56 43 32 21, whatever the machine's own byte order.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((juce::uint8) (value >> shift));
    }

    // A blob laid out as the plug-in writes one: magic, length field, text, zero byte.
    Bytes blob (const std::string& text, juce::uint32 lengthField)
    {
        // The length field is taken as given and never checked against the text, so a test can
        // make it lie. The closing zero byte follows the text and is not part of it.
        Bytes bytes;
        appendLittleEndian (bytes, 0x21324356);
        appendLittleEndian (bytes, lengthField);
        bytes.insert (bytes.end(), text.begin(), text.end());
        bytes.push_back (0);
        return bytes;
    }

    // The honest length counts the text alone, without the zero byte.
    Bytes blob (const std::string& text) { return blob (text, (juce::uint32) text.size()); }

    // A state's text around the given children, under the root the plug-in writes.
    std::string stateText (const std::string& children, const std::string& root = "PARAMETERS")
    {
        // The root name goes into both tags, so another root still gives well-formed XML.
        return declaration + "<" + root + ">" + children + "</" + root + ">";
    }

    std::string param (const std::string& id, const std::string& value)
    {
        // Nothing is escaped: character references, broken UTF-8 and the like reach the parser
        // exactly as the caller wrote them.
        return R"(<PARAM id=")" + id + R"(" value=")" + value + R"("/>)";
    }

    std::string repeated (const std::string& text, int times)
    {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += text;
        return result;
    }

    Bytes save (HalderAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        // Copies the bytes out, because the block that owns them dies with this function.
        return { data, data + block.getSize() };
    }

    void restore (HalderAudioProcessor& processor, const Bytes& bytes)
    {
        // An empty vector arrives as size 0, possibly with a null pointer.
        processor.setStateInformation (bytes.data(), (int) bytes.size());
    }

    float valueOf (HalderAudioProcessor& processor, const juce::String& id)
    {
        // The raw value is in real units such as 60 for the mix, not the 0 to 1 that a host sees.
        return processor.apvts.getRawParameterValue (id)->load();
    }

    void setReal (HalderAudioProcessor& processor, const juce::String& id, float value)
    {
        // The host-facing setter takes 0 to 1, so the parameter's own range converts the real
        // value first.
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    using Values = std::map<juce::String, float>;

    // Reads the parameters into a map, so two processors can be compared with one exact float
    // comparison.
    Values valuesOf (HalderAudioProcessor& processor)
    {
        Values values;
        for (const auto* id : parameterIDs)
            values[*id] = valueOf (processor, *id);
        return values;
    }

    void setValues (HalderAudioProcessor& processor, const Values& values)
    {
        // Parameters missing from the map keep the value they have.
        for (const auto& [id, value] : values)
            setReal (processor, id, value);
    }

    // Every parameter away from its default.
    const Values movedValues { { inputID, -12.5f }, { driveID, 6.0f }, { textureID, 75.0f }, { colorID, 2.0f },
                               { oversampleID, 1.0f }, { mixID, 60.0f }, { outputID, -3.0f } };

    // Turns bytes into text for failure messages: 0x41 stays a letter, while 0x01 becomes a
    // backslash, x and 01. Comparing these strings shows where two blobs part.
    std::string printable (const Bytes& bytes)
    {
        std::string text;
        for (auto b : bytes)
            text += b >= 32 && b < 127 ? std::string (1, (char) b) : juce::String::formatted ("\\x%02x", b).toStdString();
        return text;
    }
}

TEST (PluginProcessorState, FreshProcessorSavesItsDefaultsByteForByte)
{
    // The children stand in alphabetical order of their identifiers, not in the order of
    // parameterIDs.
    const std::string text =
        R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)"
        R"(<PARAM id="color" value="0.0"/><PARAM id="drive" value="0.0"/><PARAM id="input" value="0.0"/>)"
        R"(<PARAM id="mix" value="100.0"/><PARAM id="output" value="0.0"/><PARAM id="oversample" value="0.0"/>)"
        R"(<PARAM id="texture" value="50.0"/></PARAMETERS>)";
    // The magic number and then the length, both lowest byte first: 22 01 00 00 is 0x122, or 290
    // characters of text.
    Bytes expected { 0x56, 0x43, 0x32, 0x21, 0x22, 0x01, 0x00, 0x00 };
    expected.insert (expected.end(), text.begin(), text.end());
    expected.push_back (0);
    // Guards the handwritten text itself: 8 bytes of header, 290 of text and the zero byte make
    // 299. A slip in the literal stops the test before the processor is blamed.
    ASSERT_EQ (expected.size(), 299u);

    HalderAudioProcessor processor;
    EXPECT_EQ (printable (save (processor)), printable (expected));

    // Saving overwrites whatever the block held before.
    juce::MemoryBlock block (4096, true);
    processor.getStateInformation (block);
    // Comparing whole blocks compares their sizes too, so the 4096 bytes must have shrunk to 299.
    EXPECT_EQ (block, juce::MemoryBlock (expected.data(), expected.size()));
}

TEST (PluginProcessorState, SaveRestoreSaveGivesTheSameBytes)
{
    for (const bool moved : { false, true })
    {
        HalderAudioProcessor source;
        if (moved)
            setValues (source, movedValues);
        const auto saved = save (source);

        HalderAudioProcessor target;
        // A mix of 12 and a colour of 3 differ from both the defaults (100 and 0) and movedValues
        // (60 and 2), so a restore that did nothing would show in either round.
        setValues (target, { { mixID, 12.0f }, { colorID, 3.0f } });
        restore (target, saved);

        EXPECT_EQ (printable (save (target)), printable (saved)) << (moved ? "moved" : "defaults");
        EXPECT_EQ (valuesOf (target), valuesOf (source));
        if (moved)
        {
            // Pins the values to the literals; if setting the source had gone wrong, source and
            // target would still agree with each other.
            EXPECT_EQ (valuesOf (target), movedValues);
        }
    }
}

TEST (PluginProcessorState, CraftedBlobs)
{
    // Each value differs from its default, so a refused blob that reset the parameters would be
    // noticed as well as one that was partly applied.
    const Values before { { inputID, -6.0f }, { driveID, 3.0f }, { textureID, 25.0f }, { colorID, 1.0f },
                          { oversampleID, 2.0f }, { mixID, 80.0f }, { outputID, 1.5f } };

    // The children that a processor at `before` saves, in their saved order, keyed by identifier.
    const std::map<std::string, std::string> kept {
        { "color", param ("color", "1.0") },   { "drive", param ("drive", "3.0") },
        { "input", param ("input", "-6.0") },  { "mix", param ("mix", "80.0") },
        { "output", param ("output", "1.5") }, { "oversample", param ("oversample", "2.0") },
        { "texture", param ("texture", "25.0") },
    };
    // Gives the tail of an expected save: parameters that the blob lacks are appended behind its
    // own children, in the map's alphabetical order. Leaving out input gives color, drive, mix,
    // output, oversample and texture.
    const auto keptExcept = [&] (std::initializer_list<std::string> restored)
    {
        std::string children;
        for (const auto& [id, child] : kept)
            if (std::find (restored.begin(), restored.end(), id) == restored.end())
                children += child;
        return children;
    };

    const auto valid = stateText (param ("input", "5"));
    auto shortened = blob (valid);
    // Only the header is left, its length field still promising the whole text.
    shortened.resize (8);
    auto wrongMagic = blob (valid);
    // One byte of the magic number differs, 0x22 in place of 0x21; the rest of the blob is good.
    wrongMagic[3] = 0x22;
    // Well-formed in itself, so the depth is the one reason to refuse it.
    const auto deepNesting = repeated ("<a>", 100000) + repeated ("</a>", 100000);
    // Shallow enough to be accepted. The innermost pair is empty and comes back as one
    // self-closing tag, which is why the expected text repeats 99 pairs around it.
    const auto modestNesting = repeated ("<a>", 100) + repeated ("</a>", 100);
    // One note of 60,015 characters is accepted, while seventeen of them, 1,020,255 characters,
    // are refused. The two rows show that the total size matters and not the mere presence of long
    // text.
    const auto longNote = R"(<NOTE text=")" + std::string (60000, 'x') + R"("/>)";

    // A reference cut off by the end of the data, with no zero byte after it: the length field
    // says 58, more than is there. JUCE's parser used to step over the terminator.
    auto cutReference = blob ("<PARAMETERS><P &#x", 58);
    // Drops the zero byte that blob() adds. What remains is 26 bytes, 8 of header and 18 of text,
    // ending in the middle of the reference.
    cutReference.pop_back();

    // One row of the table: a blob, and what the processor must hold and save after being offered
    // it.
    struct Case
    {
        const char* what;
        Bytes blob;
        Values changed;       // values that differ from `before` afterwards
        // This is the text as written back, not as received: characters beyond ASCII, for
        // instance, return as decimal references, so the euro sign becomes number 8364.
        std::string saved;    // the next save's text, or empty when the blob is refused
    };

    // The row that cuts 20 characters loses the 13 of the closing root tag and 7 of the child, so
    // the text stops inside an attribute name. Among the restored rows, a value that had to be
    // clamped, snapped or replaced is saved in its new form: 50 becomes 24.0, and 3.456 snaps to
    // 3.46, whose nearest float prints as 3.460000038146973. A value that was accepted, or text
    // that merely reads as 0, keeps its spelling, as 5 and loud do.
    const Case cases[] = {
        // Refused: every parameter and the saved bytes stay as they were.
        { "empty", {}, {}, {} },
        { "header only, 8 bytes", shortened, {}, {} },
        { "wrong magic", wrongMagic, {}, {} },
        { "length 0", blob (valid, 0), {}, {} },
        { "length with the top bit set", blob (valid, 0x80000000u | (juce::uint32) valid.size()), {}, {} },
        { "length -1", blob (valid, 0xffffffffu), {}, {} },
        { "length cutting into an element", blob (valid, (juce::uint32) valid.size() - 20), {}, {} },
        { "unclosed root", blob (declaration + "<PARAMETERS>" + param ("input", "5")), {}, {} },
        { "not XML", blob ("input=5"), {}, {} },
        { "text starting with a zero byte", blob (std::string (1, '\0') + valid), {}, {} },
        { "other root tag", blob (stateText (param ("input", "5"), "STATE")), {}, {} },
        // Refused although JUCE's parser takes them: it could overflow the stack on them, run off the
        // end of the text, take quadratic time, or read the first of two attributes and save the last.
        { "DTD", blob (R"(<!DOCTYPE PARAMETERS [<!ENTITY five "5">]><PARAMETERS>)" + param ("input", "&five;") + "</PARAMETERS>"), {}, {} },
        { "nesting deep enough to overflow the stack", blob (stateText (param ("input", "5") + deepNesting)), {}, {} },
        { "attribute given twice", blob (stateText (R"(<PARAM id="input" value="5" value="7"/>)")), {}, {} },
        { "attribute given twice in a nested element", blob (stateText (param ("input", "5") + R"(<NOTE><A x="1" x="2"/></NOTE>)")), {}, {} },
        { "hexadecimal reference cut off by the end of the data", cutReference, {}, {} },
        { "character references without their ';'", blob (stateText (param ("input", "&#x35") + param ("drive", "&#54"))), {}, {} },
        { "character reference without digits", blob (stateText (param ("input", "&#;5"))), {}, {} },
        { "instruction before text inside an element", blob (stateText (param ("input", "5") + "<?pi?>text")), {}, {} },
        { "malformed UTF-8", blob (stateText (param ("input", "5") + "<NOTE text=\"\xc3\x28\"/>")), {}, {} },
        { "overlong UTF-8", blob (stateText (param ("input", "5") + "<NOTE text=\"\xc0\xbe\"/>")), {}, {} },
        { "text of a megabyte", blob (stateText (param ("input", "5") + repeated (longNote, 17))), {}, {} },

        // Restored.
        { "lower-case root", blob (stateText (param ("input", "5"), "parameters")), { { inputID, 5.0f } },
          stateText (param ("input", "5") + keptExcept ({ "input" }), "parameters") },
        { "length beyond the data", blob (valid, 0x7fffffff), { { inputID, 5.0f } },
          stateText (param ("input", "5") + keptExcept ({ "input" })) },
        { "length short of the data", blob (valid + "<junk", (juce::uint32) valid.size()), { { inputID, 5.0f } },
          stateText (param ("input", "5") + keptExcept ({ "input" })) },
        { "declaration left out", blob ("<PARAMETERS>" + param ("input", "5") + "</PARAMETERS>"), { { inputID, 5.0f } },
          stateText (param ("input", "5") + keptExcept ({ "input" })) },
        { "values clamped and snapped",
          blob (stateText (param ("input", "50") + param ("texture", "3.456") + param ("color", "2.7") + param ("output", "-99"))),
          { { inputID, 24.0f }, { textureID, 3.46f }, { colorID, 3.0f }, { outputID, -24.0f } },
          stateText (param ("input", "24.0") + param ("texture", "3.460000038146973") + param ("color", "3.0")
                     + param ("output", "-24.0") + keptExcept ({ "input", "texture", "color", "output" })) },
        { "all but mix", blob (stateText (param ("input", "1") + param ("drive", "2") + param ("texture", "3") + param ("color", "0")
                                          + param ("oversample", "4") + param ("output", "-1"))),
          { { inputID, 1.0f }, { driveID, 2.0f }, { textureID, 3.0f }, { colorID, 0.0f }, { oversampleID, 4.0f }, { outputID, -1.0f } },
          stateText (param ("input", "1") + param ("drive", "2") + param ("texture", "3") + param ("color", "0")
                     + param ("oversample", "4") + param ("output", "-1") + param ("mix", "80.0")) },
        { "same id twice: the later wins", blob (stateText (param ("input", "5") + param ("input", "7"))), { { inputID, 7.0f } },
          stateText (param ("input", "5") + param ("input", "7") + keptExcept ({ "input" })) },
        { "unknown children kept", blob (stateText (R"(<NOTE text="hi"/>)" + param ("tape", "9") + param ("drive", "9"))),
          { { driveID, 9.0f } },
          stateText (R"(<NOTE text="hi"/>)" + param ("tape", "9") + param ("drive", "9") + keptExcept ({ "drive" })) },
        { "known id under another tag", blob (stateText (R"(<KNOB id="drive" value="9" extra="1"/>)")), { { driveID, 9.0f } },
          stateText (R"(<KNOB id="drive" value="9" extra="1"/>)" + keptExcept ({ "drive" })) },
        { "known id without value: default", blob (stateText (R"(<PARAM id="texture"/><PARAM id="mix"/>)")),
          { { textureID, 50.0f }, { mixID, 100.0f } },
          stateText (param ("texture", "50.0") + param ("mix", "100.0") + keptExcept ({ "texture", "mix" })) },
        { "value that is not a number reads 0", blob (stateText (param ("input", "loud") + param ("texture", "") + param ("mix", "7 percent"))),
          { { inputID, 0.0f }, { textureID, 0.0f }, { mixID, 7.0f } },
          stateText (param ("input", "loud") + param ("texture", "") + param ("mix", "7 percent") + keptExcept ({ "input", "texture", "mix" })) },
        { "nan reads 0; infinities and overflows clamp",
          blob (stateText (param ("input", "nan") + param ("drive", "1e39") + param ("texture", "-inf") + param ("mix", "INF")
                           + param ("output", "-0") + param ("color", "-NaN"))),
          { { inputID, 0.0f }, { driveID, 24.0f }, { textureID, 0.0f }, { mixID, 100.0f }, { outputID, 0.0f }, { colorID, 0.0f } },
          stateText (param ("input", "0.0") + param ("drive", "24.0") + param ("texture", "0.0") + param ("mix", "100.0")
                     + param ("output", "-0") + param ("color", "0.0") + keptExcept ({ "input", "drive", "texture", "mix", "output", "color" })) },
        { "modest nesting kept", blob (stateText (param ("input", "5") + modestNesting)), { { inputID, 5.0f } },
          stateText (param ("input", "5") + repeated ("<a>", 99) + "<a/>" + repeated ("</a>", 99) + keptExcept ({ "input" })) },
        { "long text kept", blob (stateText (param ("input", "5") + longNote)), { { inputID, 5.0f } },
          stateText (param ("input", "5") + longNote + keptExcept ({ "input" })) },
        { "UTF-8 kept", blob (stateText (param ("input", "5") + "<NOTE text=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9a\"/>")),
          { { inputID, 5.0f } },
          stateText (param ("input", "5") + "<NOTE text=\"caf&#233; &#8364; &#127898;\"/>" + keptExcept ({ "input" })) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh processor for each row, since unknown children and the root's name stay in the
        // state and would leak into the next row's save.
        HalderAudioProcessor processor;
        setValues (processor, before);
        // Taken before the restore, to be the expected save if the blob is refused.
        const auto savedBefore = save (processor);

        restore (processor, c.blob);

        // Starts from the old values and overlays the row's changes, so a parameter that the row
        // doesn't name must not have moved.
        auto expectedValues = before;
        for (const auto& [id, value] : c.changed)
            expectedValues[id] = value;
        EXPECT_EQ (valuesOf (processor), expectedValues);
        // An empty text selects the bytes saved beforehand; otherwise the text is wrapped with its
        // true length, so the header is checked too.
        EXPECT_EQ (printable (save (processor)), printable (c.saved.empty() ? savedBefore : blob (c.saved)));
    }
}

// Restores twice in a row: once the state has taken the lower-case name, a root in yet another
// spelling must still be accepted, and its spelling becomes the state's type.
TEST (PluginProcessorState, LowerCaseRootStaysAndUpperCaseStillRestores)
{
    HalderAudioProcessor processor;
    restore (processor, blob (stateText (param ("drive", "4"), "parameters")));
    restore (processor, blob (stateText (param ("drive", "5"), "Parameters")));
    EXPECT_EQ (valueOf (processor, driveID), 5.0f);
    EXPECT_EQ (processor.apvts.state.getType().toString(), "Parameters");
}

TEST (PluginProcessorState, RestoreUpdatesEngineAndListenersOnTheRestoringThread)
{
    // Notes the thread of each callback. The vector has no lock: it is read only after the
    // restoring thread has been joined.
    struct ThreadRecorder final : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { threads.push_back (std::this_thread::get_id()); }
        std::vector<std::thread::id> threads;
    };

    HalderAudioProcessor source;
    // Each moved value differs from a fresh processor's, so restoring them changes every parameter
    // and should call the listener once for each.
    setValues (source, movedValues);
    const auto saved = save (source);

    HalderAudioProcessor processor;
    ThreadRecorder recorder;
    for (const auto* id : parameterIDs)
        processor.apvts.addParameterListener (*id, &recorder);

    std::thread::id restoringThread;
    // Restores on a thread that is not the test's own. Joining at once makes its writes, the
    // thread's id among them, visible to the checks below.
    std::thread ([&] { restoringThread = std::this_thread::get_id(); restore (processor, saved); }).join();

    // No message loop ran: the engine was updated before the restore returned.
    const auto& engine = processor.mastering;
    // The engine holds real units as floats, the colour and oversampling choices included, so the
    // numbers are those of movedValues.
    EXPECT_EQ (engine.inputDb.load(), -12.5f);
    EXPECT_EQ (engine.driveDb.load(), 6.0f);
    EXPECT_EQ (engine.texturePercent.load(), 75.0f);
    EXPECT_EQ (engine.colorMode.load(), 2.0f);
    EXPECT_EQ (engine.oversampleChoice.load(), 1.0f);
    EXPECT_EQ (engine.mixPercent.load(), 60.0f);
    EXPECT_EQ (engine.outputDb.load(), -3.0f);

    // One callback per parameter: fewer would mean a missed change, more a repeated notification.
    EXPECT_EQ (recorder.threads.size(), 7u);
    for (const auto& thread : recorder.threads)
        EXPECT_EQ (thread, restoringThread);

    // The recorder is declared after the processor and so destroyed before it; unless removed, it
    // would leave dangling pointers in the processor's listener lists.
    for (const auto* id : parameterIDs)
        processor.apvts.removeParameterListener (*id, &recorder);
}

namespace
{
    // Writes a sine of amplitude 0.5 that starts at the same phase on each call. The second
    // channel runs 7 samples, or 0.35 radians, ahead, so the channels differ.
    void fillWithSine (juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + 7 * ch)));
    }

    // Stops at the first NaN or infinity in any channel.
    bool isFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    // Blobs of every kind that a damaged file or a hostile one could hand over, from a fixed seed.
    std::vector<Bytes> generatedBlobs()
    {
        // The engine's sequence is fixed by the C++ standard, but the distribution's use of it is
        // not, so a blob's index names the same bytes only with the same standard library.
        std::mt19937 random (20240613);
        // Gives 0 to n - 1. n must be at least 1, because 0 - 1 would wrap round to the largest
        // size.
        const auto below = [&] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (random); };

        HalderAudioProcessor source;
        setValues (source, movedValues);
        const auto valid = save (source);
        // Strips the 8 bytes of header and the closing zero byte, leaving text that can be wrapped
        // again with other lengths.
        const std::string validText (valid.begin() + 8, valid.end() - 1);

        std::vector<Bytes> blobs;

        // Every prefix of a good blob, from no bytes at all up to the whole.
        for (size_t size = 0; size <= valid.size(); ++size)
            blobs.emplace_back (valid.begin(), valid.begin() + (std::ptrdiff_t) size);

        // A few flipped bits each, every other blob with one of them in the header.
        for (int i = 0; i < 4000; ++i)
        {
            auto bytes = valid;
            // The count runs down from at most 4 to 1, and in even rounds the last flip lands in
            // the 8 header bytes. With 3 flips, two fall anywhere and the third in the header. Two
            // flips may hit the same bit and cancel out.
            for (auto flips = 1 + below (4); flips > 0; --flips)
                bytes[i % 2 == 0 && flips == 1 ? below (8) : below (bytes.size())] ^= (juce::uint8) (1u << below (8));
            blobs.push_back (bytes);
        }

        for (int i = 0; i < 2000; ++i)
        {
            std::string text (below (600), '\0');
            for (auto& c : text)
                c = (char) below (256);
            // Random bytes of 0 to 599 characters. Even rounds give the true length, so that the
            // text itself is looked at; odd rounds give a random one.
            blobs.push_back (blob (text, i % 2 == 0 ? (juce::uint32) text.size() : (juce::uint32) random()));
        }

        // The second text is the first 100 characters, an unfinished document even when its length
        // is right.
        for (const auto& text : { validText, validText.substr (0, 100) })
        {
            const auto size = (juce::uint32) text.size();
            // Lengths around the true size, where one more takes in the zero byte, and at the ends
            // of the 32-bit range. Read as signed, the last three are negative. Adding the 9 bytes
            // of header and terminator to 0xfffffff7 wraps to 0, which would fool a size check
            // done in 32 bits.
            for (const auto length : { 0u, 1u, 8u, size - 1, size, size + 1, 0x7fffffffu, 0x80000000u, 0xfffffff7u, 0xffffffffu })
                blobs.push_back (blob (text, length));
        }

        // Text that is not UTF-8: stray bytes, overlong forms of '<' and '>', surrogates, characters
        // cut short, also by the end of the data itself.
        for (int i = 0; i < 1000; ++i)
        {
            auto text = validText;
            // Inserts one to three bytes from 0x80 to 0xff at random places, possibly inside tag
            // names or the declaration.
            for (auto n = 1 + below (3); n > 0; --n)
                text.insert (below (text.size()), 1, (char) (0x80 + below (128)));
            blobs.push_back (blob (text));
        }
        for (const std::string sequence : { "\xc0\xbc", "\xc0\xbe", "\xe0\x80\xbe", "\xf0\x80\x80\xbe", "\xbe", "\xed\xa0\x80",
                                            "\xf8\x88\x80\x80\x80", "\xf4\x90\x80\x80", "\xe2", "\xe2\x82", "\xc3", "\xf0\x9f\x8e" })
        {
            // Each sequence is tried three ways: inside a complete document, at the end of the
            // text before the zero byte, and as the very last bytes of the data.
            blobs.push_back (blob (stateText (param ("input", sequence))));
            blobs.push_back (blob (declaration + "<PARAMETERS><NOTE a=\"" + sequence));
            auto cutByTheData = blob (declaration + "<PARAMETERS><NOTE a=\"" + sequence, 0x7fffffff);
            // Without the zero byte, and with a length that claims more, a decoder that trusts the
            // lead byte's count would read past the allocation.
            cutByTheData.pop_back();
            blobs.push_back (cutByTheData);
        }

        // Each parameter meets each spelling. 1e39 overflows a float but not a double, 1e309
        // overflows both, and 1e-45 is near the smallest float. One value spells its first letter
        // as a character reference, so it turns into nan only once parsed.
        for (const auto* id : parameterIDs)
            for (const char* value : { "nan", "-nan", "NaN", "nan(0x1)", "inf", "-inf", "+INF", "infinity", "1e39", "-1e39", "1e-45",
                                       "-0", "0x10", "", " 5", "5abc", ".", "1e308", "1e309", "-1e400", "99999999999999999999999",
                                       "-3.4e38", "&#110;an", "\xef\xbc\x95" })
                blobs.push_back (blob (stateText (param (id->toStdString(), value))));
        // JUCE decodes attributes with this prefix into binary data, so here a value and an
        // identifier arrive as something other than text.
        blobs.push_back (blob (stateText (R"(<PARAM id="input" base64:value="AAAAAA=="/><PARAM base64:id="aW5wdXQ=" value="9"/>)")));

        // Nesting, also where quotes hide closing tags from a simple reader, in entities of a DTD
        // and in the name of an entity; large texts, and texts that are slow for the parser.
        for (const int depth : { 10, 120, 130, 300, 5000, 200000 })
            blobs.push_back (blob (stateText (repeated ("<a>", depth) + repeated ("</a>", depth))));
        // The 5000 elements are never closed, but each carries a quoted attribute that looks like
        // a closing tag. Counting tags without regard to quotes would put the depth near zero.
        blobs.push_back (blob (stateText (repeated (R"(<a x="</">)", 5000))));
        blobs.push_back (blob (stateText (repeated (R"(<a x="/>">)", 5000))));
        // The entity's text contains a reference to the entity itself, so expanding it naively
        // would never end.
        blobs.push_back (blob ("<!DOCTYPE PARAMETERS [" + repeated (" t", 40) + R"( <!ENTITY a "<x>&a;</x>">]><PARAMETERS>&a;</PARAMETERS>)"));
        blobs.push_back (blob (stateText ("&" + repeated ("<x>", 15000) + ";")));
        blobs.push_back (blob (stateText (repeated ("&", 20000))));
        blobs.push_back (blob (stateText (repeated (param ("input", "3"), 2000))));
        // About 5.8 million characters, against 58,000 in the line above: the same content on both
        // sides of the size that CraftedBlobs shows being refused.
        blobs.push_back (blob (stateText (repeated (param ("input", "3"), 200000))));
        std::string attributes;
        // Numbered names keep the attributes distinct, so the element isn't refused for a repeated
        // one. The loop ends by length, at about 60,000 characters.
        for (int i = 0; attributes.size() < 60000; ++i)
            attributes += " a" + std::to_string (i) + "=\"1\"";
        blobs.push_back (blob (stateText ("<NOTE" + attributes + "/>")));
        blobs.push_back (blob (stateText (R"(<NOTE text=")" + std::string (10'000'000, 'x') + R"("/>)")));

        return blobs;
    }
}

TEST (PluginProcessorState, NoBlobCanHurtTheProcessor)
{
    // One processor takes all the blobs in turn, so each lands on whatever the ones before it
    // left. A failure may therefore need its predecessors to show again.
    HalderAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    const auto blobs = generatedBlobs();
    for (size_t i = 0; i < blobs.size(); ++i)
    {
        // An exact copy, so that reading beyond the data reads beyond an allocation.
        const auto bytes = blobs[i];
        restore (processor, bytes);
        // Cut to 300 characters, as some blobs run to millions of bytes.
        const auto where = "blob " + std::to_string (i) + ": " + printable (bytes).substr (0, 300);

        for (const auto* id : parameterIDs)
        {
            const auto value = valueOf (processor, *id);
            const auto& range = processor.apvts.getParameter (*id)->getNormalisableRange();
            ASSERT_TRUE (std::isfinite (value) && range.start <= value && value <= range.end) << *id << " = " << value << ", " << where;
            // An interval of 1 marks a parameter that takes whole numbers only, so a fraction here
            // would mean that a restored value skipped the snapping.
            if (range.interval == 1.0f)
            {
                ASSERT_EQ (value, std::floor (value)) << *id << ", " << where;
            }
        }

        // Refilled for each blob, because processBlock writes its output over the input.
        fillWithSine (buffer);
        processor.processBlock (buffer, midi);
        ASSERT_TRUE (isFinite (buffer)) << where;

        // Whatever was restored saves into a state that restores to the same values.
        const auto saved = save (processor);
        // A new processor at its defaults, so equal values can only have come through the saved
        // bytes. The comparison is exact: the numbers written as text must read back to the same
        // floats.
        HalderAudioProcessor mirror;
        restore (mirror, saved);
        ASSERT_EQ (valuesOf (mirror), valuesOf (processor)) << where << "\nsaved as " << printable (saved);
    }
}

TEST (PluginProcessorState, RestoringWhileTheAudioThreadProcesses)
{
    HalderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    std::vector<Bytes> states;
    // Five states spread over the ranges: input runs from -12 to 12 in steps of 6, mix from 100
    // down to 20, and oversample takes each choice from 0 to 4. The colour wraps, giving 0, 1, 2,
    // 3, 0.
    for (int choice = 0; choice < 5; ++choice)
    {
        HalderAudioProcessor source;
        setValues (source, { { inputID, 6.0f * (float) choice - 12.0f }, { driveID, 4.0f * (float) choice },
                             { textureID, 20.0f * (float) choice }, { colorID, (float) (choice % 4) },
                             { oversampleID, (float) choice }, { mixID, 100.0f - 20.0f * (float) choice } });
        states.push_back (save (source));
    }
    // Adds a restore that must correct its values and whose root has another spelling, then a blob
    // that is refused, so those paths run beside the audio too.
    states.push_back (blob (stateText (param ("oversample", "nan") + param ("drive", "1e39"), "parameters")));
    states.push_back (blob ("not a state"));

    std::atomic<bool> restoring { true };
    std::thread restorer ([&]
    {
        // Cycles through the seven states, over 70 times each. The vector is no longer changed, so
        // this thread can read it without a lock.
        for (int i = 0; i < 500; ++i)
            restore (processor, states[(size_t) i % states.size()]);
        restoring = false;
    });

    // A host's values come with the audio, where the wrappers store them without telling any
    // listener, while the restores tell theirs.
    auto* hostDriven = processor.apvts.getParameter (driveID);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    int blocks = 0, blocksNotFinite = 0;
    // Keeps rendering as long as restores are running, and for at least 100 blocks if they finish
    // early.
    while (restoring || blocks < 100)
    {
        fillWithSine (buffer);
        // Steps the drive through 0, 1/3, 2/3 and 1 of its range, so the host's writes compete
        // with the restores for the same parameter.
        hostDriven->setValue ((float) (blocks % 4) / 3.0f);
        processor.processBlock (buffer, midi);
        // Counted rather than asserted: a fatal assertion would return while the thread is still
        // joinable, and destroying such a std::thread ends the whole program.
        blocksNotFinite += isFinite (buffer) ? 0 : 1;
        ++blocks;
    }
    // Must come before the locals that the thread uses go out of scope.
    restorer.join();
    EXPECT_EQ (blocksNotFinite, 0) << "of " << blocks;
}
