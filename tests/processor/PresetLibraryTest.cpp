/*
 * Tests the preset list from the factory JSON resources through user files on disk to the
 * parameters, cables and key sequence of a processor. A literal table states what the factory
 * presets must hold, and the first two tests check the resources and then their loading against
 * it. The middle tests apply, capture, scan and save presets, where a list index doubles as the
 * program number and user files follow the 29 factory entries. The last three run real audio and
 * host threads, because setCurrentProgram hands a request over when the audio thread calls it and
 * loads at once on another thread. Tests on UserPresetFolder write real files, and their expected
 * counts rely on that folder starting out empty.
 */
#include "AllocCounter.h"
#include "BinaryData.h"
#include "Jacks.h"
#include "LockCounter.h"
#include "PresetTestSupport.h"
#include "SafeParsing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <thread>

using vantor::test::plainOf;
using vantor::test::programLoadsDone;
using vantor::test::storedValue;
using vantor::test::UserPresetFolder;

namespace
{
// One expected factory preset. The values are written out by hand and not read from the resource,
// so a change to a JSON file fails here until the table is changed with it.
struct FactoryRow
{
    // The identifier that BinaryData::getNamedResource looks up, not a file name.
    const char* resource;
    const char* name;
    const char* category;
    // How many panel entries the JSON names, not how many the panel has. Init has 11: ten mix_vol
    // rows and master.
    int rows;
    const char* settings; // one line of JSON
    // Source and destination jack ids, compared position by position, so reordering the cables in
    // the JSON fails the test as well.
    std::vector<std::pair<const char*, const char*>> cables;
    // A JSON array as text. It is parsed and printed again before the comparison, so its spacing
    // is free.
    const char* keyseq;
    const char* demoKeys;
    const char* demoNotes;
};

// The table is built on the first call and shared afterwards, so the reference stays valid in each
// test that takes one.
const std::vector<FactoryRow>& factoryTable()
{
    // Row order is part of the expectation: the position in this table is the index in the preset
    // list and the program number. Sequenced Plates, for example, sits at position 24 and is
    // loaded elsewhere with loadPreset (24). Inserting a row in the middle shifts the literal
    // numbers used by the later tests.
    static const std::vector<FactoryRow> table{
        { "_00_init_json", "Init", "Init", 11, "{}", {}, "[]", "1", "" },
        { "_01_cathedral_of_a_json", "Cathedral of A", "Drone", 63, "{}", {}, "[]", "1,2", "" },
        { "_02_low_choir_json", "Low Choir", "Drone", 65, "{}", {}, "[]", "1,4", "" },
        { "_03_swarm_json", "Swarm", "Drone", 65, "{}", {}, "[]", "1,2", "" },
        { "_04_fifth_machine_json", "Fifth Machine", "Drone", 82, "{}", {}, "[]", "1,2,4", "" },
        { "_05_microtonal_fog_json",
          "Microtonal Fog",
          "Drone",
          64,
          "{\"ambient\": 0.35}",
          { { "lfoa_out", "d1_cvin" }, { "lfob_out", "d5_cvin" } },
          "[]",
          "1,5",
          "" },
        { "_06_volt_storm_json", "Volt Storm", "Drone", 67, "{}", {}, "[]", "1,2", "" },
        { "_07_shimmer_garden_json",
          "Shimmer Garden",
          "Ambient",
          63,
          "{\"long_rel\": 1}",
          {},
          "[]",
          "1,2",
          "" },
        { "_08_breathing_orbs_json",
          "Breathing Orbs",
          "Ambient",
          63,
          "{}",
          { { "lfoa_out", "d1_cvin" }, { "lfoa_out", "d2_cvin" } },
          "[]",
          "1,2",
          "" },
        { "_09_tape_memory_json", "Tape Memory", "Ambient", 64, "{\"vintage\": 0.4}", {}, "[]", "4,5", "" },
        { "_10_ocean_of_noise_json",
          "Ocean of Noise",
          "Ambient",
          40,
          "{}",
          { { "lfoa_out", "flt_cvl" }, { "lfob_out", "flt_cvr" } },
          "[]",
          "3,6",
          "" },
        { "_11_reverse_hymn_json", "Reverse Hymn", "Ambient", 61, "{}", {}, "[]", "1,2", "" },
        { "_12_siren_tower_json", "Siren Tower", "Sci-Fi", 32, "{}", {}, "[]", "3,6", "" },
        { "_13_birds_at_dusk_json", "Birds at Dusk", "Sci-Fi", 35, "{}", {}, "[]", "3,6", "" },
        { "_14_space_monster_json", "Space Monster", "Sci-Fi", 32, "{}", {}, "[]", "3", "" },
        { "_15_volleys_json", "Volleys", "Sci-Fi", 33, "{}", {}, "[]", "3,6", "" },
        { "_16_random_robot_json",
          "Random Robot",
          "Sci-Fi",
          31,
          "{}",
          { { "d3_shout", "vcoa_voct" }, { "seq_clkout", "d3_shclk" } },
          "[]",
          "",
          "" },
        { "_17_berlin_five_json",
          "Berlin Five",
          "Sequence",
          64,
          "{}",
          { { "seq_cvout", "vcoa_voct" },
            { "seq_gateout", "ega_gate" },
            { "seq_cvout", "vcob_voct" },
            { "seq_gateout", "egb_gate" },
            { "ega_out", "flt_cvl" } },
          "[]",
          "1",
          "" },
        { "_18_pulser_ritual_json",
          "Pulser Ritual",
          "Sequence",
          39,
          "{}",
          { { "seq_cvout", "vcoa_voct" },
            { "seq_gateout", "ega_gate" },
            { "seq_gateout", "d3_gate" },
            { "seq_clkout", "d6_gate" } },
          "[]",
          "",
          "" },
        { "_19_techno_monster_json",
          "Techno Monster",
          "Sequence",
          48,
          "{}",
          { { "seq_cvout", "vcoa_voct" },
            { "seq_gateout", "ega_gate" },
            { "ega_out", "flt_cvl" },
            { "ega_out", "flt_cvr" },
            { "seq_clkout", "d3_gate" } },
          "[]",
          "",
          "" },
        { "_20_flute_lead_json",
          "Flute Lead",
          "Keys",
          27,
          "{\"kb_scale\": 11, \"kb_porta\": 0.25, \"kb_vib\": 0.35}",
          {},
          "[]",
          "",
          "0:0.6,3:0.6,5:0.6,7:1.2,10:0.6,7:1.6" },
        { "_21_arp_constellation_json",
          "Arp Constellation",
          "Keys",
          45,
          "{\"kb_mode\": 1, \"kb_scale\": 6, \"kb_root\": 9, \"kb_dir\": 2, \"kb_hold\": 1, \"kb_bpm\": 104}",
          {},
          "[]",
          "1",
          "0+3+7+10:8" },
        { "_22_binaural_vcos_json", "Binaural VCOs", "Keys", 36, "{}", {}, "[]", "", "0+7:3,-2+5:3,-4+3:3" },
        { "_23_pressure_pad_json",
          "Pressure Pad",
          "Keys",
          36,
          "{\"kb_press\": 1, \"kb_rise\": 0.6, \"kb_fall\": 0.6, \"kb_scale\": 1}",
          { { "kb_press", "flt_cvl" }, { "kb_press", "flt_cvr" } },
          "[]",
          "",
          "0+4+7:3,5+9+12:3" },
        { "_24_sequenced_plates_json",
          "Sequenced Plates",
          "Keys",
          31,
          "{\"kb_mode\": 2, \"kb_scale\": 11, \"kb_bpm\": 118}",
          {},
          "[0, 3, 7, 10, 12, 10, 7, 3, 0, 5, 7, 12, 15, 12, 7, 5]",
          "",
          "0:4,5:4" },
        { "_25_piezo_percussion_json",
          "Piezo Percussion",
          "Experimental",
          27,
          "{}",
          { { "ef_gate", "d3_gate" }, { "ef_env", "flt_cvl" } },
          "[]",
          "",
          "" },
        { "_26_joystick_space_json",
          "Joystick Space",
          "Experimental",
          65,
          "{}",
          { { "joy_xout", "fx_cvx" }, { "joy_yout", "flt_cvl" }, { "joy_yout", "flt_cvr" } },
          "[]",
          "1,2",
          "" },
        { "_27_ring_bells_json",
          "Ring Bells",
          "Experimental",
          41,
          "{}",
          { { "seq_gateout", "d4_gate" } },
          "[]",
          "",
          "" },
        { "_28_crushed_choir_json", "Crushed Choir", "Experimental", 61, "{}", {}, "[]", "1,5", "" },
    };
    return table;
}

// Gives an empty string when the name is unknown, so a mistyped resource shows up as failed text
// checks and not as a read through a null pointer. The size is passed on because the resource
// length, not a terminator, bounds the text.
juce::String resourceText (const char* resource)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resource, size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

// Panel rows that each factory preset except Init must state itself, even where the value equals
// the default.
const char* const kEffectorRows[] = { "fx_cart_l", "fx_prog_l", "fx_cart_r", "fx_prog_r",
                                      "fx_x",      "fx_y",      "fx_z",      "fx_blend" };
} // namespace

