#include "Lfo.h"
#include "DspPrimitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The waveform written the plain way: a triangle 0..10..0 V cross-faded into a half-cycle square.
double referenceOut (double phase, double wave)
{
    const double tri = phase < 0.5 ? 2 * phase : 2 - 2 * phase;
    const double sq = phase < 0.5 ? 1 : 0;
    return (tri + std::clamp (wave, 0.0, 1.0) * (sq - tri)) * 10;
}

// Seconds between the first two upward crossings of 5 V of a free-running triangle.
double measuredPeriod (float hz, float rate)
{
    Lfo lfo;
    float previous = lfo.tick (hz, 0.0f, rate);
    long first = -1;
    for (long n = 1; n < long (rate) * 600; ++n)
    {
        const float v = lfo.tick (hz, 0.0f, rate);
        if (previous <= 5.0f && v > 5.0f)
        {
            if (first >= 0)
                return (n - first) / double (rate);
            first = n;
        }
        previous = v;
    }
    return -1.0;
}
} // namespace

TEST (Lfo, WaveShapesAcrossTheCycle)
{
    const float waves[] = { 0.0f, 0.3f, 1.0f, -0.5f, 2.0f };
    for (float wave : waves)
    {
        Lfo lfo;
        double phase = 0.0;
        for (int i = 0; i < 1000; ++i)
        {
            phase += 0.0037;
            if (phase >= 1.0)
                phase -= 1.0;
            const float out = lfo.tick (0.0037f * 1000.0f, wave, 1000.0f);
            ASSERT_NEAR (out, referenceOut (phase, wave), 1.0e-3) << wave << " at " << phase;
            ASSERT_EQ (out, lfo.out);
        }
    }
    // The labelled points of a triangle: 0 V at the start of the cycle, 10 V in the middle.
    Lfo lfo;
    EXPECT_EQ (lfo.tick (0.0f, 0.0f, 48000.0f), 0.0f);
    lfo.phase = 0.5f;
    EXPECT_EQ (lfo.tick (0.0f, 0.0f, 48000.0f), 10.0f);
    EXPECT_EQ (lfo.tick (0.0f, 1.0f, 48000.0f), 0.0f);
}

TEST (Lfo, FreeRatesFollowKnobAndSpeedSwitch)
{
    struct Case
    {
        float knob, speed, lo, hi;
        double expectedHz;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.02f, 5.0f, 0.02 }, // LFO A slowest: 50 s period
        { 1.0f, 1.0f, 0.02f, 5.0f, 5.0 },
        { 0.5f, 1.0f, 0.02f, 5.0f, 0.02 * std::sqrt (250.0) },        // about 0.316 Hz
        { 1.0f, 0.0f, 0.02f, 5.0f, 5.0 / 6.0 },                       // "/6"
        { 0.5f, 2.0f, 0.02f, 5.0f, 0.02 * std::sqrt (250.0) * 10.0 }, // "x10"
        { 0.55f, 1.0f, 0.2f, 40.0f, 0.2 * std::pow (200.0, 0.55) },   // LFO B default
        { 0.45f, 1.0f, 0.3f, 30.0f, 0.3 * std::pow (100.0, 0.45) },   // pulser default, about 2.38 Hz
        { 1.0f, 2.0f, 0.2f, 40.0f, 400.0 },
    };
    for (const auto& c : cases)
    {
        const float hz = expRange (c.knob, c.lo, c.hi) * lfoSpeedFactor (c.speed);
        EXPECT_NEAR (hz, c.expectedHz, c.expectedHz * 1.0e-5) << c.knob << " speed " << c.speed;
        const auto rate = float (c.expectedHz * 1000.0);
        EXPECT_NEAR (measuredPeriod (hz, rate), 1.0 / c.expectedHz, 2.0 / rate + 1.0e-3 / c.expectedHz)
            << c.knob << " speed " << c.speed;
    }
    EXPECT_FLOAT_EQ (lfoSpeedFactor (0.49f), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ (lfoSpeedFactor (0.5f), 1.0f);
    EXPECT_FLOAT_EQ (lfoSpeedFactor (1.5f), 10.0f);
    EXPECT_FLOAT_EQ (lfoSpeedFactor (std::numeric_limits<float>::quiet_NaN()), 1.0f / 6.0f);
}

