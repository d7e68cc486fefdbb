#include "Envelope.h"
#include "AllocCounter.h"
#include "DspPrimitives.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Knobs
{
    float attack = 0.05f, decay = 0.4f, sustain = 0.6f, release = 0.4f;
};

// Ticks until the envelope reaches `stage`, or -1 within `limit` ticks.
long ticksUntil (Envelope& env, int stage, bool gate, bool loop, const Knobs& k, float rate, long limit)
{
    for (long n = 1; n <= limit; ++n)
    {
        env.tick (gate, loop, k.attack, k.decay, k.sustain, k.release, rate);
        if (env.stage == stage)
            return n;
    }
    return -1;
}

// One-pole coefficient for a time constant, written out the plain way.
double coefficient (double seconds, double rate)
{
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

double referenceAttackTicks (float knob, double rate)
{
    // From 0 towards 1.2: the level crosses 1 once (1.2 - level) has shrunk to 1/6 of 1.2.
    const double seconds = 0.001 * std::pow (8000.0, double (knob)) * 0.55;
    return std::ceil (std::log (1.0 / 6.0) / std::log (1.0 - coefficient (seconds, rate)));
}
} // namespace

TEST (Envelope, AttackTimeFollowsTheKnobAtAnyRate)
{
    struct Case
    {
        float knob;
        float rate;
    };
    const Case cases[] = {
        { 0.0f, 48000.0f }, { 0.05f, 48000.0f }, { 0.5f, 96000.0f }, { 1.0f, 44100.0f }, { 0.3f, 192000.0f }
    };
    for (const auto& c : cases)
    {
        Envelope env;
        Knobs k;
        k.attack = c.knob;
        const long ticks = ticksUntil (env, Envelope::decay, true, false, k, c.rate, 10'000'000);
        const double expected = referenceAttackTicks (c.knob, c.rate);
        EXPECT_NEAR (double (ticks), expected, expected * 2.0e-3 + 1.0) << c.knob << " at " << c.rate;
        EXPECT_EQ (env.level, 1.0f);
    }

    // The same knob takes the same time in seconds after the rate changes.
    Envelope env;
    Knobs k;
    k.attack = 0.4f;
    const long at48 = ticksUntil (env, Envelope::decay, true, false, k, 48000.0f, 10'000'000);
    env = Envelope();
    const long at192 = ticksUntil (env, Envelope::decay, true, false, k, 192000.0f, 10'000'000);
    EXPECT_NEAR (double (at192) / 4.0, double (at48), 2.0);
}

TEST (Envelope, DecaysToSustainHoldsAndReleasesToExactlyZero)
{
    const float rate = 48000.0f;
    Envelope env;
    Knobs k;
    k.decay = 0.2f;
    k.release = 0.3f;
    ASSERT_GT (ticksUntil (env, Envelope::sustain, true, false, k, rate, 1'000'000), 0);
    EXPECT_NEAR (env.level, 0.6f, 1.0e-4f);

    // The sustain level follows the knob slowly while the gate is held.
    k.sustain = 0.2f;
    const float before = env.level;
    env.tick (true, false, k.attack, k.decay, k.sustain, k.release, rate);
    EXPECT_NEAR (env.level, before + (0.2f - before) * 0.001f, 1.0e-7f);
    for (int i = 0; i < 20000; ++i)
        env.tick (true, false, k.attack, k.decay, k.sustain, k.release, rate);
    EXPECT_NEAR (env.level, 0.2f, 1.0e-4f);

    // Release: level x (1 - c) per tick, compared with the plain formula, then exactly 0 and idle.
    const float c = onePoleCoefficient (0.002 * std::pow (5000.0, 0.3) * 0.3, rate);
    float expected = env.level;
    for (int i = 0; i < 100; ++i)
    {
        expected *= 1.0f - c;
        env.tick (false, false, k.attack, k.decay, k.sustain, k.release, rate);
        ASSERT_EQ (env.stage, Envelope::release);
        ASSERT_NEAR (env.level, expected, 1.0e-5f);
    }
    const long toIdle = ticksUntil (env, Envelope::idle, false, false, k, rate, 10'000'000);
    ASSERT_GT (toIdle, 0);
    EXPECT_EQ (env.level, 0.0f);
    const double releaseSeconds = 0.002 * std::pow (5000.0, 0.3) * 0.3;
    // From 0.2 down to 1e-6 is ln(200000) time constants.
    EXPECT_NEAR ((toIdle + 100) / double (rate), releaseSeconds * std::log (0.2 / 1.0e-6),
                 releaseSeconds * 0.01);
}

TEST (Envelope, GateChangesMidStage)
{
    const float rate = 48000.0f;
    Knobs k;

    // A gate that falls during the attack releases from where the level got to.
    Envelope env;
    for (int i = 0; i < 50; ++i)
        env.tick (true, false, k.attack, k.decay, k.sustain, k.release, rate);
    const float reached = env.level;
    ASSERT_EQ (env.stage, Envelope::attack);
    env.tick (false, false, k.attack, k.decay, k.sustain, k.release, rate);
    EXPECT_EQ (env.stage, Envelope::release);
    EXPECT_LT (env.level, reached);

    // A gate that rises during the release restarts the attack from the current level.
    for (int i = 0; i < 200; ++i)
        env.tick (false, false, k.attack, k.decay, k.sustain, k.release, rate);
    const float low = env.level;
    ASSERT_GT (low, 0.0f);
    env.tick (true, false, k.attack, k.decay, k.sustain, k.release, rate);
    EXPECT_EQ (env.stage, Envelope::attack);
    EXPECT_GT (env.level, low);
    EXPECT_LT (env.level, reached);
}

