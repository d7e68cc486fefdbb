/*
 * Runs tickStepSequencer one clock value at a time and checks when the position moves and which CV
 * and gate level come out. The Sequencer fixture owns the state that the call updates, so each
 * tick starts from what the one before left behind. Each case builds a fresh Sequencer, so no
 * clock level or position carries over from another.
 */
#include "StepSequencer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Sequencer
{
    int32_t position = 0;
    bool clockHigh = false;
    float cv = 0.0f, gateLevel = 0.0f;
    float steps[5] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    float gates[5] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    void tick (float clock, int32_t stages)
    {
        tickStepSequencer ({ position, clockHigh, cv, gateLevel }, clock, stages, steps, gates);
    }

    // Positions seen after each of `pulses` clock pulses (one high tick, one low tick).
    std::vector<int> run (int pulses, int32_t stages)
    {
        // The high tick comes first, so a fresh fixture, whose clockHigh is false, steps on its
        // first pulse. The low tick then ends the pulse; without it the next high tick would
        // continue the same edge and the position would stay put.
        std::vector<int> seen;
        for (int i = 0; i < pulses; ++i)
        {
            tick (10.0f, stages);
            seen.push_back (position);
            tick (-10.0f, stages);
        }
        return seen;
    }
};
} // namespace

TEST (StepSequencer, RisingEdgesStepThroughTheStages)
{
    struct Case
    {
        int32_t stages;
        std::vector<int> positions;
    };
    const Case cases[] = {
        { 5, { 1, 2, 3, 4, 0, 1, 2 } }, // the first edge after start moves to step 2
        { 4, { 1, 2, 3, 0, 1 } },
        { 3, { 1, 2, 0, 1, 2, 0 } },
        { 9, { 1, 2, 3, 4, 0 } }, // held to 5
        { 0, { 0, 0, 0 } },       // held to 1
    };
    for (const auto& c : cases)
    {
        Sequencer s;
        EXPECT_EQ (s.run (int (c.positions.size()), c.stages), c.positions) << c.stages << " stages";
    }
}

TEST (StepSequencer, ClockThresholdAndHeldClock)
{
    struct Case
    {
        float clock;
        bool steps;
    };
    // The threshold itself does not count as high: 2.5 V leaves the position at 0, while 2.51 V
    // moves it to 1.
    const Case cases[] = {
        { 2.5f, false }, { 2.51f, true }, { 10.0f, true }, { -10.0f, false }, { 0.0f, false }
    };
    for (const auto& c : cases)
    {
        Sequencer s;
        s.tick (c.clock, 5);
        EXPECT_EQ (s.position, c.steps ? 1 : 0) << c.clock;
        // A clock that stays high is one edge, not many.
        for (int i = 0; i < 10; ++i)
            s.tick (c.clock, 5);
        EXPECT_EQ (s.position, c.steps ? 1 : 0) << c.clock;
    }
}

TEST (StepSequencer, LoweringTheStagesKeepsThePositionUntilTheNextEdge)
{
    Sequencer s;
    // Four pulses end on the last stage with the clock low, so the next tick can lower the stage
    // count without also making an edge.
    s.run (4, 5);
    ASSERT_EQ (s.position, 4);
    s.tick (-10.0f, 3);
    EXPECT_EQ (s.position, 4);
    // The CV still comes from the fifth step, now outside the three stages: 0.5 x 5 V = 2.5 V.
    EXPECT_FLOAT_EQ (s.cv, 2.5f);
    s.tick (10.0f, 3);
    EXPECT_EQ (s.position, 2); // (4 + 1) mod 3
}

TEST (StepSequencer, CvAndGatePerStep)
{
    Sequencer s;
    // 1.7 and -0.3 lie outside the knob range and must be held to 0..1 before the scaling by 5 V,
    // giving 5 V and 0 V. For the gates 0.5 still counts as off and 0.51 as on.
    const float steps[5] = { 0.0f, 1.0f, 0.25f, 1.7f, -0.3f };
    const float gates[5] = { 1.0f, 0.0f, 1.0f, 0.5f, 0.51f };
    std::copy (steps, steps + 5, s.steps);
    std::copy (gates, gates + 5, s.gates);
    struct Expect
    {
        int position;
        float cv, gateWhileHigh;
    };
    // The first edge leaves position 0, so the rows start at index 1 and the first step's values
    // come last.
    const Expect expected[] = {
        { 1, 5.0f, 0.0f }, { 2, 1.25f, 10.0f }, { 3, 5.0f, 0.0f }, { 4, 0.0f, 10.0f }, { 0, 0.0f, 10.0f }
    };
    for (const auto& e : expected)
    {
        s.tick (10.0f, 5);
        EXPECT_EQ (s.position, e.position);
        EXPECT_FLOAT_EQ (s.cv, e.cv) << e.position;
        EXPECT_EQ (s.gateLevel, e.gateWhileHigh) << e.position;
        // The gate lasts only as long as the clock's high part; the CV stays.
        s.tick (-10.0f, 5);
        EXPECT_EQ (s.gateLevel, 0.0f);
        EXPECT_FLOAT_EQ (s.cv, e.cv);
    }
}
