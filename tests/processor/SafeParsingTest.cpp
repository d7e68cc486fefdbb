#include "SafeParsing.h"
#include "BinaryData.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

namespace
{
// Same shape, same kinds of values (int, int64, double, bool, string, void) and same values.
bool sameVar (const juce::var& a, const juce::var& b)
{
    if (a.isInt() != b.isInt() || a.isInt64() != b.isInt64() || a.isDouble() != b.isDouble() ||
        a.isBool() != b.isBool() || a.isString() != b.isString() || a.isVoid() != b.isVoid() ||
        a.isObject() != b.isObject() || a.isArray() != b.isArray())
        return false;

    if (const auto* array = a.getArray())
    {
        const auto* other = b.getArray();
        if (array->size() != other->size())
            return false;
        for (int i = 0; i < array->size(); ++i)
            if (!sameVar (array->getReference (i), other->getReference (i)))
                return false;
        return true;
    }
    if (auto* object = a.getDynamicObject())
    {
        const auto& mine = object->getProperties();
        const auto& theirs = b.getDynamicObject()->getProperties();
        if (mine.size() != theirs.size())
            return false;
        for (int i = 0; i < mine.size(); ++i)
            if (mine.getName (i) != theirs.getName (i) ||
                !sameVar (mine.getValueAt (i), theirs.getValueAt (i)))
                return false;
        return true;
    }
    return a.isDouble() ? (double) a == (double) b : a.toString() == b.toString();
}

void expectSameXml (const juce::String& text)
{
    const auto ours = vantor::parseXmlSafely (text);
    const auto juces = juce::parseXML (text);
    ASSERT_NE (ours, nullptr) << text;
    ASSERT_NE (juces, nullptr) << text;
    EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false)) << text << "\n" << ours->toString();
}

void expectSameJson (const juce::String& text)
{
    const auto ours = vantor::parseJsonSafely (text);
    EXPECT_FALSE (ours.isVoid()) << text;
    EXPECT_TRUE (sameVar (ours, juce::JSON::parse (text))) << text << "\n" << juce::JSON::toString (ours);
}
} // namespace

TEST (SafeParsing, ReadsWhatJuceWritesAndReadsExactlyAsJuceDoes)
{
    const char* xmlCases[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>

<Vantor presetName="My &quot;state&quot; &lt;&amp;&gt;" cables="[]">
  <PARAM id="master" value="0.25"/>
  <PARAM id="width" value="1.0e-3"/>
</Vantor>
)",
        "<a x = 'single' y=\"t&#9;ab&#10;&#x1F3B5;\" z=\"&AMP;&Lt;\"></a>",
        "<!-- before --><?pi x?>\n<a><!-- inside --><b/>  <c>text &amp; more<!-- c -->, and\r\nlines</c></a>",
        "<a>  lead<?pi?> <b/>tail <![CDATA[ <raw> & ]]><![CDATA[]]>\t</a> trailing text is ignored <b>",
        "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Düsseldorf — ♪\"><MIDIINPUT "
        "name=\"x\"/></DEVICESETUP>",
    };
    for (const auto* text : xmlCases)
        expectSameXml (juce::String::fromUTF8 (text));

    const char* jsonCases[] = {
        R"({"name": "N", "panel": {"a": 0.5, "b": -3, "c": 2147483647, "d": 2147483648, "e": -2147483648,
            "f": 9223372036854775807, "g": 1e3, "h": -0.0, "i": 1.5E-7, "j": 00012}, "k": [true, false, null, []],
            "l": {}, "m": "\u00e9\\n\t\"\'\/\\a", "n": 'single "quoted"', "dup": 1, "dup": 2 } trailing)",
        "[1, - 2, \"\\q\\é\"]",
        " \n\t[ ]",
    };
    for (const auto* text : jsonCases)
        expectSameJson (juce::String::fromUTF8 (text));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name = BinaryData::namedResourceList[i];
        if (!name.endsWith ("_json"))
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        SCOPED_TRACE (name.toStdString());
        expectSameJson (juce::String::fromUTF8 (data, size));
    }

    // States as the processor writes them, with every factory preset's cables and sequence.
    VantorProcessor p;
    for (int program = 0; program < (int) p.presets()->size(); ++program)
    {
        p.loadPreset (program);
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                  (int) block.getSize() - 9);
        SCOPED_TRACE (program);
        expectSameXml (text);
        const auto xml = vantor::parseXmlSafely (text);
        expectSameJson (xml->getStringAttribute ("cables"));
        expectSameJson (xml->getStringAttribute ("keyseq"));
    }
}

