/*
 * Pins the tables that describe the panel's controls and jacks, with the lookups and value laws
 * that go with them. Sampled rows are compared field by field at fixed indices, which catches a
 * row that was moved, while loops check rules across a whole table, such as unique ids. The order
 * of rows matters, because Param and Jack values and a jack's normal refer to rows by index.
 */
#include "Jacks.h"
#include "PanelParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace
{
int countChoices (const char* choices)
{
    // Labels outnumber separators by one, so "Off|On" gives 2 and an empty string gives 1. The
    // pointer must not be null; the caller asserts that first.
    int n = 1;

    for (const char* c = choices; *c != '\0'; ++c)
        n += *c == '|' ? 1 : 0;

    return n;
}
} // namespace

TEST (PanelParams, SampleRowsMatchThePanel)
{
    struct Row
    {
        int index;
        const char* id;
        const char* name;
        int steps;
        float defaultValue;
        const char* choices;
    };

    // Steps of 0 mark a continuous knob without labels; otherwise the default is an index into the
    // labels. For vcoa_oct, 4 counts from LO at 0 to 8', and for fx_cart_r, 2 is Time.
    const Row rows[] = {
        { 0, "d1_tune1", "Drone 1 Tune 1", 0, 0.5f, nullptr },
        { 5, "d1_volt", "Drone 1 Volt", 0, 0.15f, nullptr },
        { 17, "d2_cv", "Drone 2 CV", 0, 0.5f, nullptr },
        { 33, "d5_att", "Drone 5 Attack", 0, 0.25f, nullptr },
        { 37, "d3_fmamt", "Drone 3 Mod Amount", 0, 0.35f, nullptr },
        { 49, "d6_noise", "Drone 6 Noise", 0, 0.0f, nullptr },
        { 51, "vcoa_oct", "VCO A Octave", 8, 4.0f, "LO|64'|32'|16'|8'|4'|2'|1'" },
        { 60, "vcob_wave", "VCO B Wave", 6, 2.0f, "sin|tri|saw|sqr|morph|morph" },
        { 69, "egb_r", "Env B Release", 0, 0.4f, nullptr },
        { 75, "fx_blend", "FX Blend", 0, 0.35f, nullptr },
        { 76, "master", "Master", 0, 0.75f, nullptr },
        { 77, "width", "Width", 0, 0.5f, nullptr },
        { 85, "mix_vol1", "Mixer Drone 1 Volume", 0, 0.6f, nullptr },
        { 90, "mix_pan4", "Mixer Ext In Pan", 0, 0.5f, nullptr },
        { 102, "mix_pan10", "Mixer Drone 6 Pan", 0, 0.65f, nullptr },
        { 104, "lfoa_wave", "LFO A Wave", 0, 1.0f, nullptr },
        { 118, "lfob_rate", "LFO B Rate", 0, 0.55f, nullptr },
        { 119, "d1_mute1", "Drone 1 Mute 1", 2, 0.0f, "Off|On" },
        { 128, "d1_mod5", "Drone 1 Mod 5", 2, 0.0f, "Off|On" },
        { 162, "d5_hold", "Drone 5 Hold", 2, 0.0f, "Off|On" },
        { 163, "d3_x10", "Drone 3 x1 0", 2, 0.0f, "Off|On" },
        { 169, "d6_fm", "Drone 6 FM", 2, 1.0f, "Off|On" },
        { 171, "d6_hi", "Drone 6 Hi Range", 2, 0.0f, "Off|On" },
        { 181, "fx_prog_r", "FX Program R", 3, 0.0f, "1|2|3" },
        { 182, "lfoa_speed", "LFO A Speed", 3, 1.0f, "/6|x1|x10" },
        { 183, "seq_stages", "Seq Stages", 3, 2.0f, "3|4|5" },
        { 188, "seq_gate5", "Seq Gate 5", 2, 1.0f, "Off|On" },
        { 191, "joy_y", "Joystick Y", 0, 0.5f, nullptr },
        { 193, "fx_cart_r", "FX Cartridge R", 13, 2.0f,
          "Cathedral|Magic|Time|Vibrotrem|Filter|Vibe|Pitch Shifter|Infinity|String Ringer|Syntex-1|Digital|"
          "Generator|Ochre" },
    };

    EXPECT_EQ (Param::fx_cart_r + 1, kNumPanelParams) << "the last row closes the table";

    for (const auto& row : rows)
    {
        const auto& spec = kPanelParams[row.index];
        SCOPED_TRACE (row.id);
        EXPECT_STREQ (spec.id, row.id);
        EXPECT_STREQ (spec.name, row.name);
        EXPECT_EQ (spec.steps, row.steps);
        EXPECT_EQ (spec.defaultValue, row.defaultValue);
        // EXPECT_STREQ takes two null pointers as equal, so rows without labels match, while null
        // against a string fails.
        EXPECT_STREQ (spec.choices, row.choices);
    }
}

