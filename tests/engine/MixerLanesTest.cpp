#include "DcBlocker.h"
#include "DspPrimitives.h"
#include "LaneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// The same bits; any NaN matches any NaN, since which operand's NaN an operation passes on is the
// compiler's choice of operand order, not the law's.
::testing::AssertionResult sameSample (float got, float expected)
{
    if ((std::isnan (got) && std::isnan (expected)) || bitsOf (got) == bitsOf (expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " (bits " << bitsOf (got) << ") is not " << expected
                                         << " (bits " << bitsOf (expected) << ")";
}

// Samples around the clip knee and the saturation's clamp, signed zeros and non-finite values.
std::vector<float> edgeSamples()
{
    std::vector<float> v = { 0.0f,
                             -0.0f,
                             0.5f,
                             -0.5f,
                             0.84999996f,
                             0.85f,
                             -0.85f,
                             0.85000002f,
                             1.0f,
                             -1.0f,
                             3.9f,
                             -3.9f,
                             4.97f,
                             5.0f,
                             -12.0f,
                             1.0e-30f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN() };
    std::mt19937 random (7);
    std::uniform_real_distribution<float> spread (-3.0f, 3.0f);
    for (int i = 0; i < 200; ++i)
        v.push_back (spread (random));
    return v;
}

// Runs law on width W over the samples (W at a time, lane i taking sample i of each group) and checks each
// lane against the scalar result bit for bit.
template <int W, typename Law, typename Scalar>
void expectLanesMatch (const std::vector<float>& in, Law law, Scalar scalar, const char* name)
{
    for (size_t at = 0; at + W <= in.size(); at += W)
    {
        alignas (32) float x[W];
        alignas (32) float y[W];
        for (int i = 0; i < W; ++i)
            x[i] = in[at + static_cast<size_t> (i)];
        law (lanes::Lane<W>::load (x)).store (y);
        for (int i = 0; i < W; ++i)
            EXPECT_TRUE (sameSample (y[i], scalar (x[i]))) << name << " width " << W << " input " << x[i];
    }
}

template <int W>
void expectOutputLawsMatch (const std::vector<float>& in)
{
    using L = lanes::Lane<W>;
    expectLanesMatch<W> (
        in, [] (L x) { return lanes::softClip (x); }, [] (float x) { return softClip (x); }, "softClip");

    // The bus at three drives, as 1.2 x fastTanh (d x sum) / d written out.
    for (const float d : { 0.4f, 1.275f, 2.9f })
        expectLanesMatch<W> (
            in, [d] (L x) { return lanes::saturateBus (x, L (d)); },
            [d] (float x) { return 1.2f * fastTanh (d * x) / d; }, "saturateBus");

    // A DC blocker run through the samples gives y = x - x1 + coefficient x y1, written out, sample after
    // sample in every lane, and DcBlocker (its one-lane form) keeps the same state.
    DcBlocker blocker;
    blocker.prepare (37.699112, 96000.0);
    float refX1 = 0.0f, refY1 = 0.0f;
    L x1 (0.0f), y1 (0.0f);
    const L coefficient (blocker.coefficient);
    for (const float x : in)
    {
        const float expected = x - refX1 + blocker.coefficient * refY1;
        refX1 = x;
        refY1 = expected;
        ASSERT_TRUE (sameSample (blocker.process (x), expected)) << "DcBlocker input " << x;
        const L y = lanes::dcBlock (L (x), x1, y1, coefficient);
        for (int i = 0; i < W; ++i)
            ASSERT_TRUE (sameSample (y.lane (i), expected)) << "dcBlock width " << W << " input " << x;
    }
}
} // namespace

TEST (MixerLanes, OutputLawsGiveTheScalarBitsAtEveryWidth)
{
    const auto in = edgeSamples();
    expectOutputLawsMatch<1> (in);
    expectOutputLawsMatch<4> (in);
}

TEST (MixerLanes, SignAndLaneMoves)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto x = lanes::lanesOf (-0.0f, 2.5f, -nan, -7.0f);

    const auto a = lanes::abs (x);
    const auto negated = -x;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (bitsOf (a.lane (i)), bitsOf (x.lane (i)) & 0x7fffffffu) << i;
        EXPECT_EQ (bitsOf (negated.lane (i)), bitsOf (x.lane (i)) ^ 0x80000000u) << i;
    }
    EXPECT_EQ (bitsOf (lanes::abs (lanes::Lane<1> (-0.0f)).v), 0u);
    EXPECT_EQ (bitsOf ((-lanes::Lane<1> (0.0f)).v), 0x80000000u);

    const auto two = lanes::broadcast<3> (x);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (two.lane (i), -7.0f);

    const auto mixed = lanes::interleaveLow (x, lanes::lanesOf (10.0f, 11.0f, 12.0f, 13.0f));
    EXPECT_EQ (bitsOf (mixed.lane (0)), bitsOf (-0.0f));
    EXPECT_EQ (mixed.lane (1), 10.0f);
    EXPECT_EQ (mixed.lane (2), 2.5f);
    EXPECT_EQ (mixed.lane (3), 11.0f);
}

TEST (MixerLanes, ByteScanMarksEveryByteStrictlyBetween)
{
    std::mt19937 random (3);
    std::uniform_int_distribution<int> any (-128, 127);
    struct Bounds
    {
        int8_t lo, hi;
    };
    for (const Bounds b : { Bounds{ -1, 60 }, Bounds{ -128, 127 }, Bounds{ 0, 1 }, Bounds{ 5, 5 } })
    {
        for (int round = 0; round < 20; ++round)
        {
            int8_t bytes[64];
            for (auto& x : bytes)
                x = static_cast<int8_t> (any (random));
            // The bounds themselves and their neighbours in the first lanes of every chunk.
            const int8_t edges[] = { b.lo, b.hi, static_cast<int8_t> (b.lo + 1),
                                     static_cast<int8_t> (b.hi - 1) };
            for (int i = 0; i < 4; ++i)
                bytes[16 * i + round % 16] = edges[i];

            uint64_t expected = 0;
            for (int i = 0; i < 64; ++i)
                if (bytes[i] > b.lo && bytes[i] < b.hi)
                    expected |= uint64_t{ 1 } << i;
            EXPECT_EQ (lanes::bytesBetween (bytes, b.lo, b.hi), expected)
                << int{ b.lo } << ".." << int{ b.hi };
        }
    }
}
