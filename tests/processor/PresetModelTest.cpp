/*
 * Checks the path from preset text to PresetState and back, together with the two guarded readers
 * that turn text into JSON or XML. The reader tests parse small literals with plain JUCE and hand
 * the result to parsePreset, so what they see is its own filtering and defaulting. The writer is
 * first checked alone on a default state, then joined to the reader in a round trip through text.
 * The last two tests work on text only and mark out which nesting and size the guarded readers
 * accept. No test shares state with another.
 */
#include "PresetModel.h"
#include "Jacks.h"
#include "SafeParsing.h"

#include <gtest/gtest.h>

namespace
{
juce::var json (const char* text)
{
    // JUCE returns a void value for malformed text, so a typing mistake in a test literal would
    // look like an empty document and not like a parse error.
    return juce::JSON::parse (juce::String (text));
}

void expectDefaultPanel (const PresetState& state)
{
    for (int i = 0; i < kNumPanelParams; ++i)
        EXPECT_EQ (state.panel[i], kPanelParams[i].defaultValue) << kPanelParams[i].id;
}
} // namespace

TEST (PresetModel, EmptyAndNonObjectDocumentsGiveTheDefaultPatch)
{
    // An empty object, an array, nothing, a number and a string: none of them offers a named
    // property, so all must end in the same patch.
    for (const auto& document :
         { json ("{}"), json ("[1, 2]"), juce::var(), juce::var (4.5), juce::var ("text") })
    {
        const auto state = parsePreset (document);
        EXPECT_EQ (state.name, "Init");
        EXPECT_TRUE (state.category.isEmpty());
        expectDefaultPanel (state);
        EXPECT_EQ (state.settings.size(), 0);
        EXPECT_TRUE (state.cables.empty());
        // A length of zero is not enough: the unused slots must hold -1 too, the same value that
        // stands for a rest.
        EXPECT_EQ (state.keyseqLength, 0);
        for (int step : state.keyseq)
            EXPECT_EQ (step, -1);
    }
}

TEST (PresetModel, ReaderTakesKnownPanelIdsExactlyAndKeepsValuesUnsnapped)
{
    // MASTER differs from a known id only in case and must be ignored. A numeric string and a
    // boolean are converted, while an array is not a number. 1e39 fits a double but not a float,
    // whose largest value is about 3.4e38; 1e999 is beyond a double as well.
    const auto state = parsePreset (json (R"({"name": "N", "category": "C",
        "panel": {"MASTER": 0.1, "vcoa_wave": 4.7, "width": "0.25", "flt_link": true, "joy_x": [1],
                  "nothing": 0.3, "fx_x": 1e39, "fx_y": 1e999, "fx_z": -1e999}})"));

    EXPECT_EQ (state.name, "N");
    EXPECT_EQ (state.category, "C");
    EXPECT_EQ (state.panel[Param::master], kPanelParams[Param::master].defaultValue);
    EXPECT_FLOAT_EQ (state.panel[Param::vcoa_wave], 4.7f);
    EXPECT_FLOAT_EQ (state.panel[Param::width], 0.25f);
    EXPECT_EQ (state.panel[Param::flt_link], 1.0f);
    EXPECT_EQ (state.panel[Param::joy_x], 0.0f);

    // Numbers a float cannot hold never reach the patch: the rows keep their defaults.
    for (int row : { (int) Param::fx_x, (int) Param::fx_y, (int) Param::fx_z })
        EXPECT_EQ (state.panel[row], kPanelParams[row].defaultValue) << kPanelParams[row].id;
}

TEST (PresetModel, ReaderKeepsTheWholeSettingsObject)
{
    const auto state = parsePreset (json (R"({"settings": {"quality": 2, "unknown": "x", "kb_bpm": 90}})"));
    // The unknown key counts as well, so settings are carried along and not filtered by id as the
    // panel values are.
    EXPECT_EQ (state.settings.size(), 3);
    EXPECT_EQ ((int) state.settings["quality"], 2);
    EXPECT_EQ (state.settings["unknown"].toString(), "x");
    EXPECT_EQ ((int) state.settings["kb_bpm"], 90);
}

TEST (PresetModel, ReaderKeepsOnlyCablesFromAnOutputToAnInput)
{
    // Of nine entries three survive. The first lacks a colour and gets red. The next six fail in
    // turn: ends swapped, output to output, input to input, unknown source, no source, and no
    // object at all. The last two are identical and both stay, so duplicates are not merged here.
    const auto state = parsePreset (json (R"({"cables": [
        {"src": "lfoa_out", "dst": "d1_cvin"},
        {"src": "d1_cvin", "dst": "lfoa_out", "color": "blue"},
        {"src": "lfoa_out", "dst": "lfob_out", "color": "blue"},
        {"src": "d1_cvin", "dst": "d2_cvin", "color": "blue"},
        {"src": "nowhere", "dst": "d1_cvin", "color": "blue"},
        {"dst": "d1_cvin", "color": "blue"},
        "seq_cvout",
        {"src": "seq_cvout", "dst": "vcoa_voct", "color": "violet"},
        {"src": "seq_cvout", "dst": "vcoa_voct", "color": "violet"}]})"));

    // This stops the test on a wrong count, because the lines below index up to element 2.
    ASSERT_EQ (state.cables.size(), 3u);
    EXPECT_EQ (state.cables[0].src, Jack::lfoa_out);
    EXPECT_EQ (state.cables[0].dst, Jack::d1_cvin);
    EXPECT_EQ (state.cables[0].colour, "red");
    for (size_t i : { 1u, 2u })
    {
        EXPECT_EQ (state.cables[i].src, Jack::seq_cvout);
        EXPECT_EQ (state.cables[i].dst, Jack::vcoa_voct);
        EXPECT_EQ (state.cables[i].colour, "violet");
    }
}

