#include "Jacks.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using vantor::test::plainOf;

namespace
{
juce::MemoryBlock saveState (VantorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String stateXml (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// A state block around the given XML text, as JUCE wraps it.
juce::MemoryBlock wrap (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

void restore (VantorProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Every parameter away from its default, cables, a sequence, a controller map and a name.
void makeDistinctive (VantorProcessor& p)
{
    p.loadPreset (17);
    for (int i = 0; i < p.paramIds.size(); ++i)
    {
        auto* parameter = p.parameters.getParameter (p.paramIds[i]);
        parameter->setValueNotifyingHost (std::fmod (0.37f + 0.113f * (float) i, 1.0f));
    }
    p.setCables (
        { { Jack::lfoa_out, Jack::d1_cvin, "green" }, { Jack::seq_gateout, Jack::d4_gate, "black" } });
    for (int i = 0; i < 16; ++i)
        p.editorInput.keySeq[(size_t) i] = i < 5 ? i * 2 - 3 : -1;
    p.editorInput.keySeqPending.store (5);
    p.midiLearn.ccMap[1].store (p.paramIds.indexOf ("joy_y"));
    p.midiLearn.ccMap[74].store (p.paramIds.indexOf ("flt_freq_l"));
    p.midiLearn.ccMap[127].store (p.paramIds.indexOf ("panel"));
    p.setPresetName ("My \"state\" <&>");
}
} // namespace

TEST (PluginState, RoundTripRestoresEverything)
{
    VantorProcessor source;
    makeDistinctive (source);
    const auto block = saveState (source);

    // The block: magic, length, one line of XML, a final zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4),
               block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
    const auto xml = stateXml (block);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (xml.containsAnyOf ("\r\n"));
    EXPECT_TRUE (xml.contains ("midiMap=\"1=joy_y,74=flt_freq_l,127=panel\""));
    EXPECT_TRUE (xml.contains ("keyseq=\"[-3, -1, 1, 3, 5]\""));

    VantorProcessor target;
    target.loadPreset (3);
    restore (target, block);

    for (const auto& id : source.paramIds)
        EXPECT_EQ (plainOf (target, id.toRawUTF8()), plainOf (source, id.toRawUTF8())) << id;
    EXPECT_EQ (target.getPresetName(), "My \"state\" <&>");
    EXPECT_EQ (target.getCurrentProgram(), 17) << "the program comes back with the state";
    for (int cc = 0; cc < 128; ++cc)
        EXPECT_EQ (target.midiLearn.ccMap[cc].load(), source.midiLearn.ccMap[cc].load()) << cc;
    ASSERT_EQ (target.patchBay.cables.size(), 2u);
    EXPECT_EQ (target.patchBay.cables[1].colour, "black");
    for (int j = 0; j < kNumJacks; ++j)
        EXPECT_EQ (target.patchBay.jackSources[j].load(), source.patchBay.jackSources[j].load())
            << kJacks[j].id;
    EXPECT_EQ (target.editorInput.keySeqPending.load(), 5);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (target.editorInput.keySeq[(size_t) i].load(), source.editorInput.keySeq[(size_t) i].load())
            << i;

    // The tree never keeps the extra properties; they come back with the next save.
    for (const char* property : { "presetName", "cables", "keyseq", "midiMap", "program" })
        EXPECT_FALSE (target.parameters.state.hasProperty (property)) << property;
    EXPECT_EQ (stateXml (saveState (target)), xml);
}

// A user picks a program, shapes it and saves the project; on reopening, the host restores the state
// and then sends the project's program again, as hosts do.
TEST (PluginState, AProgramShapedByTheUserComesBackShaped)
{
    VantorProcessor source;
    source.loadPreset (20); // Flute Lead
    source.setParameterById ("output", -6.0f);
    source.setParameterById ("kb_vib", 0.7f);
    source.setParameterById ("drift", 0.9f);
    const auto block = saveState (source);
    EXPECT_TRUE (stateXml (block).contains ("program=\"20\""));

    const auto expectSource = [&] (VantorProcessor& p)
    {
        for (const auto& id : source.paramIds)
            EXPECT_EQ (plainOf (p, id.toRawUTF8()), plainOf (source, id.toRawUTF8())) << id;
    };

    VantorProcessor target;
    target.loadPreset (1);
    restore (target, block);
    EXPECT_EQ (target.getCurrentProgram(), 20);
    EXPECT_EQ (target.getPresetName(), "Flute Lead");
    expectSource (target);

    target.setCurrentProgram (20);
    expectSource (target);
    EXPECT_FLOAT_EQ (plainOf (target, "kb_vib"), 0.7f);

    // Another program loads, and so does the first one once it is chosen again.
    target.setCurrentProgram (1);
    EXPECT_EQ (target.getPresetName(), "Cathedral of A");
    target.setCurrentProgram (20);
    EXPECT_FLOAT_EQ (plainOf (target, "kb_vib"), 0.35f);
    EXPECT_FLOAT_EQ (plainOf (target, "drift"), 0.3f);
    EXPECT_FLOAT_EQ (plainOf (target, "output"), -6.0f) << "a global setting stays";
}

TEST (PluginState, OnlyAProgramInTheListBecomesCurrent)
{
    VantorProcessor source;
    source.loadPreset (3);
    const auto xml = stateXml (saveState (source));
    ASSERT_TRUE (xml.contains (" program=\"3\""));

    struct Case
    {
        const char* attribute;
        int program;
    };
    // States written before the program was kept have none; the current program then stays.
    const Case cases[] = { { nullptr, 5 }, { "7", 7 },   { "0", 0 },          { "28", 28 }, { "29", 5 },
                           { "-1", 5 },    { "", 5 },    { "abc", 5 },        { "7x", 5 },  { " 7", 5 },
                           { "1e1", 5 },   { "7.5", 5 }, { "99999999999", 5 } };
    for (const auto& c : cases)
    {
        const auto text =
            c.attribute == nullptr
                ? xml.replace (" program=\"3\"", "")
                : xml.replace (" program=\"3\"", " program=\"" + juce::String (c.attribute) + "\"");
        VantorProcessor p;
        p.loadPreset (5);
        p.setParameterById ("kb_bpm", 77.0f);
        restore (p, wrap (text));
        EXPECT_EQ (p.getCurrentProgram(), c.program) << (c.attribute == nullptr ? "none" : c.attribute);
        EXPECT_FALSE (p.parameters.state.hasProperty ("program"));

        // Sending the current program again loads it unless the state named it.
        p.setParameterById ("master", 0.123f);
        p.setCurrentProgram (c.program);
        const bool named = c.attribute != nullptr && c.program != 5;
        EXPECT_EQ (plainOf (p, "master") == 0.123f, named) << (c.attribute == nullptr ? "none" : c.attribute);
    }
}

TEST (PluginState, ABlockThatIsNotAStateChangesNothing)
{
    VantorProcessor p;
    makeDistinctive (p);
    const auto before = saveState (p);

    const auto valid = stateXml (before);
    auto badMagic = before;
    static_cast<char*> (badMagic.getData())[3] = '?';
    auto zeroLength = before;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    auto negativeLength = before;
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);

    const juce::MemoryBlock blocks[] = {
        juce::MemoryBlock(),
        juce::MemoryBlock ("VC2!\x01\x00\x00", 8),
        juce::MemoryBlock ("VC2!\x01\x00\x00\x00", 8),
        badMagic,
        zeroLength,
        negativeLength,
        wrap ("not xml at all"),
        wrap ("<unclosed>"),
        wrap (juce::String::repeatedString ("<a>", 50000) + juce::String::repeatedString ("</a>", 50000)),
        wrap ("<!DOCTYPE v [<!ENTITY e \"&e;&e;\">]><Vantor presetName=\"&e;\"/>"),
        wrap ("<Vantor pad=\"" + juce::String::repeatedString ("x", 2 << 20) + "\"/>"),
        // JUCE's own reader loops forever on these.
        wrap ("<a><b/<?\?>>"),
        wrap ("<Vantor><?x?>text</Vantor>"),
        // Not UTF-8: a lead byte and then the end of the text.
        juce::MemoryBlock ("VC2!\x01\x00\x00\x00\xf3", 9),
        juce::MemoryBlock ("VC2!\x0a\x00\x00\x00<Vantor a=\"\xf3", 19),
    };
    for (const auto& block : blocks)
    {
        restore (p, block);
        EXPECT_EQ (saveState (p), before) << block.getSize() << " bytes";
    }
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (p), before);
}

TEST (PluginState, DamagedPartsFallBackToTheirDefaults)
{
    const juce::String xml = R"(<?xml version="1.0" encoding="UTF-8"?>
        <Other midiMap="1=joy_y, 2=fx_x,1=fx_x,200=master,-1=master,7=no_such_id,8,=width,  +9=width,10=Width"
               cables="[{&quot;src&quot;: &quot;d1_cvin&quot;, &quot;dst&quot;: &quot;lfoa_out&quot;},
                        {&quot;src&quot;: &quot;lfob_out&quot;, &quot;dst&quot;: &quot;fx_cvz&quot;}]"
               keyseq="[1, 2, oops">
          <PARAM id="master" value="0.25"/>
          <PARAM id="width" value="nan"/>
          <PARAM id="joy_x" value="inf"/>
          <PARAM id="vcoa_wave" value="4"/>
          <PARAM id="kb_root" value="1e999"/>
          <PARAM id="no_such_id" value="0.5"/>
          <PARAM id="d1_volt"/>
          <PARAM id="d2_volt" value="abc"/>
          <PARAM id="d4_volt" value=""/>
          <PARAM id="joy_y" value=" 0.75 "/>
        </Other>)";

