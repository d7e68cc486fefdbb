/*
 * Checks the random patch against a second, hand-written version of its draws. That reference
 * serves twice: run over a panel of markers it shows which rows a press may change, and run beside
 * drawRandomPanel from the same seed it must give equal values row by row. The remaining checks
 * press the button on a live processor and look at ranges, at how often switches come on, at what
 * must survive a press and at whether two presses differ.
 */
#include "RandomPatch.h"
#include "Jacks.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

using vantor::test::plainOf;

namespace
{
// The random patch written out by hand, id by id, in its draw order.
void referenceDraws (float* panel, juce::Random& random)
{
    const auto r = [&random] { return random.nextFloat(); };
    // An id missing from the panel table fails the test but leaves only this lambda, so the later
    // draws still run. The value is drawn before the call, so the sequence does not shift either.
    const auto set = [panel] (const juce::String& id, float value)
    {
        const int row = findPanelParam (id.toStdString());
        ASSERT_GE (row, 0) << id;
        panel[row] = value;
    };

    // The order is part of what is tested: each draw advances the generator, so swapping two of
    // them changes the values that follow.
    for (const char* drone : { "d1", "d2", "d4", "d5" })
    {
        for (int k = 1; k <= 5; ++k)
        {
            const juce::String n (k);
            set (juce::String (drone) + "_tune" + n, r());
            // A draw of 0.29 switches the mute on, 0.3 leaves it off; over many draws about 30 in
            // 100 come on.
            set (juce::String (drone) + "_mute" + n, r() < 0.3f ? 1.0f : 0.0f);
            set (juce::String (drone) + "_mod" + n, r() < 0.25f ? 1.0f : 0.0f);
        }
    }
    for (const char* id : { "d1_volt", "d2_volt", "d4_volt", "d5_volt" })
        set (id, 0.7f * r());
    for (const char* id :
         { "d3_rate", "d3_fmamt", "d3_div", "d3_pitch", "d6_rate", "d6_fmamt", "d6_div", "d6_pitch" })
        set (id, r());
    for (const char* id : { "vcoa_wave", "vcob_wave" })
        set (id, (float) random.nextInt (6));
    // Draws from 0 up to 1 become 0.45 up to 0.95: a draw of 0.5 gives 0.7.
    for (const char* id : { "flt_freq_l", "flt_freq_r" })
        set (id, r() * 0.5f + 0.45f);
    for (const char* id : { "flt_res_l", "flt_res_r" })
        set (id, r() * 0.7f);
    for (const char* id : { "fx_cart_l", "fx_cart_r" })
        set (id, (float) random.nextInt (13));
    for (const char* id : { "fx_prog_l", "fx_prog_r" })
        set (id, (float) random.nextInt (3));
    for (const char* id : { "fx_x", "fx_y", "fx_z" })
        set (id, r());
    set ("fx_blend", r() * 0.6f + 0.2f);
    for (const char* id : { "lfoa_rate", "lfob_rate" })
        set (id, r());
}

// The rows the hand-written draws set: the random patch must leave every other one as it was.
std::vector<bool> drawnRows()
{
    float panel[kNumPanelParams];
    // NaN marks a row as untouched. Zero could not, since a mute that stays off is drawn as 0.
    std::fill (std::begin (panel), std::end (panel), std::numeric_limits<float>::quiet_NaN());
    // Any seed would do: which rows are set does not depend on the values drawn.
    juce::Random random (1);
    referenceDraws (panel, random);
    std::vector<bool> drawn;
    for (const float value : panel)
        drawn.push_back (!std::isnan (value));
    return drawn;
}

struct Range
{
    const char* id;
    float low, high; // inclusive low, exclusive high
    bool whole;
};
} // namespace