TEST (PanelParams, EveryRowIsWellFormed)
{
    std::set<std::string> ids;

    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const auto& spec = kPanelParams[i];
        SCOPED_TRACE (spec.id);
        EXPECT_TRUE (ids.insert (spec.id).second) << "duplicate id";
        ASSERT_NE (spec.name, nullptr);

        if (spec.steps == 0)
        {
            EXPECT_EQ (spec.choices, nullptr);
            EXPECT_GE (spec.defaultValue, 0.0f);
            EXPECT_LE (spec.defaultValue, 1.0f);
        }
        else
        {
            EXPECT_GE (spec.steps, 2);
            ASSERT_NE (spec.choices, nullptr);
            EXPECT_EQ (countChoices (spec.choices), spec.steps);
            // With three steps the valid defaults are 0, 1 and 2: a default of 1.5 fails here and
            // 3 fails the next check.
            EXPECT_EQ (spec.defaultValue, std::floor (spec.defaultValue))
                << "stepped default is a choice index";
            EXPECT_LT (spec.defaultValue, static_cast<float> (spec.steps));
        }
    }
}

TEST (PanelParams, UnitsAndDrawsFitTheirRows)
{
    std::set<int> orders;

    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const auto& spec = kPanelParams[i];
        SCOPED_TRACE (spec.id);
        EXPECT_EQ (spec.unit == ParamUnit::choice, spec.steps >= 2) << "choices read as their labels";

        const auto& draw = spec.draw;
        if (draw.kind == RandomDraw::none)
        {
            // A row without a draw carries -1 and stays out of the set, so it can't disturb the
            // gap check at the end.
            EXPECT_EQ (draw.order, -1);
            continue;
        }

        EXPECT_TRUE (orders.insert (draw.order).second) << "two rows share draw " << draw.order;
        // A choice draw needs labels to pick from, a chance draw a two-way switch, and a uniform
        // draw a continuous knob.
        if (draw.kind == RandomDraw::choice)
            EXPECT_GE (spec.steps, 2);
        else
            EXPECT_EQ (spec.steps, draw.kind == RandomDraw::chance ? 2 : 0);

        if (draw.kind == RandomDraw::uniform)
        {
            EXPECT_GE (draw.low, 0.0f);
            EXPECT_GT (draw.span, 0.0f);
            EXPECT_LE (draw.low + draw.span, 1.0f);
        }
        if (draw.kind == RandomDraw::chance)
        {
            EXPECT_GT (draw.span, 0.0f);
            EXPECT_LT (draw.span, 1.0f);
        }
    }

    // The draws run 0, 1, 2, ... without a gap, so a new row's place in the sequence is plain.
    ASSERT_FALSE (orders.empty());
    // The set is sorted and rejects repeats, so starting at 0 and ending at size - 1 leaves no
    // room for a gap. Orders 0, 1, 3 would have size 3 but end at 3 instead of 2.
    EXPECT_EQ (*orders.begin(), 0);
    EXPECT_EQ (*orders.rbegin(), (int) orders.size() - 1);
}

TEST (PanelParams, TuneAndCutoffLaws)
{
    for (int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE (k);
        // The law is linear in period, not in frequency. A range of 100 to 300 Hz would give 150
        // Hz halfway, since 10 ms and 3.33 ms average 6.67 ms.
        const auto range = kDroneTuneRanges[k];
        EXPECT_NEAR (droneTuneHz (k, 0.0f), range.lo, range.lo * 1.0e-5f);
        EXPECT_NEAR (droneTuneHz (k, 1.0f), range.hi, range.hi * 1.0e-5f);
        // A knob above 1 acts as 1 and NaN acts as 0, so such input still gives a frequency at one
        // end of the range.
        EXPECT_EQ (droneTuneHz (k, 2.0f), droneTuneHz (k, 1.0f));
        EXPECT_EQ (droneTuneHz (k, std::nanf ("")), droneTuneHz (k, 0.0f));
        // The period is linear in the knob: halfway sits at the mean of the two periods.
        EXPECT_NEAR (1.0f / droneTuneHz (k, 0.5f), 0.5f * (1.0f / range.lo + 1.0f / range.hi), 1.0e-6f);
    }

    // The cutoff is exponential over three decades: halfway is sqrt (20 * 20000), about 632.456
    // Hz, where a linear law would give 10010.
    EXPECT_FLOAT_EQ (filterCutoffHz (0.0f), 20.0f);
    EXPECT_NEAR (filterCutoffHz (0.5f), 632.456f, 0.01f);
    EXPECT_NEAR (filterCutoffHz (1.0f), 20000.0f, 0.1f);
}

