#pragma once

#include "DelayLine.h"
#include "DspPrimitives.h"

#include <cmath>

// Two read taps sweeping through a 45 ms window, each faded by a half sine, half a window apart.
class PitchShifter
{
public:
    static constexpr float tapOffset = 4.0f; // keeps both taps clear of the sample just written

    DelayLine line;
    float phase = 0.0f;
    float window = 2400.0f;

    // 200 ms of memory; the phase carries on.
    void prepare (float sampleRate);

    // Writes in and returns it shifted by the frequency ratio (2 = an octave up).
    float process (float in, float ratio) noexcept;
};

// Built into each program that shifts, which saves the call in the per-sample path.
VANTOR_ALWAYS_INLINE float PitchShifter::process (float in, float ratio) noexcept
{
    line.write (in);

    // Wrapping into 0..1 subtracts floor(); inside 0..1 floor() is 0, so only a crossing pays for it.
    float p = phase + (1.0f - ratio) / window;
    if (p >= 1.0f || p < 0.0f)
        p -= std::floor (p);
    phase = p;

    // p is now within 0..1 (or not a number), so p2 lies within 0.5..1.5 and its floor is 0 or 1.
    float p2 = p + 0.5f;
    if (p2 >= 1.0f)
        p2 -= 1.0f;

    // Both taps are read before the sine call, so nothing of the line stays live across it.
    const float a = line.read (p * window + tapOffset);
    const float b = line.read (p2 * window + tapOffset);

    // The second tap is half a window on, so its weight sin(pi x p2) is |cos(pi x p)|. Taken side by
    // side, the sine and cosine share one argument reduction.
    const float angle = 3.14159265358979f * p;
    const float first = std::sin (angle);
    const float second = std::fabs (std::cos (angle));
    return a * first + b * second;
}