TEST (Lfo, SyncedPhaseComesFromTheBeatPosition)
{
    struct Case
    {
        double ppq, beats;
        float wave;
        double phase;
    };
    const Case cases[] = {
        { 6.0, 4.0, 0.0f, 0.5 }, // halfway through a 4-beat cycle: the triangle's top
        { 6.0, 4.0, 1.0f, 0.5 }, // the square's low half starts there
        { 0.0, 4.0, 1.0f, 0.0 },          { 9.0, 4.0, 0.0f, 0.25 }, { 1.125, 0.25, 0.0f, 0.5 },
        { -1.0, 4.0, 0.0f, 0.75 },  // before the song start the cycle still lines up
        { 1.0005, 0.0, 0.0f, 0.5 }, // beats 0 means 0.001 quarter notes
        { 1.0e12 + 0.5, 1.0, 0.0f, 0.5 },
    };
    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.phase = 0.9f;
        const float out = lfo.sync (c.ppq, c.beats, c.wave);
        EXPECT_NEAR (lfo.phase, c.phase, 1.0e-6) << c.ppq << " / " << c.beats;
        EXPECT_NEAR (out, referenceOut (c.phase, c.wave), 1.0e-4) << c.ppq << " / " << c.beats;
    }

    // The rate knob plays no part while synced, and free running goes on from the synced phase.
    Lfo lfo;
    lfo.sync (3.0, 4.0, 0.0f);
    lfo.tick (1000.0f, 0.0f, 100000.0f);
    EXPECT_NEAR (lfo.phase, 0.76f, 1.0e-6f);
}

TEST (Lfo, NonFiniteHostPositionKeepsThePhase)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double ppq, beats;
    };
    const Case cases[] = { { nan, 4.0 }, { inf, 4.0 }, { -inf, 1.0 }, { 1.0e308, 0.0 } };
    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.phase = 0.3f;
        const float out = lfo.sync (c.ppq, c.beats, 0.0f);
        EXPECT_EQ (lfo.phase, 0.3f) << c.ppq << " / " << c.beats;
        EXPECT_NEAR (out, 6.0f, 1.0e-5f);
    }

    // A fraction that rounds up to 1 in float wraps to the start of the cycle.
    Lfo lfo;
    lfo.sync (4.0 - 1.0e-12, 4.0, 0.0f);
    EXPECT_GE (lfo.phase, 0.0f);
    EXPECT_LT (lfo.phase, 1.0f);
}

// The oversampled ticks of one sample repeat its position, and sync skips a position it has just taken,
// but only when the very bits repeat: -0 after +0, or a phase moved in between, take it again.
TEST (Lfo, SyncSkipsOnlyTheVeryPositionItTook)
{
    Lfo lfo;
    lfo.sync (0.0, 1.0, 0.0f);
    EXPECT_FALSE (std::signbit (lfo.phase));
    lfo.sync (-0.0, 1.0, 0.0f);
    EXPECT_TRUE (std::signbit (lfo.phase));

    lfo.sync (2.5, 1.0, 0.0f);
    EXPECT_EQ (lfo.phase, 0.5f);
    lfo.phase = 0.9f;
    lfo.sync (2.5, 1.0, 0.0f);
    EXPECT_EQ (lfo.phase, 0.5f);
}

TEST (Lfo, PulserClockIsASymmetricSquare)
{
    Lfo pulser;
    const float hz = expRange (0.45f, 0.3f, 30.0f);
    const float rate = 48000.0f;
    int high = 0, edges = 0;
    float previous = pulserClockVolts (pulser.out);
    const int n = 48000 * 10;
    for (int i = 0; i < n; ++i)
    {
        const float v = pulserClockVolts (pulser.tick (hz, 1.0f, rate));
        ASSERT_TRUE (v == 10.0f || v == -10.0f);
        high += v > 0.0f;
        edges += v > 0.0f && previous < 0.0f;
        previous = v;
    }
    EXPECT_NEAR (double (high) / n, 0.5, 0.005);
    EXPECT_NEAR (edges, 10.0 * hz, 1.0);

    // Synced, one cycle per pulser division: high for its first half.
    EXPECT_EQ (pulserClockVolts (pulser.sync (2.1, 0.25, 1.0f)), 10.0f);
    EXPECT_EQ (pulserClockVolts (pulser.sync (2.2, 0.25, 1.0f)), -10.0f);
}
