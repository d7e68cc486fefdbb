#pragma once

#include "DspPrimitives.h"
#include "Lane.h"

// Attack/release envelope of the drone and noise voices. The attack aims past 1 and is cut there,
// so it reaches full level in finite time.
struct ArEnvelope
{
    float value = 0.0f;
    bool attacking = false;

    float step (bool gate, float attackCoef, float releaseCoef) noexcept
    {
        lanes::Lane<1> v (value);
        lanes::Mask<1> a{ attacking };
        lanes::arEnvelopeStep<1> (v, a, { gate }, attackCoef, releaseCoef);
        value = v.v;
        attacking = a.v;
        return value;
    }
};

// The envelope's times behind the ATTACK and RELEASE knobs, shared by the drone and noise voices:
// attack 1 ms to 5 s; release 0.4 x (5 ms to 8 s, or to 30 s with the long-release setting).
namespace arTimes
{
constexpr float kShortestAttack = 0.001f;
constexpr float kLongestAttack = 5.0f;
constexpr float kReleaseScale = 0.4f;
constexpr float kShortestRelease = 0.005f;
constexpr float kLongestRelease = 8.0f;
constexpr float kLongestLongRelease = 30.0f;
} // namespace arTimes

// Those times as one-pole coefficients at a tick rate in Hz.
inline float arAttackCoefficient (float attack, float tickRate) noexcept
{
    using namespace arTimes;
    return onePoleCoefficient (expRange (attack, kShortestAttack, kLongestAttack), tickRate);
}
inline float arReleaseCoefficient (float release, bool longRelease, float tickRate) noexcept
{
    using namespace arTimes;
    const float longest = longRelease ? kLongestLongRelease : kLongestRelease;
    return onePoleCoefficient (kReleaseScale * expRange (release, kShortestRelease, longest), tickRate);
}
