#include "PresetAudition.h"

#include <gtest/gtest.h>

// Every factory preset, played as its document suggests for a few seconds at 48 kHz, sounds: finite,
// audible, at a sensible level without reaching full scale, and unlike every other preset.
TEST (FactoryPresetSound, EveryPresetSoundsAndSoundsLikeItself)
{
    constexpr double kSeconds = 4.0;
    std::vector<std::pair<juce::String, vantor::test::SoundFeatures>> sounds;

    VantorProcessor lister;
    const auto list = lister.presets();
    for (size_t i = 0; i < list->size(); ++i)
    {
        const auto& entry = (*list)[i];
        ASSERT_TRUE (entry.isFactory);
        SCOPED_TRACE (entry.name);

        VantorProcessor p;
        p.loadPreset ((int) i);
        const auto features = vantor::test::analyse (vantor::test::renderDemo (p, entry.json, kSeconds));

        EXPECT_TRUE (features.finite);
        EXPECT_GT (features.rmsDb, -30.0f) << "audible";
        EXPECT_LT (features.rmsDb, -10.0f) << "not too loud";
        EXPECT_LT (features.peak, 0.95f) << "stays below the output's soft clip";
        EXPECT_LT (features.nearFullScale, 0.001f);
        sounds.emplace_back (entry.name, features);
    }
    ASSERT_EQ (sounds.size(), 29u);

    for (size_t a = 0; a < sounds.size(); ++a)
        for (size_t b = a + 1; b < sounds.size(); ++b)
            EXPECT_GT (vantor::test::distance (sounds[a].second, sounds[b].second), 1.0f)
                << sounds[a].first << " and " << sounds[b].first << " sound alike";
}