TEST (RandomPatch, DrawsTheSoundShapingControlsAndKeepsTheRest)
{
    vantor::test::ProcessorFixture f;
    auto& p = f.processor;
    p.loadPreset (24); // Sequenced Plates: a sequence, settings and non-default rows
    p.setCables ({ { Jack::lfoa_out, Jack::d1_cvin, "blue" } });
    p.setParameterById ("drift", 0.3f + 0.00005f);
    f.render (64); // the keyboard takes the sequence
    const auto before = p.capturePreset ("x", {});
    std::map<juce::String, float> settingsBefore;
    for (const auto& spec : settingSpecs())
        settingsBefore[spec.id] = plainOf (p, spec.id);

    const Range ranges[] = {
        { "d1_tune1", 0.0f, 1.0f, false },     { "d5_tune5", 0.0f, 1.0f, false },
        { "d1_volt", 0.0f, 0.7f, false },      { "d3_pitch", 0.0f, 1.0f, false },
        { "vcoa_wave", 0.0f, 6.0f, true },     { "vcob_wave", 0.0f, 6.0f, true },
        { "flt_freq_l", 0.45f, 0.95f, false }, { "flt_res_r", 0.0f, 0.7f, false },
        { "fx_cart_l", 0.0f, 13.0f, true },    { "fx_cart_r", 0.0f, 13.0f, true },
        { "fx_prog_l", 0.0f, 3.0f, true },     { "fx_blend", 0.2f, 0.8f, false },
        { "lfob_rate", 0.0f, 1.0f, false },
    };

    // With 20 switches of each kind per press, 200 presses give 4000 samples. The share of mutes
    // then has a standard deviation of about 0.007, so the tolerance of 0.03 is some four of them.
    int mutesOn = 0, modsOn = 0, presses = 200;
    std::set<float> waves, cartridges;
    for (int press = 0; press < presses; ++press)
    {
        p.randomPatch();
        EXPECT_EQ (p.getPresetName(), "Random");
        EXPECT_EQ (p.getCurrentProgram(), 24);

        for (const auto& r : ranges)
        {
            const float v = plainOf (p, r.id);
            EXPECT_GE (v, r.low) << r.id;
            EXPECT_LT (v, r.high) << r.id;
            if (r.whole)
            {
                EXPECT_EQ (v, std::floor (v)) << r.id;
            }
        }
        waves.insert (plainOf (p, "vcoa_wave"));
        cartridges.insert (plainOf (p, "fx_cart_r"));
        for (const char* drone : { "d1", "d2", "d4", "d5" })
            for (int k = 1; k <= 5; ++k)
            {
                // The joined string is a temporary that lives until the end of the full
                // expression, so the raw pointer stays valid during the call.
                mutesOn +=
                    plainOf (p, (juce::String (drone) + "_mute" + juce::String (k)).toRawUTF8()) > 0.5f;
                modsOn += plainOf (p, (juce::String (drone) + "_mod" + juce::String (k)).toRawUTF8()) > 0.5f;
            }
    }
    EXPECT_EQ (waves.size(), 6u);
    // With even draws, the chance that one of 13 values never comes up in 200 presses is about 13
    // × (12/13)^200, between one and two in a million.
    EXPECT_EQ (cartridges.size(), 13u);
    EXPECT_NEAR ((double) mutesOn / (presses * 20), 0.3, 0.03);
    EXPECT_NEAR ((double) modsOn / (presses * 20), 0.25, 0.03);

    // Everything that is not drawn stays as it was.
    const auto drawn = drawnRows();
    for (int r = 0; r < kNumPanelParams; ++r)
    {
        if (!drawn[(size_t) r])
        {
            EXPECT_EQ (plainOf (p, kPanelParams[r].id), before.panel[r]) << kPanelParams[r].id;
        }
    }
    for (const auto& spec : settingSpecs())
    {
        // Drift is the exception among the settings: it is expected at its default, not at the
        // value it had before the presses.
        const float expected =
            juce::String (spec.id) == "drift" ? spec.defaultValue : settingsBefore[spec.id];
        EXPECT_EQ (plainOf (p, spec.id), expected) << spec.id;
    }
    ASSERT_EQ (p.patchBay.cables.size(), 1u);
    EXPECT_EQ (p.patchBay.cables[0].colour, "blue");
    f.render (64);
    const auto after = p.capturePreset ("x", {});
    // Pinning the length keeps the next comparison from passing on two empty sequences.
    EXPECT_EQ (after.keyseqLength, 16);
    EXPECT_EQ (after.keyseq, before.keyseq);
}

TEST (RandomPatch, NoTwoPressesAreTheSame)
{
    VantorProcessor p;
    p.randomPatch();
    const auto first = p.capturePreset ("x", {});
    p.randomPatch();
    const auto second = p.capturePreset ("x", {});
    int differing = 0;
    for (int r = 0; r < kNumPanelParams; ++r)
        differing += first.panel[r] != second.panel[r];
    // The draws set 88 rows, 42 of them continuous and so almost certain to differ; the switches
    // and stepped rows may repeat by chance.
    EXPECT_GT (differing, 20);
}

TEST (RandomPatch, DrawsFromTheTableMatchTheHandWrittenSequence)
{
    for (const juce::int64 seed : { 1LL, 42LL, 20261217LL, -7LL })
    {
        SCOPED_TRACE (seed);
        PresetState expected, actual;
        juce::Random a (seed), b (seed);
        referenceDraws (expected.panel, a);
        drawRandomPanel (actual.panel, b);

        for (int i = 0; i < kNumPanelParams; ++i)
            EXPECT_EQ (actual.panel[i], expected.panel[i]) << kPanelParams[i].id;
        // Equal panels would not reveal an extra draw at the very end; the next number from each
        // generator does.
        EXPECT_EQ (a.nextInt(), b.nextInt()) << "both used the generator as often";
    }
}