// Checks the files as written, without loading one into the processor. The raw text is examined
// for its layout and the parsed JSON for its content.
TEST (FactoryPresets, ComeFirstInTheirOrderWithTheirFormAndContent)
{
    VantorProcessor p;
    const auto list = p.presets();
    const auto& table = factoryTable();
    // At least as many, not exactly as many, since user presets may follow. It is an assertion
    // because the loop below indexes the list by table position.
    ASSERT_GE (list->size(), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        const auto& entry = (*list)[i];
        SCOPED_TRACE (row.name);

        EXPECT_TRUE (entry.isFactory);
        EXPECT_TRUE (entry.file.isEmpty());
        EXPECT_EQ (entry.name, row.name);
        EXPECT_EQ (entry.category, row.category);

        // The file form: LF line ends, one space per level, keys in their order.
        const auto text = resourceText (row.resource);
        // Factory resources use bare LF, unlike saved user presets, which are checked further down
        // for CR LF.
        EXPECT_FALSE (text.containsChar ('\r'));
        EXPECT_TRUE (text.startsWith ("{\n \"name\": "));
        EXPECT_TRUE (text.contains ("\n  \"")) << "panel rows are indented by two spaces";
        auto* object = entry.json.getDynamicObject();
        ASSERT_NE (object, nullptr);
        const juce::StringArray keys{ "name",   "category", "panel",    "settings",
                                      "cables", "keyseq",   "demoKeys", "demoNotes" };
        // The count has to match before the names are read by position. Together the two checks
        // rule out extra, missing and reordered keys.
        ASSERT_EQ (object->getProperties().size(), keys.size());
        for (int k = 0; k < keys.size(); ++k)
            EXPECT_EQ (object->getProperties().getName (k).toString(), keys[k]);

        auto& panel = entry.json["panel"].getDynamicObject()->getProperties();
        EXPECT_EQ (panel.size(), row.rows);
        // A negative result from findPanelParam means the id is unknown. Without this check a
        // misspelt row would still count towards the total above.
        for (const auto& property : panel)
            EXPECT_GE (findPanelParam (property.name.toString().toStdString()), 0)
                << property.name.toString();
        for (int c = 1; c <= 10; ++c)
            EXPECT_TRUE (panel.contains ("mix_vol" + juce::String (c))) << c;
        // Both sides are booleans, so this demands the row in each preset but one and also demands
        // its absence in Random Robot. The effector rows below are tested the same way with Init
        // as the exception.
        EXPECT_EQ (panel.contains ("master"), juce::String (row.name) != "Random Robot");
        for (const char* id : kEffectorRows)
            EXPECT_EQ (panel.contains (id), juce::String (row.name) != "Init") << id;

        // Parsing and reprinting both sides removes differences in spacing, but the order of the
        // keys still counts.
        EXPECT_EQ (juce::JSON::toString (entry.json["settings"], true),
                   juce::JSON::toString (juce::JSON::parse (row.settings), true));
        EXPECT_EQ (juce::JSON::toString (entry.json["keyseq"], true),
                   juce::JSON::toString (juce::JSON::parse (row.keyseq), true));
        EXPECT_EQ (entry.json["demoKeys"].toString(), row.demoKeys);
        EXPECT_EQ (entry.json["demoNotes"].toString(), row.demoNotes);

        const auto* cables = entry.json["cables"].getArray();
        ASSERT_NE (cables, nullptr);
        ASSERT_EQ (cables->size(), (int) row.cables.size());
        for (size_t c = 0; c < row.cables.size(); ++c)
        {
            EXPECT_EQ ((*cables)[(int) c]["src"].toString(), row.cables[c].first);
            EXPECT_EQ ((*cables)[(int) c]["dst"].toString(), row.cables[c].second);
        }
    }

    // Init is what a new processor sounds like, so its levels are pinned by value: 0.6 on channels
    // 1 and 2, silence on 3 to 10.
    const auto init = juce::JSON::parse (resourceText ("_00_init_json"));
    auto& initPanel = init["panel"].getDynamicObject()->getProperties();
    for (int c = 1; c <= 10; ++c)
        EXPECT_EQ ((double) initPanel["mix_vol" + juce::String (c)], c <= 2 ? 0.6 : 0.0) << c;
    EXPECT_EQ ((double) initPanel["master"], 0.664);
}

