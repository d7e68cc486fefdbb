/*
 * Ticks the noise voice one sample at a time and compares its public fields and output with values
 * worked out here. A test typically calls prepare() with a rate and seed, sets the knob fields,
 * calls update() and then ticks; some write the modulator phase directly to skip through a slow
 * cycle. The lane test drives a pair of voices through loadLanes, tickLanes and storeLanes beside
 * plain ticks. The last test runs the shared laws at one, four and eight lanes and compares the
 * results bit by bit.
 */
#include "NoiseVoice.h"

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float kRate = 48000.0f;

// A voice with FM, AM and noise off, playing at full level through the hold button.
NoiseVoice plainVoice (float pitch, bool hi)
{
    // The fields are written before update(). A test that changes fm, am, hold or an envelope knob
    // afterwards calls update() again before it ticks.
    NoiseVoice v;
    v.prepare (kRate, 13107);
    v.fm = false;
    v.am = false;
    v.noise = 0.0f;
    v.hold = true;
    v.pitch = pitch;
    v.hi = hi;
    v.update();
    return v;
}

// Frequency of the voice's output from the spacing of its rising zero crossings.
double measureFrequency (NoiseVoice& v, float cv, int ticks)
{
    // Measuring from the first rise to the last spreads the one-tick rounding of an edge over the
    // whole span. At 130.8 Hz a cycle is about 367 ticks, so 96000 ticks hold some 261 cycles and
    // one tick of error is about 0.001 percent.
    int first = -1, last = -1, rises = 0;
    float prev = v.tick (0.0f, cv, 0.0f, 0.0f);
    for (int i = 1; i < ticks; ++i)
    {
        const float y = v.tick (0.0f, cv, 0.0f, 0.0f);
        if (prev <= 0.0f && y > 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++rises;
        }
        prev = y;
    }
    // n rises enclose n - 1 cycles. With fewer than two there is no span to divide by, and the 0
    // returned fails the caller's tolerance check.
    return rises > 1 ? (rises - 1) * static_cast<double> (kRate) / (last - first) : 0.0;
}

// The tone oscillator's frequency in the last tick, from its phase step.
double toneStepHz (const NoiseVoice& v, float phaseBefore)
{
    // The phase wraps at 1, so a negative difference means one wrap in the tick. From 0.99 to 0.02
    // the difference is -0.97, adding 1 gives 0.03, and at 48 kHz that is 1440 Hz. This holds for
    // steps below one full cycle.
    float d = v.tonePhase - phaseBefore;
    if (d < 0.0f)
        d += 1.0f;
    return static_cast<double> (d) * kRate;
}
} // namespace