    VantorProcessor p;
    makeDistinctive (p);
    p.setStateInformation (wrap (xml).getData(), (int) wrap (xml).getSize());

    EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.25f);
    EXPECT_EQ (plainOf (p, "vcoa_wave"), 4.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "joy_y"), 0.75f);
    // Values that are not finite or not numbers, and parameters without a PARAM child or without a
    // value, take their defaults; and they keep them through the next save and restore.
    const auto expectDefaults = [] (VantorProcessor& restored)
    {
        for (const char* id : { "width", "joy_x", "kb_root", "kb_bpm", "quality", "d1_tune1", "d1_volt",
                                "d2_volt", "d4_volt" })
        {
            const auto* parameter = restored.parameters.getParameter (id);
            EXPECT_EQ (plainOf (restored, id), parameter->convertFrom0to1 (parameter->getDefaultValue()))
                << id;
        }
    };
    expectDefaults (p);
    const auto resaved = saveState (p);
    const auto tree = juce::ValueTree::fromXml (stateXml (resaved));
    ASSERT_GE (tree.getNumChildren(), p.paramIds.size());
    for (const auto& child : tree)
        EXPECT_TRUE (child.hasProperty ("value")) << child["id"].toString();
    VantorProcessor next;
    restore (next, resaved);
    expectDefaults (next);

    EXPECT_EQ (p.getPresetName(), "Init");
    ASSERT_EQ (p.patchBay.cables.size(), 1u);
    EXPECT_EQ (p.patchBay.cables[0].src, Jack::lfob_out);
    EXPECT_EQ (p.editorInput.keySeqPending.load(), 0) << "a sequence that does not parse is empty";

    const int fxX = p.paramIds.indexOf ("fx_x");
    const int width = p.paramIds.indexOf ("width");
    for (int cc = 0; cc < 128; ++cc)
    {
        // "=width" has no digits, which reads as controller 0.
        const int expected = cc == 1 || cc == 2 ? fxX : (cc == 0 || cc == 9 ? width : -1);
        EXPECT_EQ (p.midiLearn.ccMap[cc].load(), expected) << cc;
    }
}

