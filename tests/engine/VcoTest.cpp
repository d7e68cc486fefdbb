#include "Vco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Frequency the oscillator runs at, read from one phase step from 0 (where float resolves it best).
float measuredHz (int octave, float tune, float voct, float fmCv, float fmAmount, float rate)
{
    Vco v;
    v.tick (octave, tune, voct, fmCv, fmAmount, Vco::saw, 0.5f, 0.0f, rate);
    return (v.phase > 0.5f ? v.phase - 1.0f : v.phase) * rate;
}

// The waves written the plain way, without band-limiting.
double naiveWave (int wave, double p, double pw)
{
    const double s = std::sin (2.0 * kPi * p);
    switch (wave)
    {
        case 0: return s;
        case 1: return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
        case 2: return 2 * p - 1;
        case 3: return p < std::clamp (pw, 0.03, 0.97) ? 1.0 : -1.0;
        case 4:
        {
            const double w = std::clamp (pw, 0.02, 0.98);
            return p < w ? 2 * p / w - 1 : 1 - 2 * (p - w) / (1 - w);
        }
        default:
        {
            const double t = p < 0.25 ? 4 * p : (p < 0.75 ? 2 - 4 * p : 4 * p - 4);
            return s + std::clamp (pw, 0.0, 1.0) * (t - s);
        }
    }
}
} // namespace