// One processor goes through the whole factory list, and each round starts from a deliberately
// wrong patch. A value that loading forgets to reset therefore stays visibly wrong.
TEST (FactoryPresets, EachLoadsItsRowsAndPutsEverythingElseAtItsDefault)
{
    VantorProcessor p;
    const auto list = p.presets();

    for (size_t i = 0; i < factoryTable().size(); ++i)
    {
        // Start from a patch that differs everywhere, so that every default is really set.
        PresetState scrambled;
        // Rows with fewer than one step get 0.123, an unlikely default, and the others get the
        // whole number 1.
        for (int r = 0; r < kNumPanelParams; ++r)
            scrambled.panel[r] = kPanelParams[r].steps < 1 ? 0.123f : 1.0f;
        // Puts each setting 77 percent of the way up its range, so a range of 0 to 1 gives 0.77.
        // Global settings are included here although applying a preset leaves them alone, which is
        // why the check further down skips them.
        for (const auto& spec : settingSpecs())
            scrambled.settings.set (spec.id, spec.min + 0.77f * (spec.max - spec.min));
        // No factory preset in the table plugs fx_cvz, so this cable would be noticed if a load
        // merely added to the existing ones.
        scrambled.cables = { { Jack::lfob_out, Jack::fx_cvz, "red" } };
        // A leftover length of 3 could not pass for a factory one: the table has sequences of 0
        // and 16 steps.
        scrambled.keyseqLength = 3;
        p.applyPreset (scrambled);

        const auto& entry = (*list)[i];
        SCOPED_TRACE (entry.name);
        p.loadPreset ((int) i);
        EXPECT_EQ (p.getCurrentProgram(), (int) i);
        EXPECT_EQ (p.getPresetName(), entry.name);

        auto& panel = entry.json["panel"].getDynamicObject()->getProperties();
        for (int r = 0; r < kNumPanelParams; ++r)
        {
            const auto* id = kPanelParams[r].id;
            // A null pointer means the preset does not name this row, and then the table default
            // is expected. A row that is present with the value 0 still counts as named.
            const auto* named = panel.getVarPointer (id);
            const float expected = named != nullptr ? storedValue (p, id, (float) (double) *named)
                                                    : kPanelParams[r].defaultValue;
            EXPECT_NEAR (plainOf (p, id), expected, 1.0e-6f) << id;
        }

        auto& settings = entry.json["settings"].getDynamicObject()->getProperties();
        for (const auto& spec : settingSpecs())
        {
            // Global settings belong to the instrument and not to the sound, so the preset has no
            // say in them.
            if (spec.global)
                continue;
            const auto* named = settings.getVarPointer (spec.id);
            EXPECT_NEAR (plainOf (p, spec.id), named != nullptr ? (float) (double) *named : spec.defaultValue,
                         1.0e-4f)
                << spec.id;
        }

        // The expected cables come from parsing the same JSON again. The patch bay lock is held
        // until the end of the round because the cable list is read directly.
        const auto state = parsePreset (entry.json);
        const juce::SpinLock::ScopedLockType lock (p.patchBay.lock);
        ASSERT_EQ (p.patchBay.cables.size(), state.cables.size());
        for (int j = 0; j < kNumJacks; ++j)
        {
            // 255 stands for a jack with nothing plugged in. Should two cables end in the same
            // jack, the later one in the list is the expected source, since the loop keeps
            // overwriting.
            int expected = 255;
            for (const auto& cable : state.cables)
                if (cable.dst == j)
                    expected = cable.src;
            EXPECT_EQ (p.patchBay.jackSources[j].load(), expected) << kJacks[j].id;
        }
        // No block is processed in this test, so the length is still waiting to be picked up. An
        // empty sequence is queued as 0, which clears the old one, and Sequenced Plates queues 16.
        EXPECT_EQ (p.editorInput.keySeqPending.load(), state.keyseqLength);
    }
}

