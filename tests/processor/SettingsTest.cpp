/*
 * Checks the settings table for agreement within itself, with the panel parameters, whose ids it
 * may not reuse, and with the keyboard scales, whose names it repeats. Rows are addressed by index
 * through the Setting constants, so their order matters as much as their contents. The tests share
 * no state and can run in any order.
 */
#include "Settings.h"
#include "KeyboardScales.h"
#include "PanelParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

TEST (Settings, RowsAreConsistentWithTheirSteps)
{
    const auto& specs = settingSpecs();
    // Adding or removing a row means changing this count, and the last row's index 34 in the
    // lookup test.
    ASSERT_EQ (specs.size(), 35u);

    for (const auto& spec : specs)
    {
        SCOPED_TRACE (spec.id);
        const auto choices = splitChoices (spec);

        if (spec.steps == 0)
        {
            EXPECT_EQ (spec.choices, nullptr);
            EXPECT_TRUE (choices.isEmpty());
            EXPECT_LT (spec.min, spec.max);
            EXPECT_GE (spec.defaultValue, spec.min);
            EXPECT_LE (spec.defaultValue, spec.max);
        }
        else
        {
            // A stepped row's value is an index into its choices, held as a float: six choices
            // give a range of 0 to 5, and the default must be whole.
            EXPECT_GE (spec.steps, 2);
            EXPECT_EQ (choices.size(), spec.steps);
            EXPECT_EQ (spec.min, 0.0f);
            EXPECT_EQ (spec.max, (float) (spec.steps - 1));
            EXPECT_EQ (spec.defaultValue, std::floor (spec.defaultValue));
            EXPECT_LE (spec.defaultValue, spec.max);
            for (const auto& choice : choices)
                EXPECT_TRUE (choice.isNotEmpty());
        }
    }
}

TEST (Settings, IdsAreUniqueAcrossSettingsAndPanel)
{
    std::set<std::string> ids;
    // Panel ids go in unchecked, so a repeat within the panel table itself is not reported here.
    for (const auto& row : kPanelParams)
        ids.insert (row.id);
    for (const auto& spec : settingSpecs())
        EXPECT_TRUE (ids.insert (spec.id).second) << spec.id;
}

TEST (Settings, OnlyTheInstrumentSettingsAreGlobal)
{
    std::set<std::string> globals;
    for (const auto& spec : settingSpecs())
        if (spec.global)
            globals.insert (spec.id);

    EXPECT_EQ (globals, (std::set<std::string>{ "midi_drone", "bend_range", "quality", "output", "panel" }));
}

TEST (Settings, LookupByIdAndRowNames)
{
    const auto& specs = settingSpecs();
    for (int row = 0; row < (int) specs.size(); ++row)
        EXPECT_EQ (findSetting (specs[(size_t) row].id), row);

    EXPECT_EQ (findSetting ("kb_bpm"), Setting::kb_bpm);
    EXPECT_EQ (findSetting ("panel"), 34);
    // Matching is exact: another case, a shortened id, an empty string and null all give -1.
    EXPECT_EQ (findSetting ("KB_BPM"), -1);
    EXPECT_EQ (findSetting ("kb_bp"), -1);
    EXPECT_EQ (findSetting (""), -1);
    EXPECT_EQ (findSetting (nullptr), -1);
}

TEST (Settings, ScaleChoicesFollowTheKeyboardScaleTable)
{
    const auto names = splitChoices (settingSpecs()[Setting::kb_scale]);
    const auto& scales = scaleTable();
    // Stops here on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ (names.size(), (int) scales.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (names[i], juce::String (scales[(size_t) i].name)) << i;
}

TEST (Settings, SplitKeepsBlanksInsideChoices)
{
    const auto division = splitChoices (settingSpecs()[Setting::pulser_div]);
    // The blank in "1/8 T" belongs to the choice and must not split it.
    EXPECT_EQ (division, juce::StringArray ({ "1/4", "1/8", "1/8 T", "1/16", "1/16 T", "1/32" }));

    const auto drones = splitChoices (settingSpecs()[Setting::midi_drone]);
    EXPECT_EQ (drones, juce::StringArray ({ "Off", "C1-F1" }));
}
