#pragma once

// Laws the mixer and output stage run on lanes.

#include "Lane.h"

namespace lanes
{
// The soft clip of the output: samples below the knee pass unchanged; above it the rest of the way to
// full scale (kClipSpan) is a tanh whose slope at the knee is 1 (kClipSlope = 1 / kClipSpan).
constexpr float kClipKnee = 0.85f;
constexpr float kClipSpan = 0.15f;
constexpr float kClipSlope = 6.6666665f;

// The output soft clip lane by lane (softClip in DspPrimitives.h is its one-lane form); the knee's tanh
// only runs when a lane reaches it.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> softClip (Lane<W> y) noexcept
{
    Lane<W> a = abs (y);
    const Mask<W> over = a >= kClipKnee;
    if (any (over))
        a = select (over, kClipKnee + kClipSpan * fastTanh ((a - kClipKnee) * kClipSlope), a);
    return select (y < 0.0f, -a, a);
}

// First-order DC blocker lane by lane (DcBlocker::process is its one-lane form):
// y = x - x1 + coefficient * y1.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> dcBlock (Lane<W> x, Lane<W>& x1, Lane<W>& y1, Lane<W> coefficient) noexcept
{
    const Lane<W> y = x - x1 + coefficient * y1;
    x1 = x;
    y1 = y;
    return y;
}

// Soft saturation of the mixer bus at drive d: small sums pass with gain kBusGain, large ones approach
// +-kBusGain / d, so more drive squeezes the bus rather than making it louder.
constexpr float kBusGain = 1.2f;

template <int W>
VANTOR_ALWAYS_INLINE Lane<W> saturateBus (Lane<W> sum, Lane<W> d) noexcept
{
    return kBusGain * fastTanh (d * sum) / d;
}
} // namespace lanes