TEST (PluginState, RepeatedAttributesRestoreTheSameEveryTime)
{
    const juce::String xml = R"(<Vantor presetName="First" presetName="Second" extra="1" extra="2">
          <PARAM id="d1_tune3" value="0.2" value="0.9"/>
          <PARAM id="master" id="width" value="0.25"/>
        </Vantor>)";

    VantorProcessor p;
    restore (p, wrap (xml));
    EXPECT_EQ (plainOf (p, "d1_tune3"), vantor::test::storedValue (p, "d1_tune3", 0.2f));
    EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.25f);
    EXPECT_EQ (p.getPresetName(), "First");

    // Saved, every element names each attribute once, and restoring that changes nothing.
    const auto saved = saveState (p);
    const auto document = juce::parseXML (stateXml (saved));
    ASSERT_NE (document, nullptr);
    const auto expectUnique = [] (const juce::XmlElement& e)
    {
        std::set<juce::String> names;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            names.insert (e.getAttributeName (i));
        EXPECT_EQ ((int) names.size(), e.getNumAttributes()) << e.toString();
    };
    expectUnique (*document);
    for (const auto* child : document->getChildIterator())
        expectUnique (*child);
    EXPECT_EQ (document->getStringAttribute ("extra"), "1");

    VantorProcessor next;
    restore (next, saved);
    EXPECT_EQ (plainOf (next, "d1_tune3"), plainOf (p, "d1_tune3"));
    EXPECT_EQ (saveState (next), saved);
}

