#pragma once

#include "ControlMemo.h"
#include "DspPrimitives.h"

#include <cmath>

// Shapes that several effector programs share.
namespace effector
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 6.28318530717959f;

// fastExp2 of the last argument: curves of knob settings hold still between samples.
struct Exp2Memo : Memo<float>
{
    float operator() (float x) noexcept
    {
        return Memo::operator() ([] (float v) { return fastExp2 (v); }, x);
    }
};

// Frequency ratio of a pitch knob: an octave down at 0, unshifted at 0.5, an octave up at 1.
inline float ratio (float knob, Exp2Memo& curve) noexcept
{
    return curve (2.0f * knob - 1.0f);
}

inline void followerStep (float& state, float in, float up, float down) noexcept
{
    const float level = std::fabs (in);
    state += (level - state) * (level > state ? up : down);
}

inline float allpassStage (float& state, float in, float coefficient) noexcept
{
    const float out = state - coefficient * in;
    state = in + coefficient * out;
    return out;
}

// Nearest whole number, halves away from zero.
inline float roundHalfAway (float x) noexcept
{
    return std::round (x);
}

// std::pow of the last arguments: exponents set by a knob hold still between samples. Keyed on both
// arguments, so programs with different bases can share one.
struct PowMemo : Memo<float, 2>
{
    float operator() (float b, float e) noexcept
    {
        return Memo::operator() ([] (float x, float y) { return std::pow (x, y); }, b, e);
    }
};

// Advances a phase by step and wraps it once when it reaches 1.
inline void advancePhase (float& phase, float step) noexcept
{
    phase += step;
    if (phase >= 1.0f)
        phase -= 1.0f;
}
} // namespace effector