TEST (PresetModel, ReaderTakesTheFirstSixteenStepsTruncated)
{
    struct Case
    {
        const char* keyseq;
        std::vector<int> expected;
    };
    // Fractions are cut toward zero, so 2.9 gives 2 and -3.5 gives -3, where rounding down would
    // give -4. Twenty steps are cut to sixteen. The entry 1e999 becomes a rest but still takes its
    // slot, so that sequence has length 3.
    const Case cases[] = {
        { "[2.9, -3.5, 0, \"7\", true]", { 2, -3, 0, 7, 1 } },
        { "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19]",
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        // Numbers far outside any note are held where the keyboard's arithmetic stays safe; a number
        // that is not finite is a rest.
        { "[1e12, -1e12, 1e999]", { 1024, -1024, -1 } },
        { "[]", {} },
    };

    for (const auto& c : cases)
    {
        const auto state = parsePreset (json ((juce::String ("{\"keyseq\": ") + c.keyseq + "}").toRawUTF8()));
        ASSERT_EQ (state.keyseqLength, (int) c.expected.size()) << c.keyseq;
        // Walks all slots, not just the filled ones, so that leftovers behind the end of a short
        // sequence are noticed.
        for (int i = 0; i < PresetState::kSequenceSlots; ++i)
            EXPECT_EQ (state.keyseq[(size_t) i], i < (int) c.expected.size() ? c.expected[(size_t) i] : -1)
                << c.keyseq << " step " << i;
    }
}

TEST (PresetModel, WriterPutsEveryPartInItsPlace)
{
    const auto document = presetToJson (PresetState());
    auto* object = document.getDynamicObject();
    ASSERT_NE (object, nullptr);

    // JUCE keeps properties in the order they were added, so comparing names by index checks the
    // order of the keys as well as their presence.
    const juce::StringArray keys{ "name", "category", "panel", "settings", "cables", "keyseq" };
    ASSERT_EQ (object->getProperties().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (object->getProperties().getName (i).toString(), keys[i]);

    auto& panel = document["panel"].getDynamicObject()->getProperties();
    ASSERT_EQ (panel.size(), kNumPanelParams);
    for (int i = 0; i < kNumPanelParams; ++i)
        EXPECT_EQ (panel.getName (i).toString(), kPanelParams[i].id);

    // Comparing the text tells an empty object or array from a key that holds nothing.
    EXPECT_EQ (juce::JSON::toString (document["settings"], true), "{}");
    EXPECT_EQ (juce::JSON::toString (document["cables"], true), "[]");
    EXPECT_EQ (juce::JSON::toString (document["keyseq"], true), "[]");
}

TEST (PresetModel, TextRoundTripRestoresTheState)
{
    PresetState state;
    state.name = juce::String::fromUTF8 ("Ünïcode \"quoted\" / name ☾");
    state.category = "User";
    // Continuous rows get scattered values, for example row 3 gives 111 % 101 = 10 and so
    // 0.101234; the small extra term adds digits that coarse rounding in the text would lose.
    // Stepped rows get a whole index below their step count.
    for (int i = 0; i < kNumPanelParams; ++i)
        state.panel[i] = kPanelParams[i].steps < 1 ? (float) ((i * 37) % 101) / 100.0f + 0.001234f
                                                   : (float) (i % kPanelParams[i].steps);
    state.settings.set ("kb_bpm", 93.25);
    state.settings.set ("ambient", 0.123456789);
    state.cables = { { Jack::lfoa_out, Jack::d1_cvin, "red" },
                     { Jack::seq_gateout, Jack::ega_gate, "yellow" },
                     { Jack::joy_yout, Jack::flt_cvl, "my colour" } };
    state.keyseqLength = 5;
    // The -1 in the second slot is a rest inside the five steps, and 1024 is the largest step the
    // reader lets through. The slots after the fifth hold -1 because the reader fills them so,
    // which lets the whole arrays be compared at the end.
    state.keyseq = { 0, -1, 12, -7, 1024, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };

    for (bool oneLine : { false, true })
    {
        // The 15 is the number of decimal places written, enough for the panel floats to come back
        // exactly equal.
        const auto text = juce::JSON::toString (presetToJson (state), oneLine, 15);
        EXPECT_EQ (text.containsChar ('\n'), !oneLine);
        const auto back = parsePreset (juce::JSON::parse (text));

        EXPECT_EQ (back.name, state.name);
        EXPECT_EQ (back.category, state.category);
        for (int i = 0; i < kNumPanelParams; ++i)
            EXPECT_EQ (back.panel[i], state.panel[i]) << kPanelParams[i].id;
        EXPECT_EQ (back.settings.size(), 2);
        EXPECT_EQ ((double) back.settings["kb_bpm"], 93.25);
        EXPECT_DOUBLE_EQ ((double) back.settings["ambient"], 0.123456789);
        ASSERT_EQ (back.cables.size(), state.cables.size());
        for (size_t i = 0; i < state.cables.size(); ++i)
        {
            EXPECT_EQ (back.cables[i].src, state.cables[i].src);
            EXPECT_EQ (back.cables[i].dst, state.cables[i].dst);
            EXPECT_EQ (back.cables[i].colour, state.cables[i].colour);
        }
        EXPECT_EQ (back.keyseqLength, state.keyseqLength);
        EXPECT_EQ (back.keyseq, state.keyseq);
    }
}

TEST (SafeParsing, OnlyRealNestingCounts)
{
    // Brackets and tags inside strings, attribute values, comments and CDATA nest nothing.
    const auto many = [] (const char* piece) { return juce::String::repeatedString (piece, 100); };
    // The last string begins with an escaped quote. A scan that took it for the end of the string
    // would count the hundred brackets behind it as nesting.
    const juce::String jsonCases[] = {
        R"({"a": [1, {"b": []}]})",
        "{\"a\": \"" + many ("[") + "\", \"b\": '" + many ("{") + "', \"c\": \"\\\"" + many ("[") + "\"}",
    };
    for (const auto& text : jsonCases)
        EXPECT_TRUE (vantor::parseJsonSafely (text).isObject()) << text;

    // In the first case a quoted slash and bracket look like the end of a tag; taking them for one
    // would close d early and leave its real end tag without a partner.
    const juce::String xmlCases[] = {
        "<a><b/><c><d x=\"/>\" y='>'></d></c></a>",
        "<?xml version=\"1.0\"?><!-- " + many ("<a>") + " --><r><![CDATA[" + many ("<a>") + "]]></r>",
        "<r x='" + many ("<a>") + "'/>",
    };
    for (const auto& text : xmlCases)
        EXPECT_NE (vantor::parseXmlSafely (text), nullptr) << text;
}

TEST (SafeParsing, RefusesHostileDocumentsAndReadsOrdinaryOnes)
{
    // Collects in a std::string, which knows its length, so adding hundreds of thousands of pieces
    // stays quick.
    const auto repeat = [] (const char* piece, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += piece;
        return juce::String (s);
    };

    // Deep enough to exhaust a host thread's stack in the plain readers.
    EXPECT_TRUE (vantor::parseJsonSafely (repeat ("[", 200000) + repeat ("]", 200000)).isVoid());
    EXPECT_TRUE (vantor::parseJsonSafely (repeat ("{\"a\":", 100000) + "1" + repeat ("}", 100000)).isVoid());
    EXPECT_EQ (vantor::parseXmlSafely (repeat ("<a>", 100000) + repeat ("</a>", 100000)), nullptr);
    // The reverse of the quoted bracket above: a scan fooled by the attribute would think each
    // element closes itself and miss a depth of 1000.
    EXPECT_EQ (vantor::parseXmlSafely (repeat ("<a x='/>'>", 1000) + repeat ("</a>", 1000)), nullptr);

    // Too large, however flat.
    EXPECT_TRUE (
        vantor::parseJsonSafely ("[" + repeat ("1,", vantor::kMaxDocumentBytes / 2) + "1]").isVoid());
    // The attribute value alone fills the byte limit, so the markup around it takes the document
    // over.
    EXPECT_EQ (vantor::parseXmlSafely ("<a x=\"" + repeat ("x", vantor::kMaxDocumentBytes) + "\"/>"),
               nullptr);

    // Entities that expand into more entities come only with a document type declaration.
    EXPECT_EQ (
        vantor::parseXmlSafely (R"(<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "&e;&e;">]><a>&e;</a>)"),
        nullptr);

    // What the instrument writes, and a little more, still reads.
    const auto nested = repeat ("[", vantor::kMaxNestingDepth) + repeat ("]", vantor::kMaxNestingDepth);
    // The limit itself is still allowed; one more bracket around the same text is refused.
    EXPECT_TRUE (vantor::parseJsonSafely (nested).isArray());
    EXPECT_TRUE (vantor::parseJsonSafely ("[" + nested + "]").isVoid());
    EXPECT_TRUE (vantor::parseJsonSafely (R"({"name": "x", "cables": [{"src": "a"}]})").isObject());
    // The predefined entities need no document type declaration, so they must still be decoded
    // although such declarations are refused.
    const auto xml = vantor::parseXmlSafely (
        R"(<?xml version="1.0" encoding="UTF-8"?><Vantor a="&lt;&amp;"><PARAM id="x" value="1"/></Vantor>)");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), "<&");
    EXPECT_EQ (xml->getNumChildElements(), 1);
}