TEST (PluginState, AbsentPropertiesMeanNoNameNoCablesNoSequenceAndNoMap)
{
    VantorProcessor p;
    makeDistinctive (p);
    const juce::String xml = "<Vantor><PARAM id=\"master\" value=\"0.5\"/></Vantor>";
    p.setStateInformation (wrap (xml).getData(), (int) wrap (xml).getSize());

    EXPECT_EQ (p.getPresetName(), "Init");
    EXPECT_TRUE (p.patchBay.cables.empty());
    for (const auto& source : p.patchBay.jackSources)
        EXPECT_EQ (source.load(), 255);
    EXPECT_EQ (p.editorInput.keySeqPending.load(), 0);
    for (const auto& slot : p.midiLearn.ccMap)
        EXPECT_EQ (slot.load(), -1);
    EXPECT_TRUE (stateXml (saveState (p)).contains ("midiMap=\"\""));
}

namespace
{
// The name as JUCE's writer meant it: its reader keeps the two UTF-16 halves of a character past
// U+FFFF apart, and keeps a half that has no partner.
juce::String joinHalves (const juce::String& text)
{
    juce::String joined;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = (uint32_t) p.getAndAdvance();
        if (c >= 0xd800 && c <= 0xdbff && (uint32_t) *p >= 0xdc00 && (uint32_t) *p <= 0xdfff)
            c = 0x10000 + ((c - 0xd800) << 10) + ((uint32_t) p.getAndAdvance() - 0xdc00);
        else if (c >= 0xd800 && c <= 0xdfff)
            c = 0xfffd;
        joined += juce::String::charToString ((juce::juce_wchar) c);
    }
    return joined;
}
} // namespace

// Host states that the last release wrote, each beside what that release read back from it (into a
// new instance): after every factory preset, after random and extreme values, and with names in
// many scripts, characters past U+FFFF, markup characters and long names, cables, learned
// controllers and a key sequence. Each must read the same now.
TEST (PluginState, StatesTheLastReleaseWroteReadAsItReadThem)
{
    const juce::File folder (VANTOR_STATE_FIXTURE_DIR);
    auto states = folder.findChildFiles (juce::File::findFiles, false, "*.state");
    states.sort();
    ASSERT_FALSE (states.isEmpty()) << folder.getFullPathName();

    for (const auto& file : states)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto expected = juce::JSON::parse (file.withFileExtension ("json"));
        ASSERT_TRUE (expected.isObject());
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block));

        VantorProcessor p;
        restore (p, block);

        // The name bound cuts a loaded name today where the last release kept it whole.
        EXPECT_EQ (p.getPresetName(), boundedPresetName (joinHalves (expected["name"].toString())));
        EXPECT_EQ (p.getCurrentProgram(), (int) expected["program"]);

        const auto& values = expected["values"].getDynamicObject()->getProperties();
        EXPECT_EQ (values.size(), p.paramIds.size());
        for (const auto& value : values)
        {
            const auto id = value.name.toString();
            ASSERT_TRUE (p.paramIds.contains (id)) << id;
            EXPECT_EQ (plainOf (p, id.toRawUTF8()), (float) (double) value.value) << id;
        }

        const auto* cables = expected["cables"].getArray();
        ASSERT_EQ ((int) p.patchBay.cables.size(), cables->size());
        for (int i = 0; i < cables->size(); ++i)
        {
            const auto& cable = p.patchBay.cables[(size_t) i];
            const auto& want = cables->getReference (i);
            EXPECT_EQ (juce::String (kJacks[cable.src].id), want[0].toString()) << i;
            EXPECT_EQ (juce::String (kJacks[cable.dst].id), want[1].toString()) << i;
            EXPECT_EQ (cable.colour, want[2].toString()) << i;
        }

        const auto midiMap = expected["midiMap"];
        for (int cc = 0; cc < 128; ++cc)
        {
            const auto id = midiMap[juce::Identifier (juce::String (cc))];
            EXPECT_EQ (p.midiLearn.ccMap[cc].load(), id.isVoid() ? -1 : p.paramIds.indexOf (id.toString()))
                << cc;
        }

        EXPECT_EQ (p.editorInput.keySeqPending.load(), (int) expected["keyseqLength"]);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (p.editorInput.keySeq[(size_t) i].load(), (int) expected["keyseq"][i]) << i;
    }
}