TEST (Envelope, LoopCyclesByItselfWhateverTheGate)
{
    const float rate = 48000.0f;
    Knobs k;
    k.attack = 0.1f;
    k.decay = 0.1f;
    for (bool gate : { false, true })
    {
        Envelope env;
        int attacks = 0, decays = 0;
        int previous = env.stage;
        float lowest = 1.0f;
        for (int i = 0; i < 48000; ++i)
        {
            env.tick (gate, true, k.attack, k.decay, k.sustain, k.release, rate);
            if (env.stage != previous)
            {
                attacks += env.stage == Envelope::attack;
                decays += env.stage == Envelope::decay;
            }
            ASSERT_TRUE (env.stage == Envelope::attack || env.stage == Envelope::decay) << env.stage;
            if (i > 4800)
                lowest = std::fmin (lowest, env.level);
            previous = env.stage;
        }
        EXPECT_GT (attacks, 5) << gate;
        EXPECT_GE (decays, attacks - 1) << gate;
        // Decay with the loop on heads for 0 (not the sustain knob) and turns back at 0.01.
        EXPECT_LT (lowest, 0.011f) << gate;
        EXPECT_GT (lowest, 0.009f) << gate;
    }
}

TEST (Envelope, LoopSwitchNeverLeavesItHangingAtSustain)
{
    const float rate = 48000.0f;
    Knobs k;
    k.attack = 0.1f;
    k.decay = 0.1f;
    k.release = 0.1f;
    // Switch the loop off in each stage of the cycle: it must always come to rest at 0.
    for (int stopInStage : { int (Envelope::attack), int (Envelope::decay) })
    {
        Envelope env;
        for (int i = 0; i < 10000 && !(i > 100 && env.stage == stopInStage); ++i)
            env.tick (false, true, k.attack, k.decay, k.sustain, k.release, rate);
        ASSERT_EQ (env.stage, stopInStage);

        const long toIdle = ticksUntil (env, Envelope::idle, false, false, k, rate, 48000 * 5);
        EXPECT_GT (toIdle, 0) << "stuck in stage " << env.stage << " at level " << env.level;
        EXPECT_EQ (env.level, 0.0f);
    }

    // The loop switched on over a held note cycles from there on, and keeps cycling once the gate
    // falls; it never sits at the sustain level.
    Envelope sustained;
    ASSERT_GT (ticksUntil (sustained, Envelope::sustain, true, false, k, rate, 48000 * 5), 0);
    for (bool gate : { true, false })
    {
        int attacks = 0;
        for (int i = 0; i < 48000; ++i)
        {
            const int before = sustained.stage;
            sustained.tick (gate, true, k.attack, k.decay, k.sustain, k.release, rate);
            ASSERT_NE (sustained.stage, Envelope::sustain) << gate;
            attacks += sustained.stage == Envelope::attack && before != Envelope::attack;
        }
        EXPECT_GT (attacks, 5) << gate;
    }

    // With the gate held the same switch-over keeps the note: decay to sustain and stay there.
    Envelope held;
    for (int i = 0; i < 2000; ++i)
        held.tick (true, true, k.attack, k.decay, k.sustain, k.release, rate);
    ASSERT_GT (ticksUntil (held, Envelope::sustain, true, false, k, rate, 48000 * 5), 0);
    for (int i = 0; i < 48000; ++i)
        held.tick (true, false, k.attack, k.decay, k.sustain, k.release, rate);
    EXPECT_EQ (held.stage, Envelope::sustain);
    EXPECT_NEAR (held.level, k.sustain, 1.0e-3f);
}

TEST (Envelope, CoefficientsAreCachedAndTickDoesNotAllocate)
{
    Envelope env;
    vantor::test::AllocationScope scope;
    env.tick (true, false, 0.2f, 0.3f, 0.5f, 0.4f, 48000.0f);
    const float attackCoef = env.attackCoef;
    EXPECT_FLOAT_EQ (attackCoef, onePoleCoefficient (envelopeAttackSeconds (0.2f), 48000.0));
    env.tick (true, false, 0.2f, 0.3f, 0.5f, 0.4f, 96000.0f);
    EXPECT_FLOAT_EQ (env.attackCoef, onePoleCoefficient (envelopeAttackSeconds (0.2f), 96000.0));
    env.tick (true, false, 0.7f, 0.3f, 0.5f, 0.4f, 96000.0f);
    EXPECT_FLOAT_EQ (env.attackCoef, onePoleCoefficient (envelopeAttackSeconds (0.7f), 96000.0));
    EXPECT_FLOAT_EQ (env.decayCoef, onePoleCoefficient (envelopeDecaySeconds (0.3f), 96000.0));
    EXPECT_FLOAT_EQ (env.releaseCoef, onePoleCoefficient (envelopeReleaseSeconds (0.4f), 96000.0));
    EXPECT_EQ (scope.count(), 0u);
}
