#pragma once

// Laws the mixer and output stage run on lanes, and four-lane (SSE2) forms of the scalar primitives for
// modules that still spell out their vectors.

#include "Lane.h"

namespace lanes
{
// The soft clip of the output: samples below the knee pass unchanged; above it the rest of the way to
// full scale (kClipSpan) is a tanh whose slope at the knee is 1 (kClipSlope = 1 / kClipSpan).
constexpr float kClipKnee = 0.85f;
constexpr float kClipSpan = 0.15f;
constexpr float kClipSlope = 6.6666665f;

// softClip (DspPrimitives.h) lane by lane; the knee's tanh only runs when a lane reaches it.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> softClip (Lane<W> y) noexcept
{
    Lane<W> a = abs (y);
    const Mask<W> over = a >= kClipKnee;
    if (any (over))
        a = select (over, kClipKnee + kClipSpan * fastTanh ((a - kClipKnee) * kClipSlope), a);
    return select (y < 0.0f, -a, a);
}

// DcBlocker::process lane by lane: y = x - x1 + coefficient * y1.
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

#if VANTOR_SIMD_SSE2

#include <cstdint>

namespace laneMath
{
// The laws of Lane.h on raw SSE2 vectors, for the modules that spell out their lanes.
using lanes::select;

inline __m128 select4 (__m128 mask, __m128 a, __m128 b) noexcept
{
    return select (mask, a, b);
}

inline __m128 loadMask4 (const uint32_t* lanes) noexcept
{
    return _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (lanes)));
}

inline __m128 fastExp2x4 (__m128 x) noexcept
{
    return lanes::toVector (lanes::fastExp2 (lanes::fromVector (x)));
}

inline __m128 polyBlepx4 (__m128 t, __m128 dt) noexcept
{
    return lanes::toVector (lanes::polyBlep (lanes::fromVector (t), lanes::fromVector (dt)));
}

// lanes::arEnvelopeStep: value and attacking (all ones while attacking) are updated in place; gate is a
// lane mask. Returns the new value.
inline __m128 arEnvelopeStep4 (__m128& value, __m128& attacking, __m128 gate, __m128 attackCoef,
                               __m128 releaseCoef) noexcept
{
    auto v = lanes::fromVector (value);
    auto a = lanes::maskFromVector (attacking);
    lanes::arEnvelopeStep<4> (v, a, lanes::maskFromVector (gate), lanes::fromVector (attackCoef),
                              lanes::fromVector (releaseCoef));
    value = lanes::toVector (v);
    attacking = lanes::toVector (a);
    return value;
}

// Whether arEnvelopeStep4 would leave every lane as it is: each one rests at the top with its gate open,
// or at +0 with its gate closed (any release factor but a NaN keeps +0 there).
inline bool arEnvelopesRest4 (__m128 value, __m128 attacking, __m128 gate) noexcept
{
    const __m128 atZero = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (value), _mm_setzero_si128()));
    const __m128 still =
        _mm_andnot_ps (attacking, select4 (gate, _mm_cmpge_ps (value, _mm_set1_ps (0.999f)), atZero));
    return _mm_movemask_ps (still) == 15;
}
} // namespace laneMath

#endif
