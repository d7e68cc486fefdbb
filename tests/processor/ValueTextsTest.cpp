/*
 * Pins the exact texts that formatSetting and formatPanelValue give for stored values. Both tables
 * look their rows up by id and then format by row index, so they also cover the lookups. The
 * remaining tests tie the choice lists to the step counts in kPanelParams and make sure that NaN
 * still ends in a usable text.
 */
#include "ValueTexts.h"
#include "PanelParams.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct SettingCase
{
    const char* id;
    float value;
    const char* text;
};

struct PanelCase
{
    const char* id;
    float value;
    const char* text;
};
} // namespace

TEST (ValueTexts, Settings)
{
    // A choice setting stores an index: kb_octave 2 shows "0", so the shown octave is the rounded
    // index minus 2. Out-of-range values are clamped to the ends, as -3 gives "-2" and 9 gives
    // "+4". Knob settings show ten times the stored value, 0.18 as "1.8".
    const SettingCase cases[] = {
        { "output", -6.5f, "-6.5 dB" },  { "output", 0.0f, "+0.0 dB" },
        { "output", 6.0f, "+6.0 dB" },   { "output", -24.0f, "-24.0 dB" },
        { "kb_bpm", 120.0f, "120 BPM" }, { "kb_bpm", 120.4f, "120.4 BPM" },
        { "kb_bpm", 10.0f, "10 BPM" },   { "ambient", 0.18f, "1.8" },
        { "ambient", 0.0f, "0.0" },      { "kb_porta", 1.0f, "10.0" },
        { "drift", 0.333f, "3.3" },      { "kb_octave", 2.0f, "0" },
        { "kb_octave", 2.6f, "+1" },     { "kb_octave", 2.5f, "+1" }, // halves round away from zero
        { "kb_octave", -3.0f, "-2" },    { "kb_octave", 9.0f, "+4" },
        { "kb_octave", kNaN, "-2" },     { "quality", 1.0f, "2x" },
        { "pulser_div", 2.0f, "1/8 T" }, { "kb_scale", 18.0f, "Whole tone" },
        { "kb_seqlen", 14.0f, "16" },    { "midi_drone", 1.0f, "C1-F1" },
        { "panel", 3.0f, "Blue" },
    };

    for (const auto& c : cases)
    {
        const int row = findSetting (c.id);
        // The row is used as an index next. A negative result cast to size_t would read far
        // outside the table.
        ASSERT_GE (row, 0) << c.id;
        EXPECT_EQ (formatSetting (settingSpecs()[(size_t) row], c.value), juce::String (c.text))
            << c.id << " at " << c.value;
    }
}

TEST (ValueTexts, PanelParameters)
{
    // Pan shows the distance from the centre in percent: (0.25 - 0.5) * 200 = -50 gives "L50". The
    // filter frequency is 20 * 1000^value, so 0.5 gives 632.456 Hz. The rows at 0.5663 and 0.5664
    // sit on either side of 1000 Hz, where unit and decimals change.
    const PanelCase cases[] = {
        { "mix_pan1", 0.5f, "C" },
        { "mix_pan1", 0.0f, "L100" },
        { "mix_pan1", 0.25f, "L50" },
        { "mix_pan1", 0.6f, "R20" },
        { "mix_pan10", 1.0f, "R100" },
        { "seq_step3", 0.5f, "2.50 V" },
        { "seq_step1", 0.0f, "0.00 V" },
        { "seq_step5", 1.0f, "5.00 V" },
        { "flt_freq_l", 0.0f, "20 Hz" },
        { "flt_freq_l", 0.5f, "632.456 Hz" },
        { "flt_freq_r", 1.0f, "20.00 kHz" },
        { "flt_freq_r", 0.5663f, "999.839 Hz" },
        { "flt_freq_l", 0.5664f, "1.00 kHz" },
        { "d1_tune1", 0.0f, "16.4 Hz" },
        { "d1_tune1", 1.0f, "98.0 Hz" },
        { "d1_tune1", 0.5f, "28.0 Hz" },
        { "d2_tune5", 0.5f, "1175.7 Hz" },
        { "d5_tune3", 1.0f, "493.9 Hz" },
        { "d4_tune2", 1.5f, "196.0 Hz" }, // clamped to the knob's range
        { "vcoa_tune", 0.5f, "5.0" },
        { "d1_volt", 0.15f, "1.5" },
        { "master", 0.75f, "7.5" },
        { "fx_prog_l", 1.0f, "2" },
        { "fx_cart_r", 2.0f, "Time" },
        { "fx_cart_l", 12.4f, "Ochre" },
        { "fx_cart_l", 40.0f, "Ochre" },
        { "fx_cart_l", -1.0f, "Cathedral" },
        { "vcoa_oct", 4.0f, "8'" },
        { "vcob_wave", 5.0f, "morph" },
        { "d1_mute1", 1.0f, "On" },
        { "seq_stages", 2.0f, "5" },
    };

    for (const auto& c : cases)
    {
        const int row = findPanelParam (c.id);
        ASSERT_GE (row, 0) << c.id;
        EXPECT_EQ (formatPanelValue (row, c.value), juce::String (c.text)) << c.id << " at " << c.value;
    }
}

TEST (ValueTexts, PanelChoicesFollowTheTable)
{
    for (int i = 0; i < kNumPanelParams; ++i)
    {
        const auto& row = kPanelParams[i];
        const auto choices = panelChoices (i);
        // A step count below 1 marks a continuous parameter, which must offer no choices;
        // otherwise there is one name per step.
        if (row.steps < 1)
            EXPECT_TRUE (choices.isEmpty()) << row.id;
        else
            EXPECT_EQ (choices.size(), row.steps) << row.id;
    }

    EXPECT_EQ (panelChoices (Param::lfoa_speed), juce::StringArray ({ "/6", "x1", "x10" }));
    EXPECT_EQ (panelChoices (Param::fx_cart_l).size(), 13);
}

// NaN fails every ordered comparison, so a plain clamp could let it through to an index or a
// logarithm. Pan falls back to its centre, the tuning knob and the cartridge to their lowest
// value.
TEST (ValueTexts, NotANumberStillGivesAText)
{
    EXPECT_EQ (formatPanelValue (Param::mix_pan3, kNaN), "C");
    EXPECT_EQ (formatPanelValue (Param::d1_tune1, kNaN), "16.4 Hz");
    EXPECT_EQ (formatPanelValue (Param::fx_cart_l, kNaN), "Cathedral");
    EXPECT_FALSE (formatSetting (settingSpecs()[Setting::kb_root], kNaN).isEmpty());
}