TEST (PresetLibrary, ConstructionLoadsInitAndOffersThePresetsAsPrograms)
{
    VantorProcessor p;
    EXPECT_EQ (p.getPresetName(), "Init");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.664f);
    EXPECT_FLOAT_EQ (plainOf (p, "mix_vol1"), 0.6f);
    EXPECT_EQ (plainOf (p, "mix_vol8"), 0.0f);
    // Init does not name width, so this shows that construction fills the gaps from the defaults,
    // while master above shows that it also applies the named rows.
    EXPECT_EQ (plainOf (p, "width"), kPanelParams[Param::width].defaultValue);

    EXPECT_EQ (p.getNumPrograms(), 29);
    EXPECT_EQ (p.getProgramName (0), "Init");
    EXPECT_EQ (p.getProgramName (28), "Crushed Choir");
    // A number outside the list answers with the first program's name. The list has indices 0 to
    // 28, so 29 is the first one past its end.
    EXPECT_EQ (p.getProgramName (29), "Init");
    EXPECT_EQ (p.getProgramName (-1), "Init");

    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (p.getPresetName(), "Swarm");
}

TEST (PresetLibrary, AnIndexOutsideTheListChangesNothing)
{
    VantorProcessor p;
    p.loadPreset (2);
    // An edit on top of the loaded preset. If a bad index fell back to reloading the current
    // program, the name and number would still look right but this 0.2 would be lost.
    p.setPanelParameter (Param::master, 0.2f);

    for (int index : { -1, 29, 1000, std::numeric_limits<int>::min() })
    {
        p.loadPreset (index);
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 2);
        EXPECT_EQ (p.getPresetName(), "Low Choir");
        EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.2f);
    }
}

// Separates what a preset may change from what it may not, and feeds it unusable values along the
// way.
TEST (PresetLibrary, ApplyingSetsTheSoundsSettingsAndNeverTheInstruments)
{
    VantorProcessor p;
    // Instrument settings are given values that differ from those in the preset below, so an
    // overwrite would be seen. kb_bpm belongs to the sound and must not survive.
    p.setParameterById ("quality", 2.0f);
    p.setParameterById ("output", -6.0f);
    p.setParameterById ("kb_bpm", 77.0f);

    PresetState state;
    state.settings.set ("quality", 0);
    state.settings.set ("output", 3);
    state.settings.set ("midi_drone", 0);
    state.settings.set ("ambient", 0.6);
    // Not a whole number on purpose: the parameter takes whole steps, so 4.6 must arrive as 5 and
    // not be cut down to 4.
    state.settings.set ("kb_root", 4.6);
    state.settings.set ("drift", std::numeric_limits<double>::quiet_NaN());
    // An id that no setting has must be passed over without disturbing the others.
    state.settings.set ("no_such_setting", 1);
    state.panel[Param::master] = std::numeric_limits<float>::infinity();
    p.applyPreset (state);

    EXPECT_EQ (plainOf (p, "quality"), 2.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "output"), -6.0f);
    // This was not set above, so 1 is the value a new processor starts with, and the preset's 0
    // has not reached it.
    EXPECT_EQ (plainOf (p, "midi_drone"), 1.0f);
    EXPECT_FLOAT_EQ (plainOf (p, "ambient"), 0.6f);
    EXPECT_EQ (plainOf (p, "kb_root"), 5.0f);
    EXPECT_EQ (plainOf (p, "kb_bpm"), 120.0f) << "absent settings go back to their defaults";
    EXPECT_FLOAT_EQ (plainOf (p, "drift"), 0.3f) << "a setting that is not a number takes its default";
    // The fallback is the panel default of 0.75, not the 0.664 that Init loads. Mixing up the two
    // is easy, since a new processor shows the latter.
    EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.75f) << "a panel value that is not finite takes its default";
}

TEST (PresetLibrary, TheDefaultPatchResetsEverythingButTheProgram)
{
    VantorProcessor p;
    p.loadPreset (17); // Berlin Five: cables, settings at defaults, many rows
    p.setParameterById ("kb_bpm", 60.0f);

    PresetState defaults;
    p.applyPreset (defaults);
    // applyPreset changes the sound and the name but not the program number, which loadPreset
    // sets. That leaves 17 next to the name Init of a default PresetState.
    EXPECT_EQ (p.getCurrentProgram(), 17);
    EXPECT_EQ (p.getPresetName(), "Init");
    for (int r = 0; r < kNumPanelParams; ++r)
        EXPECT_EQ (plainOf (p, kPanelParams[r].id), kPanelParams[r].defaultValue) << kPanelParams[r].id;
    EXPECT_EQ (plainOf (p, "kb_bpm"), 120.0f);
    for (const auto& source : p.patchBay.jackSources)
        EXPECT_EQ (source.load(), 255);
    // The 0 is a queued empty sequence. It differs from -1, which means that nothing is waiting.
    EXPECT_EQ (p.editorInput.keySeqPending.load(), 0);
}

// A capture has two places to take the key sequence from, depending on whether the audio thread
// has picked it up yet, and both are covered.
TEST (PresetLibrary, CaptureTakesTheCurrentSound)
{
    vantor::test::ProcessorFixture f;
    auto& p = f.processor;
    p.loadPreset (24); // Sequenced Plates: a recorded sequence and three settings

    // Right after loading, the sequence on its way to the audio thread is the current one.
    auto captured = p.capturePreset ("Snap", "User");
    EXPECT_EQ (captured.name, "Snap");
    EXPECT_EQ (captured.category, "User");
    EXPECT_EQ (captured.keyseqLength, 16);
    // The sequence starts 0, 3, 7, 10, 12, so index 4 holds 12. A middle entry is read because a
    // correct length alone would not prove that the notes came along.
    EXPECT_EQ (captured.keyseq[4], 12);

    // After a block the keyboard holds it, and the capture reads it from there.
    f.render (64);
    // The audio thread sets this back to -1 on taking the sequence, which proves that the next
    // capture cannot be reading the queued copy.
    EXPECT_EQ (p.editorInput.keySeqPending.load(), -1);
    captured = p.capturePreset ("Snap", "User");
    EXPECT_EQ (captured.keyseqLength, 16);
    EXPECT_EQ (captured.keyseq[14], 7);

    for (int r = 0; r < kNumPanelParams; ++r)
        EXPECT_EQ (captured.panel[r], plainOf (p, kPanelParams[r].id)) << kPanelParams[r].id;

    // Settings within 0.0001 of their default are left out; global ones always are.
    p.setParameterById ("ambient", 0.18f + 0.00005f);
    // The drift is 0.0002 from its default of 0.3 and so is kept, while ambient above is only
    // 0.00005 away from 0.18 and is dropped.
    p.setParameterById ("drift", 0.3f + 0.0002f);
    p.setParameterById ("quality", 2.0f);
    captured = p.capturePreset ("Snap", "User");
    EXPECT_FALSE (captured.settings.contains ("ambient"));
    EXPECT_TRUE (captured.settings.contains ("drift"));
    EXPECT_TRUE (captured.settings["drift"].isDouble());
    EXPECT_FALSE (captured.settings.contains ("quality"));
    EXPECT_EQ ((int) captured.settings["kb_mode"], 2);
    // The four are kb_mode, kb_scale and kb_bpm from Sequenced Plates, plus the drift set above.
    EXPECT_EQ (captured.settings.size(), 4);

    p.setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "green" } });
    captured = p.capturePreset ("Snap", "User");
    ASSERT_EQ (captured.cables.size(), 1u);
    EXPECT_EQ (captured.cables[0].colour, "green");
}

