#include "PresetAudition.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <map>

// Every factory preset, played as its document suggests for 20 s at 48 kHz, sounds as a listener
// expects of it: at one loudness, below the true-peak ceiling, with nothing under hearing, centred,
// moving where its name promises movement, carrying the traits of the sound it is named after, and
// unlike every other preset.
namespace
{
constexpr double kSeconds = 20.0;
constexpr double kTargetLufs = -15.5; // holds "Init" and "Sequenced Plates" as they ship
constexpr double kLoudnessTolerance = 1.5;
constexpr double kTruePeakCeiling = -1.0;
constexpr double kMaxLowShare = 0.02;   // energy under 20 Hz
constexpr double kMaxLowLineDb = -20.0; // a line under 25 Hz holding 1 % of the energy is a tone
constexpr double kMaxImbalanceDb = 2.0;

enum class Trait
{
    none,
    moves,      // storms, swarms, oceans, orbs, birds, volleys, rituals ...
    bell,       // inharmonic strikes that ring down
    choir,      // a formant band
    percussion, // sharp attacks that fall away
    flute,      // a near-sine tone
    arpeggio    // notes that stand out of the bed
};

struct Expectation
{
    std::vector<Trait> traits;
    bool fixed = false; // the patch ships as it is; only its loudness and peak are held to the rest
};

const std::map<juce::String, Expectation>& expectations()
{
    static const std::map<juce::String, Expectation> table{
        { "Init", { {}, true } },
        { "Cathedral of A", {} },
        { "Low Choir", { { Trait::choir } } },
        { "Swarm", { { Trait::moves } } },
        { "Fifth Machine", {} },
        { "Microtonal Fog", {} },
        { "Volt Storm", { { Trait::moves } } },
        { "Shimmer Garden", {} },
        { "Breathing Orbs", { { Trait::moves } } },
        { "Tape Memory", {} },
        { "Ocean of Noise", { { Trait::moves } } },
        { "Reverse Hymn", {} },
        { "Siren Tower", { { Trait::moves } } },
        { "Birds at Dusk", { { Trait::moves } } },
        { "Space Monster", { { Trait::moves } } },
        { "Volleys", { { Trait::moves } } },
        { "Random Robot", { { Trait::moves } } },
        { "Berlin Five", {} },
        { "Pulser Ritual", { { Trait::moves, Trait::percussion } } },
        { "Techno Monster", {} },
        { "Flute Lead", { { Trait::flute } } },
        { "Arp Constellation", { { Trait::arpeggio } } },
        { "Binaural VCOs", { { Trait::moves } } },
        { "Pressure Pad", {} },
        { "Sequenced Plates", { {}, true } },
        { "Piezo Percussion", { { Trait::percussion } } },
        { "Joystick Space", { { Trait::moves } } },
        { "Ring Bells", { { Trait::bell } } },
        { "Crushed Choir", { { Trait::choir, Trait::moves } } },
    };
    return table;
}

void print (const juce::String& name, const vantor::test::SoundFeatures& f)
{
    std::cout << std::fixed << std::setprecision (1) << std::setw (18) << name.toStdString() << std::setw (7)
              << f.loudnessLufs << " LUFS" << std::setw (6) << f.truePeakDb << " dBTP" << std::setw (6)
              << 100.0 * f.lowShare << " % <20 Hz" << std::setw (7) << f.lowLineDb << " dB line"
              << std::setw (6) << f.balanceLu << "/" << f.balanceRmsDb << " L-R" << std::setw (6)
              << f.bandMovementDb << " dB/" << std::setprecision (2) << f.centroidMovement << " oct move"
              << std::setprecision (1) << std::setw (5) << f.onsetsPerSecond << " hits/s" << std::setw (6)
              << f.strikeDecayDb << "/" << f.ringDecayDb << " dB fall" << std::setprecision (2)
              << std::setw (6) << f.inharmonicShare << " inharm" << std::setprecision (1) << std::setw (6)
              << f.formantDb << " formant" << std::setprecision (2) << std::setw (5) << f.formantShare
              << " vowel" << std::setprecision (1) << std::setw (6) << f.brightness << " bright" << std::endl;
}

void expectTrait (Trait trait, const vantor::test::SoundFeatures& f)
{
    switch (trait)
    {
        case Trait::none: break;
        case Trait::moves:
            EXPECT_TRUE (f.bandMovementDb >= 1.5 || f.centroidMovement >= 0.15)
                << "static: octave levels wander " << f.bandMovementDb << " dB, centroid "
                << f.centroidMovement << " octaves";
            break;
        case Trait::bell:
            EXPECT_GE (f.onsetsPerSecond, 0.3) << "struck";
            EXPECT_GE (f.inharmonicShare, 0.3) << "partials off the harmonic series";
            EXPECT_GE (f.ringDecayDb, 12.0) << "rings down after each strike";
            break;
        case Trait::choir:
            EXPECT_GE (f.formantDb, 10.0) << "a formant band above the spectrum's tilt";
            EXPECT_GE (f.formantShare, 0.5) << "most of the energy where vowels sit";
            break;
        case Trait::percussion:
            EXPECT_GE (f.onsetsPerSecond, 1.0) << "sharp attacks";
            EXPECT_GE (f.strikeDecayDb, 6.0) << "each hit falls away";
            break;
        case Trait::flute:
            EXPECT_LT (f.brightness, 0.5) << "a near-sine tone";
            EXPECT_GE (f.formantDb, 20.0) << "its energy in one band";
            break;
        case Trait::arpeggio:
            EXPECT_GE (f.onsetsPerSecond, 2.0) << "the notes stand out of the bed";
            EXPECT_GE (f.strikeDecayDb, 6.0);
            break;
    }
}
} // namespace

