/*
 * Pins the scalar DSP helpers at known values, at the edges of their ranges and on NaN or infinite
 * input. The tests call free functions on literals and share no state; only the xorshift test
 * feeds one result into the next call. Clamped arguments and odd symmetry are compared for exact
 * equality, while approximations get a tolerance sized to their error.
 */
#include "DspPrimitives.h"
#include "SwitchPosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

TEST (DspPrimitives, FastTanhIsOddClampedAndCloseToTanh)
{
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_EQ (fastTanh (10.0f), fastTanh (4.97f));
    EXPECT_NEAR (fastTanh (4.97f), 0.9999994f, 1.0e-6f);
    EXPECT_LT (fastTanh (1.0e6f), 1.0f);

    // A step of 0.25 is exact in binary, so the sweep lands on 6 itself and covers both sides of
    // the clamp at 4.97.
    for (float x = -6.0f; x <= 6.0f; x += 0.25f)
    {
        EXPECT_EQ (fastTanh (-x), -fastTanh (x)) << x;
        EXPECT_NEAR (fastTanh (x), std::tanh (x), 2.0e-4f) << x;
    }
}

TEST (DspPrimitives, FastExp2Values)
{
    struct Case
    {
        float x, expected;
    };
    const Case cases[] = { { 0.0f, 0.99999976f },
                           { 1.0f, 1.9999995f },
                           { -1.0f, 0.49999988f },
                           { -0.5f, 0.70710678f },
                           { 3.25f, 9.5136569f } };

    // The tolerance is relative: at 3.25 it allows about 1.9e-5 around 9.5136569, at -1 only 1e-6.
    for (auto c : cases)
        EXPECT_NEAR (fastExp2 (c.x), c.expected, std::abs (c.expected) * 2.0e-6f) << c.x;

    // Arguments clamp to +-126, which keeps the result within the range of normal floats.
    EXPECT_EQ (fastExp2 (200.0f), fastExp2 (126.0f));
    EXPECT_EQ (fastExp2 (-300.0f), fastExp2 (-126.0f));
}

TEST (DspPrimitives, NonFiniteArgumentsStayDefined)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    EXPECT_TRUE (std::isfinite (fastExp2 (nan)));
    EXPECT_EQ (fastExp2 (inf), fastExp2 (126.0f));
    EXPECT_EQ (fastExp2 (-inf), fastExp2 (-126.0f));
    EXPECT_EQ (fastTanh (inf), fastTanh (4.97f));
    EXPECT_TRUE (std::isfinite (expRange (nan, 0.02f, 5.0f)));
    EXPECT_TRUE (std::isfinite (onePoleCoefficient (std::nan (""), 48000.0)));
}

TEST (DspPrimitives, PolyBlepResidual)
{
    const float dt = 0.01f;
    EXPECT_FLOAT_EQ (polyBlep (0.0f, dt), -1.0f);
    // Halfway into the step t = 0.5, and 2t - t^2 - 1 = -0.25. The residual runs from -1 just
    // after the wrap to 0 one dt later.
    EXPECT_FLOAT_EQ (polyBlep (0.5f * dt, dt), -0.25f);
    EXPECT_EQ (polyBlep (dt, dt), 0.0f);
    EXPECT_EQ (polyBlep (0.5f, dt), 0.0f);
    EXPECT_EQ (polyBlep (1.0f - dt, dt), 0.0f);
    EXPECT_NEAR (polyBlep (1.0f - 1.0e-6f, dt), 1.0f, 1.0e-3f);
}

TEST (DspPrimitives, ExpRangeMapsKnobExponentially)
{
    EXPECT_NEAR (expRange (0.5f, 0.02f, 5.0f), 0.02f * fastExp2 (0.5f * std::log2 (250.0f)), 1.0e-7f);
    // The middle of the knob gives the geometric mean of the limits, sqrt (0.02 x 5) = 0.316, not
    // the arithmetic 2.51.
    EXPECT_NEAR (expRange (0.5f, 0.02f, 5.0f), 0.316f, 0.001f);
    EXPECT_EQ (expRange (-1.0f, 0.02f, 5.0f), expRange (0.0f, 0.02f, 5.0f));
    EXPECT_FLOAT_EQ (expRange (0.0f, 0.02f, 5.0f), 0.02f * 0.99999976f);
    EXPECT_NEAR (expRange (1.0f, 0.02f, 5.0f), 5.0f, 5.0e-5f);
}