// Mixes files that must be listed with ones that must be passed over, so that one bad file is also
// shown not to stop the scan. Five of the twelve are expected.
TEST_F (UserPresetFolder, ScanListsReadableJsonFilesInPathOrder)
{
    write ("b.json", R"({"name": "Bee", "category": "Mine"})");
    write ("A.json", R"({"name": "Ay"})");
    write ("Loud.JSON", R"({"name": "Capitals"})");
    // Without a name in the JSON, the file name minus its extension is used.
    write ("unnamed.json", R"({"panel": {}})");
    // An array is accepted and listed under its file name, but a bare number or string is not,
    // although each of them is valid JSON.
    write ("list.json", "[1, 2]");
    write ("number.json", "42");
    write ("text.json", "\"just text\"");
    write ("broken.json", "{\"name\": \"Broken\", ");
    // Balanced brackets, but 100000 levels deep. A parser that recursed without a limit could run
    // out of stack here.
    write ("deep.json",
           juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000));
    // The padding alone is as long as the size limit, so the complete document is certain to
    // exceed it.
    write ("huge.json", "{\"name\": \"Huge\", \"pad\": \"" +
                            juce::String::repeatedString ("x", vantor::kMaxDocumentBytes) + "\"}");
    // A dot file with a .json ending stands for a temporary left by an interrupted save. It must
    // not turn up as a preset.
    write (".leftover_temp1234.json", R"({"name": "Leftover"})");
    write ("notes.txt", R"({"name": "Text file"})");
    // The scan does not go into subfolders.
    write ("sub/inner.json", R"({"name": "Inner"})");

    VantorProcessor p;
    // The order follows the paths without regard to case: A, b, list, Loud, unnamed. Capitals
    // therefore comes after list, as its file is Loud.JSON.
    EXPECT_EQ (names (p), juce::StringArray ({ "Ay", "Bee", "list", "Capitals", "unnamed" }));

    const auto list = p.presets();
    EXPECT_EQ ((int) list->size(), 29 + 5);
    EXPECT_EQ (p.getNumPrograms(), 34);
    for (size_t i = 29; i < list->size(); ++i)
    {
        EXPECT_FALSE ((*list)[i].isFactory);
        // The category written in the file does not count: b.json says Mine and is still listed
        // under User.
        EXPECT_EQ ((*list)[i].category, "User");
        EXPECT_TRUE (juce::File ((*list)[i].file).existsAsFile());
    }

    // A file whose top level is an array loads as the default patch named "Init".
    p.loadPreset (31);
    EXPECT_EQ (p.getPresetName(), "Init");
    EXPECT_EQ (p.getCurrentProgram(), 31);
}

// Covers numbers just outside what a 64-bit integer holds. Wrapping would turn 9223372036854775808
// into a large negative number and put the control at the wrong end, and 18446744073709551617
// would become 1.
TEST_F (UserPresetFolder, IntegersPastSixtyFourBitsLoadAtTheirEndOfTheRange)
{
    write ("big.json",
           R"({"name": "Big", "panel": {"mix_vol1": 9223372036854775808, "mix_vol2": -9223372036854775809,
                                                   "mix_vol3": 18446744073709551617, "mix_vol4": 1e400}})");
    VantorProcessor p;
    // With false the names include the factory presets, so the position found is a list index that
    // loadPreset accepts.
    const int index = names (p, false).indexOf ("Big");
    ASSERT_GE (index, 0);
    p.loadPreset (index);

    const auto range = [&p] (const char* id)
    { return p.parameters.getParameter (id)->getNormalisableRange(); };
    EXPECT_EQ (plainOf (p, "mix_vol1"), range ("mix_vol1").end);
    EXPECT_EQ (plainOf (p, "mix_vol2"), range ("mix_vol2").start);
    EXPECT_EQ (plainOf (p, "mix_vol3"), range ("mix_vol3").end);
    // Beyond a float it is unusable like infinity, and the control keeps its default.
    const auto* vol4 = p.parameters.getParameter ("mix_vol4");
    // JUCE reports the default on its 0 to 1 scale, so it is converted before being compared with
    // the plain value.
    EXPECT_EQ (plainOf (p, "mix_vol4"), vol4->convertFrom0to1 (vol4->getDefaultValue()));
}

