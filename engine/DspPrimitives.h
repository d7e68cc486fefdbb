#pragma once

#include "Lane.h" // VANTOR_HOT_PATH, VANTOR_ALWAYS_INLINE
#include "LaneMath.h"

#include <cmath>
#include <cstdint>

// Small pure functions used by the per-sample code in place of the math library.
// Their constants shape every module's sound: keep them exact.

// 7/6 Pade tanh (lanes::fastTanh on one lane).
inline float fastTanh (float x) noexcept
{
    return lanes::fastTanh (lanes::Lane<1> (x)).v;
}

// Polynomial 2^x (lanes::fastExp2 on one lane). A NaN argument is taken as the lowest exponent, so it
// never reaches the float-to-int conversion.
inline float fastExp2 (float x) noexcept
{
    return lanes::fastExp2 (lanes::Lane<1> (x)).v;
}

// PolyBLEP residual of a unit step at phase t (0..1) for a phase step dt (lanes::polyBlep on one lane).
inline float polyBlep (float t, float dt) noexcept
{
    // Away from a step the residual is 0: one lane takes the branch rather than both divisions.
    if (!(t < dt) && !(t > 1.0f - dt))
        return 0.0f;
    return lanes::polyBlep (lanes::Lane<1> (t), lanes::Lane<1> (dt)).v;
}

// Maps a 0..1 knob exponentially onto lo..hi (x = 0.5 gives the geometric mean).
inline float expRange (float x, float lo, float hi) noexcept
{
    const float c = x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
    return lo * fastExp2 (c * std::log2 (hi / lo));
}

// One-pole coefficient for a time constant of seconds at a tick rate of rate Hz:
// a state moves by (target - state) * coefficient per tick.
inline float onePoleCoefficient (double seconds, double rate) noexcept
{
    const double ticks = seconds * rate;
    return static_cast<float> (-std::expm1 (-1.0 / (ticks > 0.00001 ? ticks : 0.00001)));
}

// Output soft clip: unchanged below 0.85, then bends toward (never past) about 1.0 (lanes::softClip on
// one lane).
inline float softClip (float y) noexcept
{
    return lanes::softClip (lanes::Lane<1> (y)).v;
}

template <typename T>
constexpr T clampValue (T x, T lo, T hi) noexcept
{
    return x < lo ? lo : (hi < x ? hi : x);
}

// The engine's random source: one xorshift32 step on a 32-bit state (never 0), lanes::xorshift32 on one
// lane.
inline uint32_t xorshift32 (uint32_t x) noexcept
{
    return lanes::xorshift32 (lanes::Word<1>{ x }).v;
}

// A state read as a signed 32-bit integer, as the noise sources scale it.
constexpr int32_t asSigned (uint32_t x) noexcept
{
    return static_cast<int32_t> (x);
}