TEST (DspPrimitives, OnePoleCoefficientFollowsTimeConstant)
{
    // 0.01 s at 48 kHz is 480 samples, so the coefficient is about 0.00208. A zero time constant
    // must give 1, an immediate jump to the target.
    EXPECT_NEAR (onePoleCoefficient (0.01, 48000.0), 1.0 - std::exp (-1.0 / 480.0), 1.0e-9);
    EXPECT_NEAR (onePoleCoefficient (0.0, 48000.0), 1.0f, 1.0e-6f);
}

TEST (DspPrimitives, SoftClipBendsOnlyAbove085)
{
    struct Case
    {
        float in, expected, tolerance;
    };
    // Rows with zero tolerance must come back unchanged. Above the knee only the excess is bent:
    // 0.9 exceeds it by 0.05, and 0.85 + 0.15 x tanh (1/3) is about 0.8982.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 0.5f, 0.5f, 0.0f },
        { 0.84f, 0.84f, 0.0f },
        { 0.85f, 0.85f, 0.0f },
        { -0.84f, -0.84f, 0.0f },
        { 0.9f, 0.85f + 0.15f * std::tanh (0.05f / 0.15f), 3.0e-5f },
        { 1.0f, 0.85f + 0.15f * std::tanh (1.0f), 3.0e-5f },
        { 100.0f, 0.85f + 0.15f * 0.9999994f, 1.0e-6f },
    };

    for (auto c : cases)
    {
        EXPECT_NEAR (softClip (c.in), c.expected, c.tolerance) << c.in;
        EXPECT_EQ (softClip (-c.in), -softClip (c.in)) << c.in;
    }

    for (float x = 0.85f; x < 50.0f; x *= 1.1f)
    {
        EXPECT_LT (softClip (x), 1.0f) << x;
        // Less-or-equal is needed because the tanh saturates: above about 1.596 neighbouring
        // inputs give the same output.
        EXPECT_LE (softClip (x), softClip (x * 1.1f)) << "monotonic at " << x;
    }

    EXPECT_TRUE (std::isnan (softClip (std::numeric_limits<float>::quiet_NaN())));
}

TEST (DspPrimitives, Xorshift32Sequence)
{
    // 1 -> 270369 by hand: 1 ^ 1 << 13 = 8193; >> 17 changes nothing; 8193 ^ 8193 << 5 = 270369.
    EXPECT_EQ (xorshift32 (1u), 270369u);

    uint32_t x = 5;
    std::set<uint32_t> seen;

    for (int i = 0; i < 10000; ++i)
    {
        x = xorshift32 (x);
        // Zero maps to itself under xorshift, so a generator that reached it would stay stuck
        // there.
        ASSERT_NE (x, 0u);
        seen.insert (x);
    }

    EXPECT_EQ (seen.size(), 10000u);
    EXPECT_EQ (asSigned (0xFFFFFFFFu), -1);
    EXPECT_EQ (asSigned (0x80000000u), std::numeric_limits<int32_t>::min());
}

TEST (DspPrimitives, SwitchPositionRoundsToNearestHalvesAwayFromZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The largest floats below each half must not round up through the sum with 0.5.
    const float belowHalf = std::nextafter (0.5f, 0.0f);
    const float belowThreeHalves = std::nextafter (1.5f, 0.0f);

    struct Case
    {
        float value;
        int32_t position;
    };
    // Large and infinite values stop at +-1000000, since converting an out-of-range float to an
    // integer is undefined in C++. NaN selects position 0.
    const Case cases[] = {
        { 0.0f, 0 }, { -0.0f, 0 },        { belowHalf, 0 },   { -belowHalf, 0 },
        { 0.5f, 1 }, { -0.5f, -1 },       { 0.7f, 1 },        { belowThreeHalves, 1 },
        { 1.5f, 2 }, { -1.5f, -2 },       { 2.4999998f, 2 },  { 2.5f, 3 },
        { 5.0f, 5 }, { 1.0e9f, 1000000 }, { -inf, -1000000 }, { inf, 1000000 },
        { nan, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (switchPosition (c.value), c.position) << c.value;
}
