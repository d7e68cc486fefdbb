/*
 * Checks the processor as a host or the editor meets it: its parameters, their texts, buses,
 * programs, setters and editor. Every test builds its own VantorProcessor and renders no audio, so
 * values are read straight from the parameters after a call. Parameters form one list in which the
 * panel rows come first and the settings follow, so an index below kNumPanelParams belongs to
 * kPanelParams and a later one, less that count, to settingSpecs.
 */
#include "ProcessorTestAccess.h"
#include "ValueTexts.h"

#include <gtest/gtest.h>

#include <limits>

using vantor::test::plainValue;

TEST (Processor, DeclaresEveryParameterInTableOrder)
{
    VantorProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), VantorProcessor::kNumParameters);
    ASSERT_EQ (p.paramIds.size(), VantorProcessor::kNumParameters);

    // These literal ids pin both ends of the two parts. The loop below takes its expectations from
    // the tables themselves and could not notice a change in them.
    EXPECT_EQ (p.paramIds[0], "d1_tune1");
    EXPECT_EQ (p.paramIds[kNumPanelParams - 1], "fx_cart_r");
    EXPECT_EQ (p.paramIds[kNumPanelParams], "ambient");
    EXPECT_EQ (p.paramIds[VantorProcessor::kNumParameters - 1], "panel");

    for (int i = 0; i < VantorProcessor::kNumParameters; ++i)
    {
        // The range and id calls need the ranged type, so the test stops here if a parameter is of
        // another kind.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr) << i;
        EXPECT_EQ (param->getParameterID(), p.paramIds[i]);
        EXPECT_EQ (param->getVersionHint(), 1) << p.paramIds[i];

        const auto& range = param->getNormalisableRange();
        if (i < kNumPanelParams)
        {
            const auto& row = kPanelParams[i];
            EXPECT_EQ (param->getName (100), juce::String (row.name));
            EXPECT_EQ (range.start, 0.0f);
            // Fewer than one step means a continuous control from 0 to 1. Otherwise the value is a
            // choice index counted from zero, so a row with 3 steps ends at 2.
            EXPECT_EQ (range.end, row.steps < 1 ? 1.0f : (float) (row.steps - 1)) << row.id;
            // JUCE gives the default in its normalised 0 to 1 form, so it is converted back before
            // it is compared with the plain value in the table.
            EXPECT_FLOAT_EQ (range.convertFrom0to1 (param->getDefaultValue()), row.defaultValue) << row.id;
            EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr, row.steps >= 1)
                << row.id;
        }
        else
        {
            const auto& spec = settingSpecs()[(size_t) (i - kNumPanelParams)];
            EXPECT_EQ (param->getName (100), juce::String (spec.name));
            EXPECT_EQ (range.start, spec.min) << spec.id;
            EXPECT_EQ (range.end, spec.max) << spec.id;
            EXPECT_FLOAT_EQ (range.convertFrom0to1 (param->getDefaultValue()), spec.defaultValue) << spec.id;
            EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr, spec.steps >= 1)
                << spec.id;
            // The declared default and the value a new processor holds are separate things; this
            // checks the second.
            EXPECT_EQ (plainValue (p, spec.id), spec.defaultValue) << spec.id;
        }
    }
}

TEST (Processor, HostTextsUseTheValueTexts)
{
    VantorProcessor p;
    const auto& params = p.getParameters();

    for (int i = 0; i < VantorProcessor::kNumParameters; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        for (float normalised : { 0.0f, 0.3f, 0.5f, 1.0f })
        {
            // The host passes a normalised position, while the formatters take the plain value.
            // For a choice of three, 0.3 lies at 0.6 in the range 0 to 2 and gives index 1.
            const float plain = param->convertFrom0to1 (normalised);
            juce::String expected;
            if (i < kNumPanelParams)
                expected = kPanelParams[i].steps < 1 ? formatPanelValue (i, plain)
                                                     : panelChoices (i)[(int) std::lround (plain)];
            else
                expected = formatSetting (settingSpecs()[(size_t) (i - kNumPanelParams)], plain);

            EXPECT_EQ (param->getText (normalised, 100), expected) << p.paramIds[i] << " at " << normalised;
        }
    }

    // Fixed texts, since the loop above only shows that the host and the formatters agree. The
    // stored 0.18 is displayed as 1.8, and a level of zero carries a plus sign.
    auto* ambient = p.parameters.getParameter ("ambient");
    EXPECT_EQ (ambient->getText (ambient->convertTo0to1 (0.18f), 100), "1.8");
    auto* output = p.parameters.getParameter ("output");
    EXPECT_EQ (output->getText (output->convertTo0to1 (0.0f), 100), "+0.0 dB");
    auto* sync = p.parameters.getParameter ("sync_lfoa");
    EXPECT_EQ (sync->getText (1.0f, 100), "Host");
}

