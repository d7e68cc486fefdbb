#pragma once

// Four-lane (SSE2) forms of the scalar primitives, for modules that run several voices side by side.
// Each repeats its scalar counterpart operation for operation, so a lane gives the scalar result.

#include "Lane.h"

#if VANTOR_SIMD_SSE2

#include <cstdint>

namespace laneMath
{
inline __m128 select4 (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

inline __m128 loadMask4 (const uint32_t* lanes) noexcept
{
    return _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (lanes)));
}

// fastExp2: a NaN lane takes the lowest exponent, as in the scalar clamp.
inline __m128 fastExp2x4 (__m128 x) noexcept
{
    const __m128 c = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-126.0f)), _mm_set1_ps (126.0f));
    __m128i i = _mm_cvttps_epi32 (c);
    i = _mm_add_epi32 (i, _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (i), c))); // floor
    const __m128 f = _mm_sub_ps (c, _mm_cvtepi32_ps (i));

    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.00189439f), f), _mm_set1_ps (0.00894063f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.05587644f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.24013177f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.6931568f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.99999976f));

    const __m128i bits = _mm_slli_epi32 (_mm_add_epi32 (i, _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (p, _mm_castsi128_ps (bits));
}

inline __m128 polyBlepx4 (__m128 t, __m128 dt) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 start = _mm_cmplt_ps (t, dt);
    const __m128 end = _mm_cmpgt_ps (t, _mm_sub_ps (one, dt));
    const __m128 u1 = _mm_div_ps (t, dt);
    const __m128 rise = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, u1), _mm_mul_ps (u1, u1)), one);
    const __m128 u2 = _mm_div_ps (_mm_sub_ps (t, one), dt);
    const __m128 fall = _mm_add_ps (_mm_add_ps (_mm_mul_ps (u2, u2), _mm_mul_ps (two, u2)), one);
    return select4 (start, rise, _mm_and_ps (end, fall));
}

// ArEnvelope::step in each lane: value and attacking (all ones while attacking) are updated in place;
// gate is a lane mask. Returns the new value.
inline __m128 arEnvelopeStep4 (__m128& value, __m128& attacking, __m128 gate, __m128 attackCoef,
                               __m128 releaseCoef) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 resting =
        _mm_and_ps (_mm_andnot_ps (attacking, gate), _mm_cmpge_ps (value, _mm_set1_ps (0.999f)));

    __m128 rising = _mm_add_ps (value, _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.25f), value), attackCoef));
    const __m128 arrived = _mm_cmpge_ps (rising, one);
    rising = select4 (arrived, one, rising);

    __m128 falling = _mm_mul_ps (value, _mm_sub_ps (one, releaseCoef));
    falling = _mm_andnot_ps (_mm_cmplt_ps (falling, _mm_set1_ps (0.000001f)), falling);

    value = select4 (resting, value, select4 (gate, rising, falling));
    attacking = select4 (resting, attacking, _mm_andnot_ps (arrived, gate));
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
