/*
 * Builds a table of a plug-in's parameters by asking each one for its text at chosen normalised
 * positions and reading numbers or choice lists out of those texts. describe fills one Entry per
 * parameter, and toJson and toText print the entries without touching the plug-in again. Whether a
 * parameter counts as numeric or as a choice is decided once, in describe, and an empty texts list
 * carries that decision to everything after it.
 */
#include "ParameterTable.h"

#include <cmath>

namespace ParameterTable
{
    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto start = trimmed.getCharPointer();
        auto end = start;
        const auto value = juce::CharacterFunctions::readDoubleValue (end);

        // An unmoved pointer means no number was read. Infinity and NaN are refused as well, so
        // callers get a finite value or nothing.
        if (end == start || ! std::isfinite (value))
            return std::nullopt;

        // What follows may be empty or one run of letters and percent signs. "8x" therefore reads
        // as 8, while "1 2" and "3 dB max" are refused.
        const auto unit = juce::String (end).trim();
        if (! unit.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ%"))
            return std::nullopt;

        return value;
    }

    juce::StringArray choiceTexts (const juce::AudioProcessorParameter& p)
    {
        // Hosts see every parameter as a normalised 0..1 value; a choice shows a short list of
        // texts over that range.
        constexpr int steps = 128;
        juce::StringArray texts;
        // Asks at 129 evenly spaced positions, both ends included, and keeps each text at its
        // first appearance, so the list follows the range. A choice covering less than 1/128 of
        // the range could be missed.
        for (int i = 0; i <= steps; ++i)
            texts.addIfNotAlreadyThere (p.getText ((float) i / steps, 64));
        return texts;
    }

    juce::String formatNumber (double value)
    {
        // The zeros go first and stop at the decimal point, which protects those before it:
        // "10.00" becomes "10." and then "10".
        return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    namespace
    {
        // A VST3 host sees a JUCE plug-in's parameter under a hash of its identifier; the plug-in's
        // identifiers are its lowercase names, which the hash confirms. Other hosts see it as it is.
        juce::String identifierOf (const juce::AudioProcessorParameter& p)
        {
            // Parameters that are not hosted ones have no identifier to ask for, so their index
            // stands in.
            const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&p);
            const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String (p.getParameterIndex());
            const auto candidate = p.getName (64).toLowerCase();
            // The hash is cut to 31 bits and compared as decimal text. A match proves the
            // lowercase name is the identifier.
            if (id == juce::String ((juce::uint32) candidate.hashCode() & 0x7fffffffu))
                return candidate;
            // Keeps what follows the last "#" and then the last ":"; a text without either stays
            // whole. "a:b#drive" gives "drive".
            return id.fromLastOccurrenceOf ("#", false, false).fromLastOccurrenceOf (":", false, false);
        }

        // Gives the number in the text, or NaN when it holds none. For a choice it gives the
        // text's index, or -1 when the list lacks it.
        double plainValue (const juce::AudioProcessorParameter& p, float normalised, const juce::StringArray& texts)
        {
            const auto text = p.getText (normalised, 64);
            if (texts.isEmpty())
                return parseNumber (text).value_or (std::nan (""));
            return texts.indexOf (text);
        }
    }

    Entry describe (const juce::AudioProcessorParameter& p)
    {
        Entry e;
        e.index = p.getParameterIndex();
        e.id = identifierOf (p);
        e.name = p.getName (64);
        e.unit = p.getLabel();

        // Both ends must read as numbers. A list from "OFF" to "16x" is a choice, although "16x"
        // alone would parse.
        const auto numeric = parseNumber (p.getText (0.0f, 64)) && parseNumber (p.getText (1.0f, 64));
        if (! numeric)
            e.texts = choiceTexts (p);
        // These three need e.texts to be settled first, since it selects how plainValue reads
        // them.
        e.minimum = plainValue (p, 0.0f, e.texts);
        e.maximum = plainValue (p, 1.0f, e.texts);
        e.defaultValue = plainValue (p, p.getDefaultValue(), e.texts);
        e.steps = p.isDiscrete() ? p.getNumSteps() : 0;
        return e;
    }

    std::vector<Entry> describe (const juce::AudioPluginInstance& instance)
    {
        std::vector<Entry> entries;
        // Entries keep the host's index, so leaving out the bypass can make an entry's place in
        // the vector differ from its index.
        for (auto* p : instance.getParameters())
            if (p != instance.getBypassParameter())
                entries.push_back (describe (*p));
        return entries;
    }

    juce::String toJson (const std::vector<Entry>& entries, const juce::String& plugin, const juce::String& format)
    {
        juce::Array<juce::var> parameters;
        for (const auto& e : entries)
        {
            // DynamicObject is reference counted: the var made from it below takes ownership, so
            // nothing here deletes it.
            auto* object = new juce::DynamicObject();
            object->setProperty ("index", e.index);
            object->setProperty ("id", e.id);
            object->setProperty ("name", e.name);
            object->setProperty ("minimum", e.minimum);
            object->setProperty ("maximum", e.maximum);
            object->setProperty ("default", e.defaultValue);
            object->setProperty ("steps", e.steps);
            object->setProperty ("unit", e.unit);
            juce::Array<juce::var> texts;
            for (const auto& t : e.texts)
                texts.add (t);
            // Set for numeric parameters too, as an empty array, so a reader finds the same keys
            // in every entry.
            object->setProperty ("texts", texts);
            parameters.add (juce::var (object));
        }

        auto* root = new juce::DynamicObject();
        root->setProperty ("plugin", plugin);
        root->setProperty ("format", format);
        root->setProperty ("parameters", parameters);
        return juce::JSON::toString (juce::var (root));
    }

    juce::String toText (const std::vector<Entry>& entries)
    {
        juce::String out;
        for (const auto& e : entries)
        {
            auto line = e.id.paddedRight (' ', 12) + e.name.paddedRight (' ', 12);
            if (e.texts.isEmpty())
                line << formatNumber (e.minimum) << " to " << formatNumber (e.maximum)
                     << (e.unit.isEmpty() ? "" : " " + e.unit) << ", default " << formatNumber (e.defaultValue);
            else
                line << e.texts.joinIntoString ("|") << ", default " << e.texts[(int) e.defaultValue];
            out << line << juce::newLine;
        }
        return out;
    }
}