TEST (Processor, BusesMidiTailAndPrograms)
{
    VantorProcessor p;
    EXPECT_EQ (p.getName(), "Vantor");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.hasEditor());

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Audio In (Ext / Preamp)");
    // The input starts switched off, yet its default layout is stereo, which is what a host gets
    // on enabling it.
    EXPECT_FALSE (p.getBus (true, 0)->isEnabled());
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    EXPECT_EQ (p.getNumPrograms(), 29);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Init");
    // Valid programs run from 0 to 28. An index just outside either end gets the first name
    // instead of reading past the list.
    EXPECT_EQ (p.getProgramName (-1), "Init");
    EXPECT_EQ (p.getProgramName (29), "Init");
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool supported;
    };
    // The input may be off, mono or stereo, but the output must be mono or stereo. The discrete
    // sets have one or two channels and are still refused, so counting channels is not enough to
    // decide.
    const Case cases[] = {
        { Set::disabled(), Set::stereo(), true },
        { Set::disabled(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::disabled(), Set::discreteChannels (2), false },
        { Set::discreteChannels (1), Set::stereo(), false },
    };

    VantorProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (Processor, SettersSnapToTheParameterRange)
{
    VantorProcessor p;

    p.setPanelParameter (Param::joy_y, 0.5f);
    EXPECT_EQ (plainValue (p, "joy_y"), 0.5f);
    // Values are limited to the range and stepped controls rounded to the nearest step: 3.0
    // becomes 1, 2.6 becomes 3, and 40 ends at the last step, 12.
    p.setPanelParameter (Param::joy_y, 3.0f);
    EXPECT_EQ (plainValue (p, "joy_y"), 1.0f);
    p.setPanelParameter (Param::vcoa_oct, 2.6f);
    EXPECT_EQ (plainValue (p, "vcoa_oct"), 3.0f);
    p.setPanelParameter (Param::fx_cart_l, 40.0f);
    EXPECT_EQ (plainValue (p, "fx_cart_l"), 12.0f);

    p.setParameterById ("kb_bpm", 400.0f);
    EXPECT_EQ (plainValue (p, "kb_bpm"), 300.0f);
    p.setParameterById ("output", -6.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "output"), -6.0f);
    p.setParameterById ("bend_range", 7.4f);
    EXPECT_EQ (plainValue (p, "bend_range"), 7.0f);
    // Setting by id reaches panel parameters as well as settings, unlike getSetting, which reads
    // settings only.
    p.setParameterById ("master", 0.25f);
    EXPECT_FLOAT_EQ (plainValue (p, "master"), 0.25f);
}

TEST (Processor, SettersIgnoreNonFiniteValuesAndUnknownTargets)
{
    VantorProcessor p;
    p.setPanelParameter (Param::master, 0.3f);

    // Limiting to the range would not be enough here: NaN fails every comparison and could slip
    // through, and infinity would end at the top, 300 for kb_bpm, where the old 120 has to stay.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        p.setPanelParameter (Param::master, bad);
        p.setParameterById ("kb_bpm", bad);
        p.setParameterById ("quality", bad);
    }
    EXPECT_FLOAT_EQ (plainValue (p, "master"), 0.3f);
    EXPECT_EQ (plainValue (p, "kb_bpm"), 120.0f);
    EXPECT_EQ (plainValue (p, "quality"), 1.0f);

    // Neither of these names a parameter: nothing changes and nothing breaks.
    p.setPanelParameter (-1, 0.5f);
    // One past the last panel row. In paramIds this index belongs to ambient, so the panel setter
    // has to test against the panel count and not the length of the whole list.
    p.setPanelParameter (kNumPanelParams, 0.5f);
    p.setParameterById ("no_such_id", 0.5f);
    p.setParameterById ("", 0.5f);
    EXPECT_FLOAT_EQ (plainValue (p, "master"), 0.3f);
}

TEST (Processor, GetSettingReadsByExactId)
{
    VantorProcessor p;
    p.setParameterById ("kb_bpm", 90.0f);
    EXPECT_EQ (p.getSetting ("kb_bpm"), 90.0f);
    EXPECT_FLOAT_EQ (p.getSetting ("ambient"), 0.18f);
    EXPECT_EQ (p.getSetting ("quality"), 1.0f);
    // Zero is the answer for any id that is not a setting, including one with the wrong case, so a
    // caller cannot tell a misspelt id from a setting that is at zero.
    EXPECT_EQ (p.getSetting ("master"), 0.0f); // a panel parameter, not a setting
    EXPECT_EQ (p.getSetting ("Kb_bpm"), 0.0f);
}

TEST (Processor, CreatesAnEditor)
{
    VantorProcessor p;
    // The caller owns the editor that createEditor returns. Declared after the processor, it is
    // destroyed first, which it needs because it holds a reference to that processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->processor, &p);
}