TEST (SafeParsing, DamagedTextIsRefusedWithoutReadingPastIt)
{
    const auto repeat = [] (const char* piece, int times)
    { return juce::String::repeatedString (piece, times); };

    // JUCE's XML reader loops forever on these, or overflows the stack.
    const juce::String hangingXml[] = {
        "<a><b/<?\?>>",        "<a><?x?>text</a>", "<a><?x?> <!-- c --> &amp;</a>",
        "<a><b/<?x?>>",        "<a><b x/<?\?>>",   "<a><b/<?",
        "<a><b <?\?>>",        "<a>< b/>",         "<a></b>",
        repeat ("<a>", 30000),
    };
    for (const auto& text : hangingXml)
        EXPECT_EQ (vantor::parseXmlSafely (text), nullptr) << text.substring (0, 40);

    // Not UTF-8: a lead byte whose continuation is the end of the text, a stray continuation byte,
    // an overlong encoding and an encoded surrogate.
    const char* notUtf8[] = { "\xf3", "\x80", "\xc0\xaf", "\xed\xa0\x80" };
    for (const auto* bytes : notUtf8)
    {
        const auto raw = juce::String (juce::CharPointer_UTF8 (bytes));
        for (const auto& text : { raw, "[\"" + raw, "[\"" + raw + "\"]", "{\"" + raw + "\": 1}" })
            EXPECT_TRUE (vantor::parseJsonSafely (text).isVoid());
        for (const auto& text : { raw, "<a x=\"" + raw, "<a x=\"" + raw + "\"/>", "<a>" + raw + "</a>" })
            EXPECT_EQ (vantor::parseXmlSafely (text), nullptr);
    }

    const juce::String malformedJson[] = { "{\"a\" 1}", "[1 2]",         "[1,]",
                                           "{\"\": 1}", "[\"\\u0000\"]", "[\"\\u12\"]",
                                           "[-]",       "[1x]",          "[1e]",
                                           "[tru]",     "{\"a\": 1",     "[" + repeat ("{\"k\": 1,", 2) };
    for (const auto& text : malformedJson)
        EXPECT_TRUE (vantor::parseJsonSafely (text).isVoid()) << text;

    const juce::String malformedXml[] = {
        "<a x=1/>",        "<a x/>",           "<a>&unknown;</a>",      "<a>&#0;</a>",
        "<a>&#xD800;</a>", "<a><!-- open</a>", "<a><![CDATA[ open</a>", "<!DOCTYPE a><a/>"
    };
    for (const auto& text : malformedXml)
        EXPECT_EQ (vantor::parseXmlSafely (text), nullptr) << text;
}

TEST (SafeParsing, RepeatsAndLargeNumbersReadOneWay)
{
    // The first of a repeated attribute, and only it, at every level.
    const auto xml =
        vantor::parseXmlSafely (R"(<V a="1" a="2"><P id="x" value="0.2" value="0.9" id="y"/></V>)");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("a"), "1");
    const auto* param = xml->getFirstChildElement();
    EXPECT_EQ (param->getNumAttributes(), 2);
    EXPECT_EQ (param->getStringAttribute ("id"), "x");
    EXPECT_EQ (param->getStringAttribute ("value"), "0.2");

    // Past 64 bits an integer is a double of its size and sign, never a wrapped one.
    const auto json =
        vantor::parseJsonSafely ("[9223372036854775807, 9223372036854775808, -9223372036854775808, "
                                 "99999999999999999999999, -1e400, 1e-400]");
    ASSERT_TRUE (json.isArray());
    EXPECT_TRUE (json[0].isInt64());
    EXPECT_EQ ((juce::int64) json[0], std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE (json[1].isDouble());
    EXPECT_EQ ((double) json[1], 9223372036854775808.0);
    EXPECT_EQ ((double) json[2], -9223372036854775808.0);
    EXPECT_EQ ((double) json[3], 1e23);
    EXPECT_EQ ((double) json[4], -std::numeric_limits<double>::infinity());
    EXPECT_EQ ((double) json[5], 0.0);

    // A character past U+FFFF, as JUCE's writer splits it, reads back whole.
    const auto name = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 x");
    EXPECT_EQ (vantor::parseJsonSafely (juce::JSON::toString (juce::Array<juce::var>{ name }))[0].toString(),
               name);
}