// Follows a preset through saving, finding, loading and overwriting, with a second processor to
// prove that the file and not memory carries the sound.
TEST_F (UserPresetFolder, SavedPresetsAreFoundAgainAndSelected)
{
    VantorProcessor p;
    // Breathing Orbs brings two cables, which are counted again after the reload in the second
    // processor.
    p.loadPreset (8);
    p.setPanelParameter (Param::master, 0.31f);
    ASSERT_TRUE (p.saveUserPreset ("Evening"));

    const auto file = VantorProcessor::userPresetFolder().getChildFile ("Evening.json");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CR LF pairs are taken out, a remaining LF would be one that had no CR.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));

    EXPECT_EQ (names (p), juce::StringArray ({ "Evening" }));
    // Saving also selects the new preset. With 29 factory entries at 0 to 28, the first user
    // preset is number 29.
    EXPECT_EQ (p.getCurrentProgram(), 29);
    EXPECT_EQ (p.getPresetName(), "Evening");
    // The entry is copied, so it stays valid after the temporary list pointer is gone.
    const auto entry = (*p.presets())[29];
    EXPECT_EQ (entry.category, "User");
    EXPECT_EQ (entry.json["category"].toString(), "User");
    EXPECT_EQ (juce::File (entry.file), file);

    // A new processor finds it too, and loading it brings the sound back.
    VantorProcessor other;
    ASSERT_EQ (names (other), juce::StringArray ({ "Evening" }));
    other.loadPreset (29);
    EXPECT_FLOAT_EQ (plainOf (other, "master"), 0.31f);
    EXPECT_EQ (other.patchBay.cables.size(), 2u);

    // Saving the same name again overwrites; a factory name makes a user file beside the factory one.
    p.setPanelParameter (Param::master, 0.41f);
    ASSERT_TRUE (p.saveUserPreset ("Evening"));
    ASSERT_TRUE (p.saveUserPreset ("Swarm"));
    EXPECT_EQ (names (p), juce::StringArray ({ "Evening", "Swarm" }));
    // User presets are ordered by path, so Evening is 29 and the new Swarm is 30. The factory
    // Swarm keeps number 3, which the next line confirms.
    EXPECT_EQ (p.getCurrentProgram(), 30);
    EXPECT_EQ (p.getProgramName (3), "Swarm");
    p.loadPreset (29);
    EXPECT_FLOAT_EQ (plainOf (p, "master"), 0.41f);

    // No temporary file is left behind.
    EXPECT_EQ (VantorProcessor::userPresetFolder().getNumberOfChildFiles (juce::File::findFiles), 2);
}

// The file name is derived from the preset name and has to stay a plain name within the folder,
// while the list and the processor keep showing the name exactly as typed.
TEST_F (UserPresetFolder, EveryNameSavesInsideTheFolder)
{
    struct Case
    {
        const char* name;
        const char* fileName;
    };
    // Separators and characters such as the colon are removed, then leading dots. So ../../escape
    // loses its slashes to become ....escape and ends as escape.json. When nothing is left, as
    // with two question marks, the file is called Preset.json. The tilde names are here because
    // juce::File can read a leading tilde as a home folder.
    const Case cases[] = {
        { "a/b:c", "abc.json" },           { "~evening", "~evening.json" }, { "~", "~.json" },
        { "..", "Preset.json" },           { ".hidden", "hidden.json" },    { "??", "Preset.json" },
        { "../../escape", "escape.json" },
    };

    const auto folder = VantorProcessor::userPresetFolder();
    VantorProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty folder, so that exactly one file can be demanded and two
        // cases may both end up as Preset.json.
        clear();
        ASSERT_TRUE (p.saveUserPreset (c.name));
        // The search is recursive and includes folders, so a name mistaken for a path would show
        // up as an extra entry.
        const auto files =
            folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true);
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0].getFileName(), c.fileName);
        EXPECT_EQ (names (p), juce::StringArray ({ c.name }));
        EXPECT_EQ (p.getPresetName(), c.name);
    }

    // Nothing appeared beside the folder or in the home folder.
    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                      .getChildFile ("evening.json")
                      .exists());
    EXPECT_EQ (folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Blocks the save in two different ways and checks after each that the current name and program
// have not moved.
TEST_F (UserPresetFolder, AFailedSaveLeavesFilesNameAndProgramAlone)
{
    VantorProcessor p;
    p.loadPreset (5);
    ASSERT_TRUE (p.saveUserPreset ("Kept"));
    const auto kept = VantorProcessor::userPresetFolder().getChildFile ("Kept.json");
    const auto keptText = kept.loadFileAsString();
    // Moves away from the saved preset first. Otherwise the selection made by the successful save
    // could hide a change made by the failed one.
    p.loadPreset (6);

    // A folder in the way of the file.
    VantorProcessor::userPresetFolder().getChildFile ("Blocked.json").createDirectory();
    EXPECT_FALSE (p.saveUserPreset ("Blocked"));
    EXPECT_EQ (p.getPresetName(), "Volt Storm");
    EXPECT_EQ (p.getCurrentProgram(), 6);
    EXPECT_EQ (names (p), juce::StringArray ({ "Kept" }));
    EXPECT_EQ (kept.loadFileAsString(), keptText);
    // Only files are counted, so the Blocked.json folder does not add to the one for Kept.json.
    EXPECT_EQ (VantorProcessor::userPresetFolder().getNumberOfChildFiles (juce::File::findFiles), 1)
        << "no temporary file is left behind";

    // A file in the way of the folder.
    clear();
    // The parent folder has to exist before a plain file can be written at the path where the
    // preset folder belongs.
    VantorProcessor::userPresetFolder().getParentDirectory().createDirectory();
    VantorProcessor::userPresetFolder().replaceWithText ("not a folder");
    EXPECT_FALSE (p.saveUserPreset ("Nowhere"));
    EXPECT_EQ (p.getPresetName(), "Volt Storm");
    EXPECT_EQ (p.getCurrentProgram(), 6);
}

TEST_F (UserPresetFolder, ListSnapshotsOutliveARescan)
{
    VantorProcessor p;
    // Holds on to the list across a save. A rescan has to publish a new list and leave this one
    // untouched, as a reader may still be going through it.
    const auto before = p.presets();
    ASSERT_TRUE (p.saveUserPreset ("One"));
    const auto after = p.presets();

    // The addresses can be compared because the old list is still held, so its memory cannot have
    // been reused for the new one.
    EXPECT_NE (before.get(), after.get());
    EXPECT_EQ (before->size(), 29u);
    EXPECT_EQ (after->size(), 30u);
    EXPECT_EQ ((*before)[28].name, "Crushed Choir");
}

// The library stands alone: no processor, no parameters.
TEST_F (UserPresetFolder, TheLibraryListsSavesAndReadsBackOnItsOwn)
{
    PresetLibrary library;
    EXPECT_TRUE (library.list()->empty());
    // An index without an entry gives an empty optional, and so does index 0 while nothing has
    // been loaded.
    EXPECT_FALSE (library.stateAt (0).has_value());

    library.loadFactory();
    library.rescanUser();
    // The user folder is empty at this point, so the size after both steps is the number of
    // factory presets. It is then also the index that the first saved preset gets.
    const auto factoryCount = (int) library.list()->size();
    ASSERT_GT (factoryCount, 0);
    EXPECT_EQ (library.stateAt (0)->name, "Init");
    EXPECT_FALSE (library.stateAt (factoryCount).has_value());
    EXPECT_FALSE (library.stateAt (-1).has_value());

    PresetState patch;
    patch.name = "Shore";
    patch.panel[Param::fx_blend] = 0.8f;
    patch.cables.push_back ({ Jack::lfoa_out, Jack::d1_cvin, "blue" });
    const auto index = library.saveUser (patch);
    ASSERT_TRUE (index.has_value());
    // The returned index counts through the whole list, factory entries included, and can go
    // straight into stateAt.
    EXPECT_EQ (*index, factoryCount);
    ASSERT_EQ ((int) library.list()->size(), factoryCount + 1);
    EXPECT_EQ ((*library.list())[(size_t) *index].category, "User");

    const auto back = library.stateAt (*index);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->name, "Shore");
    EXPECT_EQ (back->panel[Param::fx_blend], 0.8f);
    ASSERT_EQ (back->cables.size(), 1u);
    EXPECT_EQ (back->cables[0].colour, "blue");

    // A second library sees the file; a folder that cannot be made writes nothing.
    PresetLibrary other;
    // Only the user scan runs here. Without the factory presets the saved file is entry 0 of a
    // list of one.
    other.rescanUser();
    ASSERT_EQ (other.list()->size(), 1u);
    EXPECT_EQ ((*other.list())[0].name, "Shore");

    clear();
    PresetLibrary::userFolder().getParentDirectory().createDirectory();
    PresetLibrary::userFolder().replaceWithText ("not a folder");
    EXPECT_FALSE (library.saveUser (patch).has_value());
    EXPECT_EQ ((int) library.list()->size(), factoryCount + 1) << "the list stays as it was";
}