TEST (FactoryPresetSound, EveryPresetSoundsLikeItsName)
{
    VantorProcessor lister;
    const auto list = lister.presets();
    ASSERT_EQ (list->size(), 29u);

    std::vector<juce::var> documents;
    for (const auto& entry : *list)
    {
        ASSERT_TRUE (entry.isFactory);
        documents.push_back (entry.json);
    }
    const auto results = vantor::test::auditionAll (documents, kSeconds);

    std::vector<std::pair<juce::String, vantor::test::SoundFeatures>> sounds;
    for (size_t i = 0; i < list->size(); ++i)
    {
        const auto& name = (*list)[i].name;
        const auto& f = results[i].second;
        SCOPED_TRACE (name);
        print (name, f);

        ASSERT_TRUE (f.finite);
        EXPECT_LT (f.peak, 0.95f) << "stays below the output's soft clip";
        EXPECT_LT (f.nearFullScale, 0.001f);
        EXPECT_NEAR (f.loudnessLufs, kTargetLufs, kLoudnessTolerance) << "integrated loudness";
        EXPECT_LE (f.truePeakDb, kTruePeakCeiling);

        const auto expectation = expectations().find (name);
        ASSERT_NE (expectation, expectations().end()) << "a factory preset the table does not know";
        if (!expectation->second.fixed)
        {
            EXPECT_LE (f.lowShare, kMaxLowShare) << "energy below 20 Hz";
            EXPECT_LE (f.lowLineDb, kMaxLowLineDb) << "a steady tone below 25 Hz";
            EXPECT_LE (std::abs (f.balanceLu), kMaxImbalanceDb) << "loudness leans to one side";
            EXPECT_LE (std::abs (f.balanceRmsDb), kMaxImbalanceDb) << "level leans to one side";
            for (const auto trait : expectation->second.traits)
                expectTrait (trait, f);
        }
        sounds.emplace_back (name, f);
    }

    for (size_t a = 0; a < sounds.size(); ++a)
        for (size_t b = a + 1; b < sounds.size(); ++b)
            EXPECT_GT (vantor::test::distance (sounds[a].second, sounds[b].second), 1.0f)
                << sounds[a].first << " and " << sounds[b].first << " sound alike";
}

// The meters themselves, on signals whose answers are known, so a preset that passes is measured
// rather than waved through.
TEST (FactoryPresetSound, MetersReadKnownSignals)
{
    constexpr double rate = 48000.0;
    const auto seconds = (size_t) (10.0 * rate);
    auto make = [&] (auto&& sample)
    {
        vantor::test::StereoRender r;
        r.sampleRate = rate;
        for (size_t i = 0; i < seconds; ++i)
        {
            const auto [l, rr] = sample ((double) i / rate);
            r.left.push_back ((float) l);
            r.right.push_back ((float) rr);
        }
        return r;
    };
    const double twoPi = juce::MathConstants<double>::twoPi;

    // A 1 kHz sine at -20 dBFS in both channels reads -20 LUFS (EBU R128: -3.01 dB per channel
    // plus the 3 dB sum), its peak -20 dBTP, nothing low, centred and still.
    const auto sine = vantor::test::listen (make (
        [&] (double t)
        {
            const double s = 0.1 * std::sin (twoPi * 1000.0 * t);
            return std::pair{ s, s };
        }));
    EXPECT_NEAR (sine.loudnessLufs, -20.0, 0.2);
    EXPECT_NEAR (sine.truePeakDb, -20.0, 0.2);
    EXPECT_LT (sine.lowShare, 1.0e-4);
    EXPECT_NEAR (sine.balanceLu, 0.0, 0.01);
    EXPECT_LT (sine.bandMovementDb, 0.1);
    EXPECT_LT (sine.inharmonicShare, 0.05);

    // A 15 Hz tone under it is seen, and so is a left-only lean.
    const auto rumble = vantor::test::listen (make (
        [&] (double t)
        {
            const double s = 0.1 * std::sin (twoPi * 1000.0 * t) + 0.2 * std::sin (twoPi * 15.0 * t);
            return std::pair{ s, 0.5 * s };
        }));
    EXPECT_GT (rumble.lowShare, 0.5);
    EXPECT_GT (rumble.lowLineDb, -3.0);
    EXPECT_NEAR (rumble.balanceRmsDb, 6.0, 0.1);

    // A tone that swells and dims every four seconds moves; partials at 1 : 2.76 : 5.4 are
    // inharmonic; decaying strikes are counted and fall.
    const auto swell = vantor::test::listen (make (
        [&] (double t)
        {
            const double s = 0.1 * (1.2 + std::sin (twoPi * 0.25 * t)) * std::sin (twoPi * 440.0 * t);
            return std::pair{ s, s };
        }));
    EXPECT_GT (swell.bandMovementDb, 3.0);

    const auto bell = vantor::test::listen (make (
        [&] (double t)
        {
            const double since = std::fmod (t + 1.0, 2.0); // strikes at 1, 3, 5 ... s
            const double e = 0.3 * std::exp (-since * 4.0);
            const double s = e * (std::sin (twoPi * 200.0 * t) + 0.7 * std::sin (twoPi * 552.0 * t) +
                                  0.5 * std::sin (twoPi * 1080.0 * t));
            return std::pair{ s, s };
        }));
    EXPECT_NEAR (bell.onsetsPerSecond, 0.5, 0.06);
    EXPECT_GT (bell.inharmonicShare, 0.3);
    EXPECT_NEAR (bell.strikeDecayDb, 10.0 * std::log10 (std::exp (2.0)), 1.5); // 4/s over 0.25 s
    EXPECT_GT (bell.ringDecayDb, 25.0);
}