TEST (NoiseVoice, NoiseFollowsTheSeededXorshiftSequenceAndRestartsOnPrepare)
{
    for (uint32_t seed : { 13107u, 26214u, 7u })
    {
        NoiseVoice v;
        v.prepare (kRate, seed);
        v.update();

        // A separate copy of the generator, stepped once per tick from the same seed. The voice
        // must therefore draw exactly one word a tick, with no extra step in prepare() or
        // update().
        uint32_t x = seed;
        std::vector<float> firstRun;
        for (int i = 0; i < 1000; ++i)
        {
            v.tick (0.0f, 0.0f, 0.0f, 0.0f);
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The word is read as signed and scaled by about 2 to the power -31, so 0x40000000
            // gives about 0.5 and 0x80000000 about -1. The comparison is exact, so a change of
            // scale or shift order shows at once.
            ASSERT_EQ (v.noiseSample, static_cast<float> (static_cast<int32_t> (x)) * 4.656613e-10f)
                << "seed " << seed << " tick " << i;
            ASSERT_GE (v.noiseSample, -1.0f);
            ASSERT_LE (v.noiseSample, 1.0f);
            firstRun.push_back (v.noiseSample);
        }

        // The same seed has to rewind the generator; if the old state survived, the first tick
        // here would give the 1001st value.
        v.prepare (kRate, seed);
        for (int i = 0; i < 1000; ++i)
        {
            v.tick (0.0f, 0.0f, 0.0f, 0.0f);
            ASSERT_EQ (v.noiseSample, firstRun[static_cast<size_t> (i)]) << "seed " << seed << " tick " << i;
        }
    }

    NoiseVoice a, b;
    a.prepare (kRate, 13107);
    b.prepare (kRate, 26214);
    a.tick (0.0f, 0.0f, 0.0f, 0.0f);
    b.tick (0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NE (a.noiseSample, b.noiseSample);
}

TEST (NoiseVoice, ModulatorIsASquareHighForTheFirstHalfOfEachCycle)
{
    struct Case
    {
        float rate;
        bool x10;
        double hz;
    };
    // Rate 0 gives 0.1 Hz and rate 1 gives 30 Hz, with the middle at their geometric mean, sqrt
    // (0.1 * 30), about 1.73 Hz. The x10 switch multiplies the result by ten.
    const Case cases[] = { { 0.0f, false, 0.1 },
                           { 1.0f, false, 30.0 },
                           { 0.5f, false, std::sqrt (3.0) },
                           { 1.0f, true, 300.0 },
                           { 0.0f, true, 1.0 } };

    for (const auto& c : cases)
    {
        NoiseVoice v;
        v.prepare (kRate, 13107);
        v.rate = c.rate;
        v.x10 = c.x10;
        v.update();

        // Run to the start of the second cycle. The phase is a float sum, so slow rates drift
        // by a fraction of a percent.
        const double period = kRate / c.hz;
        int ticks = 0, high = 0;
        // Starting as if the tick before was high keeps the first tick of the first cycle from
        // counting as a rise.
        float prev = 12.0f;
        for (; ticks < 2 * period; ++ticks)
        {
            v.tick (0.0f, 0.0f, 0.0f, 0.0f);
            ASSERT_TRUE (v.modOut == 0.0f || v.modOut == 12.0f);
            if (ticks == 0)
            {
                EXPECT_EQ (v.modOut, 12.0f) << "a cycle starts high";
            }
            // The break comes before the counting, so ticks and high cover the first cycle alone:
            // at 30 Hz, 1600 ticks with 800 of them high. Without a second cycle the loop ends at
            // two periods, far outside the tolerance.
            if (prev == 0.0f && v.modOut == 12.0f)
                break;
            high += v.modOut > 0.0f ? 1 : 0;
            prev = v.modOut;
        }
        EXPECT_NEAR (ticks, period, 1.0 + period * 0.005) << "rate " << c.rate << " x10 " << c.x10;
        EXPECT_NEAR (high, period / 2, 1.0 + period * 0.005) << "rate " << c.rate << " x10 " << c.x10;
    }
}

TEST (NoiseVoice, ToneIsASteadySquareAtThePitchKnobAndCv)
{
    struct Case
    {
        float pitch;
        bool hi;
        float cv;
        double hz;
    };
    // The knob is exponential: 0.5 gives the geometric mean of 16.35 and 1046.5 Hz, about 130.8.
    // Five volts of CV are one octave, so +5 V doubles that to 261.6 Hz and -5 V halves it to 65.4
    // Hz.
    const Case cases[] = {
        { 0.5f, false, 0.0f, 130.8 }, { 0.0f, false, 0.0f, 16.35 },  { 1.0f, false, 0.0f, 1046.5 },
        { 0.0f, true, 0.0f, 130.81 }, { 0.5f, true, 0.0f, 587.3 },   { 0.5f, false, 5.0f, 261.6 },
        { 0.5f, false, -5.0f, 65.4 }, { 0.0f, false, -5.0f, 8.175 },
    };

    for (const auto& c : cases)
    {
        auto v = plainVoice (c.pitch, c.hi);
        EXPECT_NEAR (measureFrequency (v, c.cv, 96000), c.hz, c.hz * 0.003)
            << "pitch " << c.pitch << " hi " << c.hi << " cv " << c.cv;
    }

    // Level: about 0.45 on the flat parts of the square.
    auto v = plainVoice (0.5f, false);
    float peak = 0.0f;
    for (int i = 0; i < 4800; ++i)
        peak = std::max (peak, std::abs (v.tick (0.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_NEAR (peak, 0.45f, 0.01f);
}

TEST (NoiseVoice, ToneFrequencyIsHeldBetweenOneHertzAndTheCeiling)
{
    // Four octaves of FM down and -5 V would give 16.35 / 32 Hz.
    NoiseVoice low;
    // The fm switch stays at its default, which the drop depends on. With the divider at 0 the
    // modulator gets through quickly, so 2000 ticks, about 42 ms, are enough to reach the full
    // drop.
    low.prepare (kRate, 13107);
    low.pitch = 0.0f;
    low.fmAmount = 1.0f;
    low.divider = 0.0f;
    low.rate = 0.0f;
    low.update();
    low.modPhase = 0.6f; // in the low half, for seconds at 0.1 Hz
    for (int i = 0; i < 2000; ++i)
        low.tick (0.0f, -5.0f, 0.0f, 0.0f);
    float before = low.tonePhase;
    low.tick (0.0f, -5.0f, 0.0f, 0.0f);
    EXPECT_NEAR (toneStepHz (low, before), 1.0, 1.0e-3);

    // By the exponential knob law the top of the high range is about 2637 Hz, and 20 V adds four
    // octaves, to about 42 kHz. The ceiling of 0.45 times the rate has to stop it at 21600 Hz.
    NoiseVoice high = plainVoice (1.0f, true);
    before = high.tonePhase;
    high.tick (0.0f, 20.0f, 0.0f, 0.0f);
    EXPECT_NEAR (toneStepHz (high, before), 0.45 * kRate, 1.0);
}

TEST (NoiseVoice, FmTrillsOrGlidesThroughTheDivider)
{
    struct Case
    {
        float divider;
        bool glides;
    };
    for (const Case c : { Case{ 0.0f, false }, Case{ 1.0f, true } })
    {
        NoiseVoice v;
        v.prepare (kRate, 13107);
        v.pitch = 0.5f; // 130.8 Hz
        v.fmAmount = 1.0f;
        v.divider = c.divider;
        v.rate = 0.0f; // 0.1 Hz: five seconds high, then five low
        v.update();

        // 50 ms into the high half, then 50 ms into the low half.
        auto hzAt = [&v] (int ticks)
        {
            // Just the last tick of the window is measured, so the result is the pitch at its end
            // and not an average over it.
            for (int i = 0; i < ticks - 1; ++i)
                v.tick (0.0f, 0.0f, 0.0f, 0.0f);
            const float before = v.tonePhase;
            v.tick (0.0f, 0.0f, 0.0f, 0.0f);
            return toneStepHz (v, before);
        };
        const double up = hzAt (2400);
        // Jumps to the low half instead of running out the five seconds. The divider's state is
        // left alone, so a glide goes on from where the first window ended.
        v.modPhase = 0.5f;
        const double down = hzAt (2400);

        if (!c.glides)
        {
            // Without a glide the pitch reaches both ends inside the window: 130.8 * 16 = 2092.8
            // Hz and 130.8 / 16 = 8.175 Hz.
            EXPECT_NEAR (up, 130.8 * 16.0, 130.8 * 16.0 * 0.003);
            EXPECT_NEAR (down, 130.8 / 16.0, 130.8 / 16.0 * 0.003);
        }
        else
        {
            // 350 ms time constant: after 50 ms the pitch has moved only part of the way.
            const double expectedUp = 130.8 * std::exp2 (8.0 * (1.0 - std::exp (-0.05 / 0.3504)) - 4.0);
            // The glide starts four octaves below the knob and covers about 13 percent of the
            // eight-octave span in 50 ms. That is 1.06 octaves up, to about 17.1 Hz.
            EXPECT_NEAR (up, expectedUp, expectedUp * 0.01);
            EXPECT_GT (down, 130.8 / 16.0 * 1.5);
            EXPECT_LT (down, up);
        }
    }
}

TEST (NoiseVoice, AmChopsTheToneWithTheModulator)
{
    for (bool fm : { false, true })
    {
        NoiseVoice v = plainVoice (0.5f, false);
        v.am = true;
        v.fm = fm;
        // At 0.1 Hz one half lasts 240000 ticks, so the runs of 2000 ticks below meet no modulator
        // edge of their own.
        v.rate = 0.0f;
        v.update();

        float highPeak = 0.0f, lowPeak = 0.0f;
        for (int i = 0; i < 2000; ++i)
            v.tick (0.0f, 0.0f, 0.0f, 0.0f); // amState settles at 1
        for (int i = 0; i < 2000; ++i)
            highPeak = std::max (highPeak, std::abs (v.tick (0.0f, 0.0f, 0.0f, 0.0f)));
        v.modPhase = 0.5f;
        for (int i = 0; i < 2000; ++i)
            v.tick (0.0f, 0.0f, 0.0f, 0.0f); // amState decays by 0.98 per tick
        // 0.98 to the power 2000 is about 3e-18, so the gain is far below the 1.0e-6 limit before
        // this peak is taken; about 680 ticks would be enough.
        for (int i = 0; i < 2000; ++i)
            lowPeak = std::max (lowPeak, std::abs (v.tick (0.0f, 0.0f, 0.0f, 0.0f)));

        EXPECT_NEAR (highPeak, 0.45f, 0.01f) << "fm " << fm;
        EXPECT_LT (lowPeak, 1.0e-6f) << "fm " << fm;
    }
}

TEST (NoiseVoice, NoiseKnobCrossfadesToneAgainstNoise)
{
    NoiseVoice v = plainVoice (0.0f, false); // 16 Hz: long flat halves
    // Set after update() with no second call, so this test relies on tick() reading the knob
    // itself.
    v.noise = 1.0f;
    for (int i = 0; i < 1000; ++i)
    {
        const float y = v.tick (0.0f, 0.0f, 0.0f, 0.0f);
        if (i < 4)
            continue; // the band-limited edge at the start
        // At full knob the noise comes in at 0.54 and the tone drops from 0.45 to 0.18. Taking the
        // noise away leaves the flat top or bottom of the square, hence the absolute value. A half
        // cycle at 16.35 Hz is about 1468 ticks, so no second edge falls within these 1000.
        EXPECT_NEAR (std::abs (y - 0.54f * v.noiseSample), 0.18f, 1.0e-5f) << i;
    }
}

TEST (NoiseVoice, SampleAndHoldTakesOneSampleOnEachRisingClockEdge)
{
    // An edge means the clock going from 1.5 V or less to above it, and sampled is set for that
    // one tick. The held voltage is limited to 5 V either way, so 7 V is held as 5 and -9 V as -5.
    // Rows depend on the clock of the row before, so their order matters.
    struct Step
    {
        float clock, in;
        bool sampled;
        float held;
    };
    // Each row is one tick.
    const Step steps[] = {
        { 0.0f, 3.0f, false, 0.0f },   { 1.5f, 3.0f, false, 0.0f }, // exactly 1.5 V is low
        { 1.6f, 3.0f, true, 3.0f },    { 5.0f, 4.0f, false, 3.0f }, // staying high takes no more
        { 10.0f, -2.0f, false, 3.0f }, { 0.0f, -2.0f, false, 3.0f }, { 2.0f, 7.0f, true, 5.0f },
        { 0.0f, 1.0f, false, 5.0f },   { 2.0f, -9.0f, true, -5.0f }, { 2.0f, 0.5f, false, -5.0f },
    };

    NoiseVoice v;
    v.prepare (kRate, 13107);
    v.update();
    int row = 0;
    for (const auto& s : steps)
    {
        v.tick (0.0f, 0.0f, s.in, s.clock);
        EXPECT_EQ (v.sampled, s.sampled) << "row " << row;
        EXPECT_EQ (v.held, s.held) << "row " << row;
        ++row;
    }

    // Without a clock the held voltage never moves.
    for (int i = 0; i < 10000; ++i)
        v.tick (0.0f, 0.0f, 4.0f, 0.0f);
    EXPECT_EQ (v.held, -5.0f);
}

TEST (NoiseVoice, EnvelopeOpensOnGateAboveOneVoltOrHold)
{
    struct Case
    {
        float gate;
        bool hold;
        bool opens;
        bool fullAtOnce;
    };
    // The gate threshold is strict: 1.0 V stays closed and 1.01 V opens. Hold gives full level
    // without an attack ramp, which the last column tells apart from a gate.
    const Case cases[] = { { 0.0f, false, false, false },
                           { 1.0f, false, false, false },
                           { 1.01f, false, true, false },
                           { 10.0f, false, true, false },
                           { 0.0f, true, true, true } };

    for (const auto& c : cases)
    {
        NoiseVoice v = plainVoice (0.0f, false);
        v.hold = c.hold;
        v.update();
        float early = 0.0f; // the first ticks sit on the band-limited edge
        for (int i = 0; i < 8; ++i)
            early = std::max (early, std::abs (v.tick (c.gate, 0.0f, 0.0f, 0.0f)));
        // Eight ticks are about 0.17 ms, too short for the attack to come near the full 0.45, so a
        // peak above 0.4 means full level from the start.
        EXPECT_EQ (early > 0.4f, c.fullAtOnce) << "gate " << c.gate << " hold " << c.hold;
        for (int i = 0; i < 48000; ++i)
            v.tick (c.gate, 0.0f, 0.0f, 0.0f);
        // Exact comparison works because the envelope stops at its ends instead of creeping
        // towards them. The two checks together also rule out a value in between.
        EXPECT_EQ (v.envOut == 1.0f, c.opens) << "gate " << c.gate << " hold " << c.hold;
        EXPECT_EQ (v.envOut == 0.0f, !c.opens) << "gate " << c.gate << " hold " << c.hold;
    }
}

TEST (NoiseVoice, EnvelopeTimesFollowTheKnobs)
{
    // Attack aims at 1.25 and stops at 1: the top is reached after ln(5) time constants.
    struct AttackCase
    {
        float knob;
        double seconds;
    };
    for (const auto c : { AttackCase{ 0.0f, 0.001 }, AttackCase{ 0.5f, std::sqrt (0.005) } })
    {
        NoiseVoice v = plainVoice (0.5f, false);
        v.hold = false;
        v.attack = c.knob;
        v.update();
        int ticks = 0;
        while (v.envOut < 1.0f && ticks < 10 * static_cast<int> (kRate))
        {
            v.tick (10.0f, 0.0f, 0.0f, 0.0f);
            ++ticks;
        }
        // Solving 1.25 * (1 - exp (-t / tau)) = 1 gives exp (-t / tau) = 0.2, hence t = ln (5) *
        // tau. A constant of 1 ms takes about 77 ticks, and the 70.7 ms at knob 0.5 about 5463.
        const double expected = std::log (5.0) * c.seconds * kRate;
        EXPECT_NEAR (ticks, expected, 2.0 + expected * 0.002) << "attack " << c.knob;
    }

    struct ReleaseCase
    {
        float knob;
        float longRelease;
        double seconds;
    };
    // At knob 1, longRelease stretches the time constant from 3.2 to 12 seconds. Knob 0 gives 2
    // ms, or 96 ticks.
    const ReleaseCase releases[] = { { 1.0f, 0.0f, 3.2 }, { 1.0f, 1.0f, 12.0 }, { 0.0f, 0.0f, 0.002 } };
    for (const auto& c : releases)
    {
        NoiseVoice v = plainVoice (0.5f, false);
        v.hold = false;
        v.attack = 0.0f;
        v.release = c.knob;
        v.longRelease = c.longRelease;
        v.update();
        // The attack at knob 0 needs about 77 ticks, so 480 bring the envelope to exactly 1. The
        // release then starts from a known level and stands at exp (-1), about 0.368, after one
        // time constant.
        for (int i = 0; i < 480; ++i)
            v.tick (10.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ (v.envOut, 1.0f);
        const int tau = static_cast<int> (std::lround (c.seconds * kRate));
        for (int i = 0; i < tau; ++i)
            v.tick (0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_NEAR (v.envOut, std::exp (-1.0), 0.002) << "release " << c.knob << " long " << c.longRelease;
    }
}

TEST (NoiseVoice, TickAndUpdateNeverAllocate)
{
    NoiseVoice v;
    v.prepare (kRate * 4.0f, 26214);
    // The scope opens after prepare(), so just update() and the ticks are counted.
    vantor::test::AllocationScope scope;
    for (int block = 0; block < 100; ++block)
    {
        v.update();
        for (int i = 0; i < 128; ++i)
            v.tick (10.0f, 1.0f, v.noiseSample * 5.0f, (i & 16) ? 5.0f : 0.0f);
    }
    EXPECT_EQ (scope.count(), 0u);
}

// The engine runs both noise voices side by side in vector lanes, holding their state there through a
// piece. Each lane must give exactly what the voice's own tick gives, output fields included, for
// voices set apart from each other: FM or AM, hold, noise (a NaN one too), gates, S&H clocks, a CV
// that stands still for a while, and envelopes that come to rest at either end.
TEST (NoiseVoice, LanesMatchTheVoiceTick)
{
    struct Setting
    {
        bool fm, am, hold, x10, hi;
        float noise, rate, divider, release;
    };
    const Setting pairs[][2] = {
        { { true, false, false, false, false, 0.0f, 0.4f, 0.3f, 0.5f },
          { false, true, false, true, true, 0.5f, 0.9f, 0.0f, 0.0f } },
        { { false, true, true, false, true, 1.0f, 0.1f, 0.8f, 0.5f },
          { true, true, false, false, false, 0.2f, 0.6f, 0.5f, 0.1f } },
        { { true, false, false, true, false, std::nanf (""), 0.7f, 0.2f, 0.0f },
          { false, false, true, false, false, 0.0f, 0.0f, 1.0f, 0.5f } },
    };

    for (const auto& pair : pairs)
    {
        NoiseVoice lanesVoices[2], plain[2];
        for (int v = 0; v < 2; ++v)
        {
            auto& voice = lanesVoices[v];
            voice.prepare (96000.0f, v == 0 ? 13107u : 26214u);
            voice.fm = pair[v].fm;
            voice.am = pair[v].am;
            voice.hold = pair[v].hold;
            voice.x10 = pair[v].x10;
            voice.hi = pair[v].hi;
            voice.noise = pair[v].noise;
            voice.rate = pair[v].rate;
            voice.divider = pair[v].divider;
            voice.release = pair[v].release;
            voice.update();
            // Copied after update(), so both sides start from the same state and settings; from
            // here one moves by lanes and the other by tick().
            plain[v] = voice;
        }

        NoiseVoice::Lanes lanes;
        NoiseVoice::LaneOutputs outputs;
        NoiseVoice::loadLanes (lanesVoices, lanes);

        for (int t = 0; t < 40000; ++t)
        {
            // Four entries per input: lanes 2 and 3 get copies of lanes 0 and 1, and the checks
            // read the first two.
            float gates[4], cvs[4], shIns[4], clocks[4];
            for (int v = 0; v < 2; ++v)
            {
                gates[v] = gates[v + 2] = (t / (3000 + 1100 * v)) % 2 == 0 ? 10.0f : 0.0f;
                const bool standing = (t / 5000) % 2 == 1;
                // While standing, the CV keeps 0, 1 or 2 V for up to 700 ticks; otherwise it
                // follows a slow sine, so repeated and changing inputs are both covered.
                cvs[v] = cvs[v + 2] = standing ? static_cast<float> ((t / 700) % 3)
                                               : 2.0f * std::sin (0.001f * static_cast<float> (t * (v + 1)));
                // Read before either side ticks, so both get the previous tick's noise as the
                // sample input.
                shIns[v] = shIns[v + 2] = 5.0f * plain[v].noiseSample;
                clocks[v] = clocks[v + 2] = (t / (40 + 13 * v)) % 2 == 0 ? 3.0f : 0.0f;
            }

            NoiseVoice::tickLanes (lanesVoices, lanes, gates, cvs, shIns, clocks, outputs);

            for (int v = 0; v < 2; ++v)
            {
                const float expected = plain[v].tick (gates[v], cvs[v], shIns[v], clocks[v]);
                // NaN compares unequal to itself, so the pair with a NaN noise setting needs its
                // own check.
                if (std::isnan (expected))
                    ASSERT_TRUE (std::isnan (outputs.out[v])) << v << " at " << t;
                else
                    ASSERT_EQ (outputs.out[v], expected) << v << " at " << t;
                ASSERT_EQ (outputs.modOut[v], plain[v].modOut);
                ASSERT_EQ (outputs.envOut[v], plain[v].envOut);
                ASSERT_EQ (outputs.held[v], plain[v].held);
                ASSERT_EQ (lanesVoices[v].noiseSample, plain[v].noiseSample);
                ASSERT_EQ (((outputs.sampled >> v) & 1) != 0, plain[v].sampled);
            }

            // The phases, filter states and generator words are compared after storeLanes, once
            // the voices hold them again, and loadLanes then starts the next piece. 40000 ticks
            // make exactly 625 pieces of 64, so the last one is checked too.
            if (t % 64 == 63) // a piece ends
            {
                NoiseVoice::storeLanes (lanesVoices, lanes, outputs);
                for (int v = 0; v < 2; ++v)
                {
                    ASSERT_EQ (lanesVoices[v].tonePhase, plain[v].tonePhase);
                    ASSERT_EQ (lanesVoices[v].modPhase, plain[v].modPhase);
                    ASSERT_EQ (lanesVoices[v].divState, plain[v].divState);
                    ASSERT_EQ (lanesVoices[v].amState, plain[v].amState);
                    ASSERT_EQ (lanesVoices[v].rng, plain[v].rng);
                    ASSERT_EQ (lanesVoices[v].env.value, plain[v].env.value);
                }
                NoiseVoice::loadLanes (lanesVoices, lanes);
            }
        }
    }
}

namespace
{
// Sixteen lanes of edge values: signed zeros, the wrap points, denormals, infinities, a NaN.
constexpr float kDenormal = 1.0e-40f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Lane i here goes with lane i of kY. In lane 1 the zeros are equal but differ in sign, lanes 4
// and 15 sum to exactly 1, and lane 10 pairs two infinities.
const float kX[16] = { 0.0f,      -0.0f,      1.0f, -1.0f, 0.5f, 0.999f, 0.9995f, 1.5f,
                       kDenormal, -kDenormal, kInf, -kInf, kNaN, 2.75f,  1.0e30f, 0.25f };
const float kY[16] = { 0.0f,      0.0f,     1.0f, 1.0f,   0.5f, -0.5f, kNaN,  0.25f,
                       kDenormal, 1.0e-38f, kInf, 0.001f, 0.0f, 1.0f,  -kInf, 0.75f };
const uint32_t kWords[16] = { 0u,          1u,          7u,          13107u,      26214u,      0x80000000u,
                              0x7fffffffu, 0xffffffffu, 0xdeadbeefu, 0x00010000u, 0x80000001u, 0x12345678u,
                              0xfffffffeu, 0x40000000u, 0x3f800000u, 0xcafebabeu };
// Envelopes in groups of four: all at +0 and closed, at the top and open (one still attacking), a mix of
// both, and one at -0.
const float kEnvValue[16] = { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,  0.9995f, 1.0f, 0.999f,
                              0.0f, 1.0f, 0.0f, 1.0f, -0.0f, 0.0f,    0.0f, 0.0f };
const uint32_t kEnvGate[16] = { 0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u, 0, ~0u, 0, ~0u, 0, 0, 0, 0 };
const uint32_t kEnvAttacking[16] = { 0, 0, 0, 0, 0, 0, ~0u, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

struct LawResults
{
    uint32_t xorshift[16], noise[16], equal[16], plusZero[16], wrapped[16], stepped[16];
    bool resting[16]; // per group of W lanes, in its first lane
};

// Bit patterns let a NaN match the same NaN and tell -0 from +0, where == on floats does the
// opposite. T has to be four bytes long.
template <typename T>
uint32_t bitsOf (T x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// Feeds the sixteen edge values through the laws W lanes at a time. W has to divide 16, or the
// last group would read past the arrays. Inlining lets the eight-lane body take on its caller's
// AVX2 target.
template <int W>
VANTOR_ALWAYS_INLINE LawResults runLaws()
{
    using L = lanes::Lane<W>;
    LawResults r{};
    for (int at = 0; at < 16; at += W)
    {
        const L x = L::loadUnaligned (kX + at), y = L::loadUnaligned (kY + at);
        const auto words = lanes::Word<W>::load (kWords + at);
        alignas (32) uint32_t stepped[W];
        alignas (32) float values[4][W];
        lanes::xorshift32 (words).store (stepped);
        noiseLaw::noiseFrom (words).store (values[0]);
        noiseLaw::wrapModulator (x).store (values[1]);
        noiseLaw::nextTonePhase (x, y).store (values[2]);
        // bits() packs the comparison into an int with lane i in bit i, which the loop below
        // spreads out again.
        const int equal = (x == y).bits(), plusZero = lanes::isPlusZero (x).bits();
        for (int i = 0; i < W; ++i)
        {
            r.xorshift[at + i] = stepped[i];
            r.noise[at + i] = bitsOf (values[0][i]);
            r.wrapped[at + i] = bitsOf (values[1][i]);
            r.stepped[at + i] = bitsOf (values[2][i]);
            r.equal[at + i] = (equal >> i) & 1;
            r.plusZero[at + i] = (plusZero >> i) & 1;
        }
        // One answer covers the group, so it goes into the first lane; the other lanes keep the
        // false from the zero initialisation.
        r.resting[at] = lanes::arEnvelopesRest (L::loadUnaligned (kEnvValue + at),
                                                lanes::Mask<W>::load (kEnvAttacking + at),
                                                lanes::Mask<W>::load (kEnvGate + at));
    }
    return r;
}

// Eight lanes run as AVX2 vectors in the vector build, so only where the processor has it.
#if VANTOR_SIMD_AVX2
VANTOR_TARGET_AVX2 LawResults runLawsEightWide()
{
    return runLaws<8>();
}
bool eightWideRuns()
{
    // Asked at run time, because a build can hold AVX2 code that the processor running it lacks.
    // The eight-lane run must not be called unless this returns true.
    return __builtin_cpu_supports ("avx2") != 0;
}
#else
LawResults runLawsEightWide()
{
    return runLaws<8>();
}
bool eightWideRuns()
{
    return true;
}
#endif
} // namespace

// The laws a voice shares between its one-lane tick and its lanes, at every width on edge values: a wider
// lane gives each lane exactly what one lane gives.
TEST (NoiseVoice, LaneLawsMatchAcrossWidths)
{
    const LawResults one = runLaws<1>();
    const LawResults four = runLaws<4>();
    const bool withEight = eightWideRuns();
    const LawResults eight = withEight ? runLawsEightWide() : four;

    for (int i = 0; i < 16; ++i)
    {
        // Ties the one-lane law to the plain xorshift32; the wider runs are then compared with the
        // one-lane results.
        EXPECT_EQ (one.xorshift[i], xorshift32 (kWords[i])) << i;
        for (const auto* wide : { &four, &eight })
        {
            const int width = wide == &four ? 4 : 8;
            EXPECT_EQ (wide->xorshift[i], one.xorshift[i]) << "xorshift lane " << i << " width " << width;
            EXPECT_EQ (wide->noise[i], one.noise[i]) << "noise lane " << i << " width " << width;
            EXPECT_EQ (wide->equal[i], one.equal[i]) << "== lane " << i << " width " << width;
            EXPECT_EQ (wide->plusZero[i], one.plusZero[i]) << "+0 lane " << i << " width " << width;
            EXPECT_EQ (wide->wrapped[i], one.wrapped[i]) << "modulator wrap lane " << i << " width " << width;
            EXPECT_EQ (wide->stepped[i], one.stepped[i]) << "tone step lane " << i << " width " << width;
        }
    }

    // A group rests only when every one of its lanes would.
    for (const auto* wide : { &four, &eight })
    {
        const int width = wide == &four ? 4 : 8;
        // Without AVX2, eight holds the four-lane results, which don't fit this check: resting[0]
        // would speak for lanes 0 to 3 while the loop asks about 0 to 7, where lane 6 is still
        // attacking.
        if (width == 8 && !withEight)
            continue;
        for (int at = 0; at < 16; at += width)
        {
            bool all = true;
            for (int i = at; i < at + width; ++i)
                all = all && one.resting[i];
            EXPECT_EQ (wide->resting[at], all) << "envelopes from lane " << at << " width " << width;
        }
    }
    EXPECT_TRUE (four.resting[0]);
    EXPECT_FALSE (four.resting[4]); // one lane still attacking
    EXPECT_TRUE (four.resting[8]);
    EXPECT_FALSE (four.resting[12]); // -0 is not at rest
}