// A program change requested from inside the host's process call: the audio thread only takes
// note of it (no allocation, no lock), and the load happens on a thread of our own, without the
// message thread being serviced. How soon is measured by the processor benchmarks.
TEST (PresetLibrary, AProgramChangeOnTheAudioThreadLoadsSoonAndKeepsLaterEdits)
{
    vantor::test::ProcessorFixture f;
    auto& p = f.processor;

    // The audio thread stays alive to the end, so that no other thread can take over its id.
    std::atomic<int> request{ -1 }, handled{ 0 };
    std::atomic<bool> finished{ false };
    std::atomic<size_t> allocations{ 0 }, locks{ 0 }, juceLocks{ 0 }, notifyLocks{ 0 };
    std::thread audio (
        [&]
        {
            // One block has to run first, because that is how the processor gets to know this
            // thread as its audio thread. A program change from a thread it does not know as such
            // would load on the spot and not be handed over.
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            {
                // What JUCE takes to say whether this is its message thread.
                vantor::test::LockScope baseline;
                juce::ignoreUnused (juce::MessageManager::getInstance()->isThisTheMessageThread());
                juceLocks = baseline.count();
            }
            {
                // And what it takes to tell its listeners of a change of every value, as host
                // automation does; the values are put back afterwards.
                std::vector<float> values;
                // The values are collected before the lock count starts, so that only the
                // notifications are measured.
                for (auto* parameter : p.getParameters())
                    values.push_back (parameter->getValue());
                {
                    vantor::test::LockScope baseline;
                    // Each value is moved to the far end of its range, 0.2 to 1 and 0.7 to 0 for
                    // example, so that each call is a real change.
                    for (auto* parameter : p.getParameters())
                        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
                    notifyLocks = baseline.count();
                }
                for (size_t i = 0; i < values.size(); ++i)
                    p.getParameters()[(int) i]->setValueNotifyingHost (values[i]);
            }
            while (!finished)
            {
                // Reading and clearing in one step means that a request is carried out once, and
                // one that arrives meanwhile is kept for the next turn.
                if (const int index = request.exchange (-1); index >= 0)
                {
                    {
                        // The counters cover nothing but the program change. The edit that follows
                        // it has costs of its own and stays outside the inner scope.
                        vantor::test::AllocationScope allocationScope;
                        vantor::test::LockScope lockScope;
                        p.setCurrentProgram (index); // as a host might from inside its process call
                        allocations += allocationScope.count();
                        locks += lockScope.count();
                    }
                    // The host's next parameter change, right after the program change.
                    p.parameters.getParameter ("d1_rls")->setValueNotifyingHost (0.123f);
                    // Raised after the edit, so whoever sees the new count knows that both the
                    // request and the edit are done.
                    ++handled;
                }
                std::this_thread::yield();
            }
        });

    // Asks the audio thread for a program and waits until it is loaded and the edit after it is made:
    // the name is the load's last step.
    const auto loads = [&] (int index, const char* name)
    {
        // The count is read before the request is posted. The other way round, a quick audio
        // thread could finish in between and the wait would never see the count rise.
        const int before = handled;
        request = index;
        // Waits without running the message loop, which is what shows that the load does not
        // depend on it.
        return vantor::test::waitUntil (
            [&] { return handled > before && p.getPresetName() == name && programLoadsDone (p); });
    };

    EXPECT_TRUE (loads (12, "Siren Tower")) << "loaded without the message thread";
    EXPECT_EQ (p.getPresetName(), "Siren Tower");
    EXPECT_EQ (p.getCurrentProgram(), 12);
    EXPECT_EQ (allocations.load(), 0u);
    // The limit is made of measured JUCE costs: two message thread checks and one round of
    // notifying the listeners. If those took 1 and 3 locks, up to 5 would be allowed.
    EXPECT_LE (locks.load(), 2 * juceLocks + notifyLocks) << "no lock of our own";

    // The edit made after the request stands, whether it came before or after the load; the rest
    // is the program's.
    EXPECT_FLOAT_EQ (plainOf (p, "d1_rls"), 0.123f);
    const auto siren = parsePreset ((*p.presets())[12].json);
    // Guards the check before it: if the program itself had 0.123 here, a lost edit would go
    // unnoticed.
    EXPECT_NE (siren.panel[Param::d1_rls], 0.123f) << "the program would hide a lost edit";
    EXPECT_FLOAT_EQ (plainOf (p, "master"), siren.panel[Param::master]);

    // A choice made on the message thread after a request from the audio thread is the last word,
    // also once the loader has dealt with that request.
    const int before = handled;
    request = 14;
    // This waits only until the audio thread has made its request, not until it is loaded, so the
    // load of program 14 may still be under way when 13 is chosen.
    ASSERT_TRUE (vantor::test::waitUntil ([&] { return handled > before; }));
    p.setCurrentProgram (13);
    ASSERT_TRUE (vantor::test::waitUntil ([&] { return programLoadsDone (p); }));
    EXPECT_EQ (p.getCurrentProgram(), 13);
    EXPECT_EQ (p.getPresetName(), "Birds at Dusk");

    // Another thread that is not the audio thread loads at once.
    std::thread host ([&] { p.setCurrentProgram (15); });
    // There is no wait for the loader after the join, since the call itself must have finished the
    // load.
    host.join();
    EXPECT_EQ (p.getCurrentProgram(), 15);
    EXPECT_EQ (p.getPresetName(), "Volleys");

    // The audio thread leaves its loop only after seeing this flag, so it has to be set before the
    // join.
    finished = true;
    audio.join();
}