TEST (Jacks, SampleRowsMatchThePatchBay)
{
    struct Row
    {
        int index;
        const char* id;
        bool isOutput;
        int normal;
        float x, y;
    };

    // A normal of -1 means none, 1000 to 1008 name built-in sources, and other values are jack
    // indices: d1_gate takes source 1000, and ega_vca takes jack 35.
    const Row rows[] = {
        { 0, "d1_gate", false, 1000, 12.8f, 109.1f },   { 1, "d1_env", true, -1, 38.2f, 109.1f },
        { 2, "d1_cvin", false, -1, 50.9f, 109.1f },     { 14, "d3_gate", false, 1002, 12.8f, 172.6f },
        { 16, "d3_shin", false, 1006, 50.9f, 172.6f },  { 21, "d6_gate", false, 1005, 419.2f, 172.6f },
        { 23, "d6_shin", false, 1007, 457.3f, 172.6f }, { 26, "vcoa_voct", false, 57, 94.1f, 172.6f },
        { 31, "vcob_fm", false, 29, 360.9f, 172.6f },   { 36, "ega_vca", false, 35, 215.0f, 175.4f },
        { 37, "egb_gate", false, 58, 280.0f, 175.4f },  { 44, "flt_cvr", false, 43, 276.6f, 99.2f },
        { 49, "seq_clkin", false, 48, 152.5f, 197.5f }, { 52, "pre_in", false, 1008, 325.0f, 192.4f },
        { 55, "lfob_out", true, -1, 458.0f, 192.4f },   { 57, "kb_voct", true, -1, 196.7f, 237.8f },
        { 61, "kb_reset", false, -1, 311.0f, 234.7f },
    };

    // kb_reset is index 61, so there are 62 jacks, which the 26 outputs and 36 inputs counted in
    // the next test add up to.
    static_assert (Jack::kb_reset + 1 == kNumJacks);

    for (const auto& row : rows)
    {
        const auto& spec = kJacks[row.index];
        SCOPED_TRACE (row.id);
        EXPECT_STREQ (spec.id, row.id);
        EXPECT_EQ (spec.isOutput != 0, row.isOutput);
        EXPECT_EQ (spec.normal, row.normal);
        EXPECT_EQ (spec.x, row.x);
        EXPECT_EQ (spec.y, row.y);
    }
}

TEST (Jacks, DirectionsAndNormalsAreConsistent)
{
    int outputs = 0;
    int inputs = 0;
    int normalled = 0;
    std::set<std::string> ids;

    for (const auto& spec : kJacks)
    {
        SCOPED_TRACE (spec.id);
        EXPECT_TRUE (ids.insert (spec.id).second) << "duplicate id";

        if (spec.isOutput != 0)
        {
            ++outputs;
            EXPECT_EQ (spec.normal, -1);
            continue;
        }

        ++inputs;

        if (spec.normal == -1)
            continue;

        ++normalled;
        const bool builtIn = spec.normal >= 1000 && spec.normal <= 1008;
        const bool jack = spec.normal >= 0 && spec.normal < kNumJacks;
        // Stops the test on a number in neither range, before kJacks could be indexed with it.
        ASSERT_TRUE (builtIn || jack) << spec.normal;

        // A normal names an output, except the right filter CV that follows the left one.
        if (jack && std::strcmp (spec.id, "flt_cvr") != 0)
        {
            EXPECT_EQ (kJacks[spec.normal].isOutput, 1) << kJacks[spec.normal].id;
        }
    }

    // Fixed totals catch a changed direction or a dropped normal that the per-row rules would
    // still accept.
    EXPECT_EQ (outputs, 26);
    EXPECT_EQ (inputs, 36);
    EXPECT_EQ (normalled, 18);
}

TEST (PanelTables, LookupByIdIsExact)
{
    // Getting i back also shows that no other row with the same id is found in its place.
    for (int i = 0; i < kNumPanelParams; ++i)
        EXPECT_EQ (findPanelParam (kPanelParams[i].id), i);

    for (int i = 0; i < kNumJacks; ++i)
        EXPECT_EQ (findJack (kJacks[i].id), i);

    // Separate name spaces: the same id names a knob and a jack.
    EXPECT_EQ (findPanelParam ("vcoa_fm"), Param::vcoa_fm);
    EXPECT_EQ (findJack ("vcoa_fm"), Jack::vcoa_fm);
    EXPECT_NE (static_cast<int> (Param::vcoa_fm), static_cast<int> (Jack::vcoa_fm));

    // Near misses: a wrong capital, a trailing space, a shortened and a lengthened d1_tune1, and
    // an added underscore. A lookup that trims, ignores case or matches prefixes would accept one
    // of them.
    for (const char* missing : { "", "Master", "master ", "d1_tune", "d1_tune10", "vcoa_out_" })
    {
        EXPECT_EQ (findPanelParam (missing), -1) << missing;
        EXPECT_EQ (findJack (missing), -1) << missing;
    }

    EXPECT_EQ (findJack ("master"), -1);
    EXPECT_EQ (findPanelParam ("kb_voct"), -1);
}
