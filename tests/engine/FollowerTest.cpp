#include "Follower.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Follower, PreampGain)
{
    struct Case
    {
        float in, gain, expected;
    };
    const Case cases[] = {
        { 5.0f, 0.0f, 1.0f }, // the 5 x input normal comes out at 1..100 times the input
        { 5.0f, 1.0f, 100.0f }, { 5.0f, 0.3f, 3.98107f }, { -2.0f, 0.5f, -4.0f }, { 0.0f, 1.0f, 0.0f },
    };
    FollowerControls controls;
    for (const auto& c : cases)
    {
        controls.update (c.gain, 0.2f, 0.4f, 48000.0f);
        EXPECT_NEAR (preampOutput (c.in, controls), c.expected, std::fabs (c.expected) * 1.0e-5f)
            << c.in << " " << c.gain;
    }
}

TEST (Follower, GateHysteresis)
{
    // The follower is set directly; x equal to it leaves it where it is.
    struct Step
    {
        float level;
        bool gate;
    };
    const Step steps[] = { { 0.05f, false }, { 0.08f, false },   { 0.0801f, true }, { 0.06f, true },
                           { 0.04f, true },  { 0.0399f, false }, { 0.07f, false },  { 0.5f, true } };
    float follower = 0.0f;
    bool gate = false;
    FollowerControls controls;
    controls.update (0.3f, 0.2f, 0.4f, 48000.0f);
    for (const auto& s : steps)
    {
        follower = s.level;
        tickFollower (follower, gate, s.level, controls);
        EXPECT_EQ (gate, s.gate) << s.level;
    }
    EXPECT_EQ (followerGateVolts (true), 8.0f);
    EXPECT_EQ (followerGateVolts (false), 0.0f);
    EXPECT_EQ (followerEnvVolts (0.35f), 3.5f);
    EXPECT_EQ (followerEnvVolts (4.0f), 10.0f);
    EXPECT_EQ (followerEnvVolts (-1.0f), 0.0f);
}

TEST (Follower, AttackAndReleaseTimes)
{
    struct Case
    {
        float attackKnob, releaseKnob, rate;
    };
    const Case cases[] = { { 0.2f, 0.4f, 96000.0f },
                           { 0.0f, 1.0f, 48000.0f },
                           { 1.0f, 0.0f, 192000.0f },
                           { 1.0f, 0.0f, 48000.0f } };
    // One set of controls through all cases: knob and rate changes must both reach the coefficients.
    FollowerControls controls;
    for (const auto& c : cases)
    {
        controls.update (0.3f, c.attackKnob, c.releaseKnob, c.rate);
        const double attack = 0.0005 * std::pow (1000.0, double (c.attackKnob));
        const double release = 0.005 * std::pow (600.0, double (c.releaseKnob));

        // A steady 1.0 (either sign) lifts the follower to 1 - 1/e after one attack time constant.
        float follower = 0.0f;
        bool gate = false;
        const long attackTicks = std::lround (attack * c.rate);
        for (long i = 0; i < attackTicks; ++i)
            tickFollower (follower, gate, i % 2 ? 1.0f : -1.0f, controls);
        EXPECT_NEAR (follower, 1.0 - std::exp (-1.0), 2.0e-3) << c.attackKnob;
        EXPECT_TRUE (gate);

        // Silence lets it fall to 1/e of where it was after one release time constant.
        const float start = follower;
        const long releaseTicks = std::lround (release * c.rate);
        for (long i = 0; i < releaseTicks; ++i)
            tickFollower (follower, gate, 0.0f, controls);
        EXPECT_NEAR (follower, start * std::exp (-1.0), start * 2.0e-3) << c.releaseKnob;
    }
}