// Program requests from inside the process call, while the message thread loads programs and a
// host thread saves and restores: the sound stays clean, nothing waits on the audio thread, and
// the last choice made on the message thread is what remains.
TEST (PresetLibrary, AudioThreadProgramRequestsMixWithLoadsAndRestores)
{
    vantor::test::ProcessorFixture f (48000.0, 256);
    auto& p = f.processor;
    // Taken before the threads start, so the host thread keeps restoring one fixed state while the
    // programs change around it.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    std::atomic<bool> stop{ false };
    std::atomic<int> badBlocks{ 0 }, requests{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            for (int block = 0; !stop; ++block)
            {
                juce::MidiBuffer midi;
                // A note every eighth block keeps the voices busy. The note numbers stay between
                // 24 and 56: block 40 gives 24 + 4 = 28.
                if (block % 8 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 24 + block % 36, (juce::uint8) 90), 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                if (block % 3 == 0)
                {
                    // Since 3 and 29 share no factor, the requests reach all 29 programs in time.
                    // Block 30, for example, asks for program 1.
                    p.setCurrentProgram (block % 29);
                    ++requests;
                }
                // Infinite or undefined samples are counted and not asserted here, so that the
                // thread keeps running and the verdict falls after the join.
                if (!vantor::test::allFinite (buffer))
                    ++badBlocks;
            }
        });
    std::thread host (
        [&]
        {
            while (!stop)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.setStateInformation (saved.getData(), (int) saved.getSize());
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    for (int round = 0; round < 150; ++round)
    {
        // Steps of 7 through 29 programs visit each one before repeating: 0, 7, 14, 21, 28, 6 and
        // so on.
        p.loadPreset ((round * 7) % 29);
        vantor::test::pumpMessagesFor (2);
    }
    // However little time a busy machine gave the audio thread, it has asked for programs.
    EXPECT_TRUE (vantor::test::pumpMessagesUntil ([&] { return requests > 10; }));
    stop = true;
    audio.join();
    host.join();

    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GT (requests.load(), 10);
    // Both threads have ended, so this is certain to be the last choice made.
    p.loadPreset (7);
    // What the audio thread asked for last is either dropped or loaded by now.
    ASSERT_TRUE (vantor::test::waitUntil ([&] { return programLoadsDone (p); }));
    // Runs what has been posted to the message thread once the loader is idle, so that no late
    // call can change the program after the checks.
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_EQ (p.getCurrentProgram(), 7);
    EXPECT_EQ (p.getPresetName(), "Shimmer Garden");
}

TEST (PresetLibrary, TheProgramLoaderStopsWithTheProcessor)
{
    // A request still waiting when the processor goes must neither load into a dead processor
    // nor keep it from going.
    for (int round = 0; round < 20; ++round)
    {
        // Held by pointer so that the test decides the exact moment of destruction.
        auto p = std::make_unique<VantorProcessor>();
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (2, 64);
                juce::MidiBuffer midi;
                p->processBlock (buffer, midi);
                // Asks for programs 1 to 20 over the rounds and so leaves out 0, which a new
                // processor has already loaded.
                p->setCurrentProgram (1 + round % 28);
            });
        // The thread uses the processor, so it has to be finished before the processor is
        // destroyed. Only the request it left behind remains.
        audio.join();
        // The pause grows from 0 to 4.75 milliseconds in steps of a quarter, so that the
        // destruction can meet the loader at different stages of its work.
        std::this_thread::sleep_for (std::chrono::microseconds (round * 250));
        p.reset();
    }
}