// A value's text reads to the number JUCE's reader gives it, and an exponent of any length reads
// without overflow: past a float's range the parameter takes its default, as an infinite value
// does, and far below it the value is zero.
TEST (PluginState, ValueTextReadsAsJuceReadsIt)
{
    const auto restoreValue = [] (VantorProcessor& p, const juce::String& text)
    {
        const auto xml = "<Vantor keyseq=\"[&quot;" + text + "&quot;]\"><PARAM id=\"kb_bpm\" value=\"" +
                         text + "\"/></Vantor>";
        restore (p, wrap (xml));
    };
    const auto defaultBpm = [] (VantorProcessor& p)
    {
        const auto* parameter = p.parameters.getParameter ("kb_bpm");
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };

    // Numbers JUCE's reader reads well: the last release's value is JUCE's.
    const juce::String ordinary[] = {
        "97.25",
        " 150 ",
        "1.5e2",
        "+.5e+2",
        "-0",
        "00012.5000",
        "1e",
        "99.999999999999999999999",
        "1234567890123456789012345e-22",
        "299.99999999999999999999999999",
        "30000000000000000000e-17",
        "1" + juce::String::repeatedString ("0", 400),
        "2.5e-310",
        "1-2",
        "7abc",
        "nan",
        "inf",
        "",
    };
    for (const auto& text : ordinary)
    {
        SCOPED_TRACE (text.toStdString());
        VantorProcessor p;
        p.setParameterById ("kb_bpm", 77.0f);
        restoreValue (p, text);

        const auto trimmed = text.trim();
        const double juces = trimmed.getDoubleValue();
        const bool usable = trimmed.containsAnyOf ("0123456789") &&
                            trimmed.containsOnly ("0123456789+-.eE") && std::isfinite ((float) juces);
        EXPECT_EQ (plainOf (p, "kb_bpm"),
                   usable ? vantor::test::storedValue (p, "kb_bpm", (float) juces) : defaultBpm (p));
        const double step = (double) juce::String (text).getDoubleValue();
        EXPECT_EQ (p.editorInput.keySeq[0].load(),
                   std::isfinite (step) ? (int) juce::jlimit (-1024.0, 1024.0, std::trunc (step)) : -1);
    }

    // Exponents JUCE's reader overflows an int on.
    struct Case
    {
        const char* text;
        bool usable;
        float bpm;
        int step;
    };
    const Case huge[] = {
        { "1e9999999999", false, 0.0f, -1 },
        { "-1e9999999999", false, 0.0f, -1 },
        { "3e99999999999999999999999999999", false, 0.0f, -1 },
        { "1e2147483648", false, 0.0f, -1 },
        { "5e-9999999999", true, 10.0f, 0 },
        { "-5e-4294967296", true, 10.0f, 0 },
        { "123456789012345678901234567890e-9999999999", true, 10.0f, 0 },
        // JUCE's reader counts the zeros opening a fraction as digits and drops the 1, reading 0.
        { "0.000000000000000000000000000000000000001e40", true, 10.0f, 10 },
    };
    for (const auto& c : huge)
    {
        SCOPED_TRACE (c.text);
        VantorProcessor p;
        p.setParameterById ("kb_bpm", 77.0f);
        restoreValue (p, c.text);
        EXPECT_EQ (plainOf (p, "kb_bpm"), c.usable ? c.bpm : defaultBpm (p));
        EXPECT_EQ (p.editorInput.keySeq[0].load(), c.step);
    }
}