TEST (Vco, OctaveSwitchTuneAndVoltPerOctave)
{
    struct Case
    {
        int octave;
        float tune, voct;
        double expectedHz;
    };
    const Case cases[] = {
        { 4, 0.5f, 0.0f, 130.81 }, // 8' at the centre of the tune knob
        { 0, 0.5f, 0.0f, 2.044 },  // LO
        { 7, 0.5f, 0.0f, 1046.5 }, // 1'
        { 4, 0.0f, 0.0f, 130.81 / std::sqrt (2.0) },
        { 4, 1.0f, 0.0f, 130.81 * std::sqrt (2.0) },
        { 4, 0.5f, 1.0f, 261.62 }, // +1 V doubles
        { 4, 0.5f, -2.0f, 130.81 / 4 },
        { 4, 0.5f, 1.0f / 12, 130.81 * std::pow (2.0, 1.0 / 12) },
        { -3, 0.5f, 0.0f, 2.044 }, // switch positions outside the table hold at its ends
        { 12, 0.5f, 0.0f, 1046.5 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (measuredHz (c.octave, c.tune, c.voct, 0.0f, 0.0f, 48000.0f), c.expectedHz,
                     c.expectedHz * 2.0e-5)
            << "octave " << c.octave << " tune " << c.tune << " voct " << c.voct;

    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (measuredHz (i, 0.5f, 0.0f, 0.0f, 0.0f, 96000.0f), kVcoOctaves[i],
                     kVcoOctaves[i] * 2.0e-5);
}

TEST (Vco, FrequencyIsHeldBelowNyquistBothWays)
{
    EXPECT_NEAR (measuredHz (7, 1.0f, 10.0f, 0.0f, 0.0f, 48000.0f), 21600.0f, 1.0f);
    EXPECT_NEAR (measuredHz (7, 1.0f, 10.0f, -5.0f, 1.0f, 48000.0f), -21600.0f, 1.0f);
    EXPECT_NEAR (measuredHz (7, 1.0f, 10.0f, 0.0f, 0.0f, 192000.0f), 86400.0f, 4.0f);
}

TEST (Vco, LinearFmIsThroughZero)
{
    struct Case
    {
        float fmCv, fmAmount;
        double ratio;
    };
    // VCO A into VCO B (+-5 V) at full amount swings between -1 and 3 times the pitch.
    const Case cases[] = { { 5.0f, 1.0f, 3.0 },
                           { -5.0f, 1.0f, -1.0 },
                           { -2.5f, 1.0f, 0.0 },
                           { 5.0f, 0.5f, 2.0 },
                           { 5.0f, 0.0f, 1.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR (measuredHz (4, 0.5f, 0.0f, c.fmCv, c.fmAmount, 48000.0f), 130.81 * c.ratio, 0.01)
            << c.fmCv << " x " << c.fmAmount;

    // Running backwards the phase wraps from 0 to the top of the cycle.
    Vco v;
    v.phase = 0.001f;
    v.tick (7, 0.5f, 0.0f, -5.0f, 1.0f, Vco::saw, 0.5f, 0.0f, 48000.0f);
    EXPECT_NEAR (v.phase, 1.0f + 0.001f - 1046.5f / 48000.0f, 1.0e-5f);
    for (int i = 0; i < 100000; ++i)
    {
        v.tick (0, 0.5f, 0.0f, -5.0f, 1.0f, Vco::saw, 0.5f, 0.0f, 48000.0f);
        ASSERT_GE (v.phase, 0.0f);
        ASSERT_LT (v.phase, 1.0f);
    }
}

TEST (Vco, WavesFollowTheirShapesAwayFromEdges)
{
    const float pws[] = { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f };
    const float rate = 48000.0f;
    for (int wave = 0; wave <= 5; ++wave)
        for (float pw : pws)
        {
            // A slow oscillator: the band-limiting touches only the samples right at an edge.
            Vco v;
            const double inc = 2.044 / rate;
            for (int i = 0; i < 24000; ++i)
            {
                const float p = v.phase;
                const float sample = v.tick (0, 0.5f, 0.0f, 0.0f, 0.0f, wave, pw, 0.0f, rate);
                const double w3 = std::clamp (double (pw), 0.03, 0.97);
                const bool nearEdge = p < 2 * inc || p > 1 - 2 * inc || std::fabs (p - w3) < 2 * inc;
                if (!nearEdge || wave == 0 || wave == 1 || wave >= 4)
                {
                    ASSERT_NEAR (sample, naiveWave (wave, p, pw), 2.0e-4)
                        << "wave " << wave << " pw " << pw << " phase " << p;
                }
            }
        }
}

TEST (Vco, OutOfRangeWaveIndexIsTheSineToTriangleBlend)
{
    for (int wave : { 6, 42, -1 })
    {
        Vco a, b;
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ (a.tick (4, 0.5f, 0.0f, 0.0f, 0.0f, wave, 0.3f, 0.0f, 48000.0f),
                       b.tick (4, 0.5f, 0.0f, 0.0f, 0.0f, Vco::sineToTri, 0.3f, 0.0f, 48000.0f));
    }
}

TEST (Vco, EdgesAreBandLimited)
{
    // At the wrap the saw's corrected sample sits between the two levels instead of jumping.
    Vco saw;
    saw.phase = 0.0f;
    EXPECT_NEAR (saw.tick (4, 0.5f, 0.0f, 0.0f, 0.0f, Vco::saw, 0.5f, 0.0f, 48000.0f), 0.0f, 1.0e-6f);

    // Square with PW 0.5: the rising edge at 0 and the falling edge at 0.5 both land on 0.
    for (float p : { 0.0f, 0.5f })
    {
        Vco sq;
        sq.phase = p;
        EXPECT_NEAR (sq.tick (4, 0.5f, 0.0f, 0.0f, 0.0f, Vco::square, 0.5f, 0.0f, 48000.0f), 0.0f, 1.0e-6f)
            << p;
    }
}

TEST (Vco, SquareDutyCycleFollowsPwWithinItsLimits)
{
    struct Case
    {
        float pw;
        double duty;
    };
    const Case cases[] = { { 0.5f, 0.5 }, { 0.0f, 0.03 }, { 1.0f, 0.97 }, { 0.25f, 0.25 }, { -3.0f, 0.03 } };
    for (const auto& c : cases)
    {
        Vco v;
        int high = 0;
        const int n = 96000 * 10; // about 1300 cycles
        for (int i = 0; i < n; ++i)
            if (v.tick (4, 0.5f, 0.0f, 0.0f, 0.0f, Vco::square, c.pw, 0.0f, 96000.0f) > 0.0f)
                ++high;
        EXPECT_NEAR (double (high) / n, c.duty, 0.002) << c.pw;
    }
}

TEST (Vco, SyncResetsOnlyOnARisingCrossingOfZero)
{
    struct Case
    {
        const char* name;
        float signal[6];
        int resets; // ticks whose phase was taken back to 0
    };
    const Case cases[] = {
        { "one rising crossing", { -1, -1, 2, 2, 2, 2 }, 1 },
        { "high from the start counts once", { 3, 3, 3, 3, 3, 3 }, 1 },
        { "square wave", { -5, 5, -5, 5, -5, 5 }, 3 },
        { "exactly 0 V is low", { 0, -1, 0, 0, -2, 0 }, 0 },
        { "falling crossings do nothing", { 1, -1, -1, -1, -1, -1 }, 1 },
        { "tiny positive counts", { 0, 1.0e-6f, 0, 1.0e-6f, 0, 0 }, 2 },
    };
    for (const auto& c : cases)
    {
        Vco v;
        v.phase = 0.6f;
        int resets = 0;
        for (float s : c.signal)
        {
            const float before = v.phase;
            const float sample = v.tick (4, 0.5f, 0.0f, 0.0f, 0.0f, Vco::triangle, 0.5f, s, 48000.0f);
            if (sample == -1.0f && before != 0.0f)
                ++resets;
        }
        EXPECT_EQ (resets, c.resets) << c.name;
    }
}

// Prepared runs leave the octave and rate out of the per-tick check; a run at a new octave or rate with
// the same pitch and FM must still take the new step, tick for tick as the plain tick does.
TEST (Vco, PreparedRunsFollowTheOctaveAndRateOfEachRun)
{
    struct Run
    {
        int octave;
        float rate;
    };
    const Run runs[] = {
        { 4, 96000.0f }, { 4, 96000.0f }, { 6, 96000.0f }, { 6, 48000.0f }, { 0, 192000.0f }
    };

    Vco prepared, plain;
    for (const auto& run : runs)
    {
        prepared.prepareTicks (run.octave, run.rate);
        for (int t = 0; t < 300; ++t)
        {
            const float voct = t >= 100 && t < 200 ? 0.5f : 0.25f; // as it was when the run began
            const float a =
                prepared.tickPrepared (run.octave, 0.5f, voct, 1.0f, 0.2f, Vco::saw, 0.5f, 0.0f, run.rate);
            const float b = plain.tick (run.octave, 0.5f, voct, 1.0f, 0.2f, Vco::saw, 0.5f, 0.0f, run.rate);
            ASSERT_EQ (a, b) << run.octave << " at " << run.rate << ", tick " << t;
            ASSERT_EQ (prepared.inc, plain.inc) << run.octave << " at " << run.rate << ", tick " << t;
        }
    }
}
