/*
 * Both tests run a table of cases: one hands raw bytes with a length to isSafeToParse, the other
 * parses XML into a ValueTree for repeatsAProperty. A failing row prints its label or its XML, so
 * a new case needs only a new row.
 */
#include "StateTextChecks.h"

#include <gtest/gtest.h>

#include <string>

TEST (StateTextChecks, TextsThatAreSafeToParse)
{
    const auto repeated = [] (const std::string& text, int times)
    {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += text;
        return result;
    };

    // The text is a std::string so that a row can hold zero bytes, which must be appended as a
    // char because a plain literal would be cut there.
    struct Case { const char* what; std::string text; bool safe; };
    // The rows bracket the nesting limit between 100 and 200 levels without pinning it. The
    // overlong row spells '>' (0x3E) in two bytes, C0 BE, and the surrogate row encodes U+D800.
    const Case cases[] = {
        { "a saved state", R"(<?xml version="1.0"?><PARAMETERS><PARAM id="input" value="5"/></PARAMETERS>)", true },
        { "character references", R"(<N t="&#233;&#x20AC;&amp;&lt;"/>)", true },
        { "UTF-8", "<N t=\"caf\xc3\xa9 \xf0\x9f\x8e\x9a\"/>", true },
        { "100 levels of nesting", repeated ("<a>", 100) + repeated ("</a>", 100), true },
        { "anything after a zero byte", std::string ("<a/>") + '\0' + "\xff<!DOCTYPE", true },
        { "the declaration after white space", " \n<?xml version=\"1.0\"?><a/>", true },
        { "a DTD", "<!DOCTYPE a><a/>", false },
        { "an instruction followed by text inside an element", "<a><?pi?>text</a>", false },
        { "a second declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false },
        { "200 levels of nesting", repeated ("<a>", 200) + repeated ("</a>", 200), false },
        { "more than 64 KiB", "<a t=\"" + std::string (1 << 16, 'x') + "\"/>", false },
        { "malformed UTF-8", "<a t=\"\xc3\x28\"/>", false },
        { "overlong UTF-8", "<a t=\"\xc0\xbe\"/>", false },
        { "UTF-8 cut by the end", "<a t=\"\xe2\x82", false },
        { "surrogate", "<a t=\"\xed\xa0\x80\"/>", false },
        { "hexadecimal reference cut by the end", "<P &#x", false },
        { "decimal reference cut by the end", "<P &#12", false },
        { "reference without ';'", R"(<a t="&#x35"/>)", false },
        { "reference without digits", R"(<a t="&#;"/>)", false },
        { "reference cut by a zero byte", std::string ("<a t=\"&#x3") + '\0' + ";\"/>", false },
    };

    // Passing the size keeps bytes after a zero in the input: that row hands over 15 bytes, not 4.
    for (const auto& c : cases)
        EXPECT_EQ (StateTextChecks::isSafeToParse (c.text.data(), (int) c.text.size()), c.safe) << c.what;
}

TEST (StateTextChecks, RepeatedAttributesAnywhereInTheTree)
{
    struct Case { const char* xml; bool repeats; };
    // Only a repeat within one element counts: siblings may share x, while a pair two levels down
    // must still be found.
    const Case cases[] = {
        { R"(<P><A x="1" y="1"/><A x="2"/></P>)", false },
        { R"(<P x="1" x="2"/>)", true },
        { R"(<P><A><B x="1" x="2"/></A></P>)", true },
    };

    for (const auto& c : cases)
    {
        const auto xml = juce::parseXML (c.xml);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE (xml, nullptr) << c.xml;
        EXPECT_EQ (StateTextChecks::repeatsAProperty (juce::ValueTree::fromXml (*xml)), c.repeats) << c.xml;
    }
}
