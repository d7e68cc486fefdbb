#pragma once

#include "ControlMemo.h"
#include "DspPrimitives.h"
#include "Lane.h"

#include <cmath>
#include <limits>

// FILTER L and FILTER R: a saturating trapezoidal state-variable filter, low-pass or band-pass.
struct Filter
{
    float s1 = 0.0f;
    float s2 = 0.0f;

    // Coefficients of the last cutoff, resonance and rate: without cutoff CV they stay put for good.
    float lastCutoff = std::numeric_limits<float>::quiet_NaN();
    float lastResonance = std::numeric_limits<float>::quiet_NaN();
    float lastRate = 0.0f;
    float g = 0.0f;
    float g16 = 0.0f; // 1.6 g
    float k = 2.0f;
    float gk = 2.0f;      // g + k
    float hpScale = 1.0f; // 1 / ((g + k) g + 1)
    float bpGain = 1.8f;  // (k + 1) 0.6, the band-pass output level

    // One sample; cutoff in Hz, resonance 0..1, rate the tick rate. A state that turns non-finite
    // restarts from 0 (this sample is still returned as computed).
    float tick (float in, float cutoff, float resonance, bool bandpass, float rate) noexcept
    {
        if (!(cutoff == lastCutoff && resonance == lastResonance && rate == lastRate))
            updateCoefficients (cutoff, resonance, rate);

        const float hp = (in - gk * s1 - s2) * hpScale;
        // 1.6 x 0.625 = 1: small signals see the plain linear integrator.
        const float v = g16 * fastTanh (0.625f * hp);
        const float bp = v + s1;
        s1 = bp + v;
        const float u = g16 * fastTanh (0.625f * bp);
        const float lp = u + s2;
        s2 = lp + u;

        if (!std::isfinite (s1) || !std::isfinite (s2))
            reset();

        return bandpass ? bpGain * bp : lp;
    }

    void updateCoefficients (float cutoff, float resonance, float rate) noexcept
    {
        lastCutoff = cutoff;
        lastResonance = resonance;
        lastRate = rate;
        const float f = std::fmin (0.42f * rate, cutoff > 15.0f ? cutoff : 15.0f);
        const float w = f * 3.14159265f / rate;
        const float w2 = w * w;
        // Rational tan(w); close enough up to the 0.42 x rate ceiling.
        g = w * (((378.0f - w2) * w2 - 17325.0f) * w2 + 135135.0f) /
            (((3150.0f - 28.0f * w2) * w2 - 62370.0f) * w2 + 135135.0f);
        g16 = 1.6f * g;
        // Damping: 0.03 at full resonance.
        k = 2.0f - 1.97f * clampValue (resonance, 0.0f, 1.0f);
        gk = g + k;
        hpScale = 1.0f / (gk * g + 1.0f);
        bpGain = (k + 1.0f) * 0.6f;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

// The shared saturation after both filters: amount blends clean and driven, gain drives 1..25 times.
inline float drive (float x, float amount, float gain) noexcept
{
    if (amount == 0.0f)
        return x;
    const float y = (1.0f + 24.0f * gain) * x;
    // The negative half saturates earlier, at 0.8.
    const float t = 0.9f * (y > 0.0f ? fastTanh (y) : 0.8f * fastTanh (1.25f * y));
    return x + (t - x) * amount;
}

// log2(1000): the frequency knob spans 20 Hz..20 kHz.
inline constexpr float kFilterKnobOctaves = 9.965784f;

// Cutoff law: exponential in the knob, the CV adds mod octaves per volt, scale is the right
// filter's mismatch offset.
inline float filterCutoff (float freqKnob, float mod, float cvVolts, float scale = 1.0f) noexcept
{
    return 20.0f * scale * fastExp2 (kFilterKnobOctaves * freqKnob) * fastExp2 (mod * cvVolts);
}

// Panel controls of the filter pair, in plain units.
struct FilterPanel
{
    float freqL = 0.85f, resL = 0.15f, modL = 0.5f;
    float freqR = 0.85f, resR = 0.15f, modR = 0.5f;
    bool bandpassL = false, bandpassR = false, link = false;
};

struct FilterPairSettings
{
    float cutoffL, resonanceL, cutoffR, resonanceR;
    bool bandpassL, bandpassR;
};

// Both filters' settings for one tick, with the exponentials of the cutoff law kept between ticks.
// LINK makes the right filter take the left's frequency, resonance and mode, but it keeps its own CV
// amount; mismatch (0..1) lifts the right cutoff by up to 3 % and lowers its resonance by up to 4 %.
struct FilterPairControls
{
    ControlMemo knobL, knobR, cvL, cvR;

    VANTOR_ALWAYS_INLINE FilterPairSettings operator() (const FilterPanel& panel, float mismatch,
                                                        float cvLVolts, float cvRVolts) noexcept
    {
        const auto exp2 = [] (float x) { return fastExp2 (x); };
        const float freqR = panel.link ? panel.freqL : panel.freqR;
        const float resR = panel.link ? panel.resL : panel.resR;

        // With FILTER R's CV normalled and equal amounts, both filters move by the same factor.
        const float octavesL = panel.modL * cvLVolts;
        const float octavesR = panel.modR * cvRVolts;
        const float moveL = cvL (octavesL, exp2);
        const float moveR = octavesR == octavesL ? moveL : cvR (octavesR, exp2);

        FilterPairSettings s;
        s.cutoffL = 20.0f * knobL (kFilterKnobOctaves * panel.freqL, exp2) * moveL;
        s.resonanceL = panel.resL;
        s.bandpassL = panel.bandpassL;
        s.cutoffR = 20.0f * (1.0f + 0.03f * mismatch) * knobR (kFilterKnobOctaves * freqR, exp2) * moveR;
        s.resonanceR = resR * (1.0f - 0.04f * mismatch);
        s.bandpassR = panel.link ? panel.bandpassL : panel.bandpassR;
        return s;
    }
};

#if VANTOR_SIMD_SSE2
namespace filterLanes
{
inline __m128 tanh4 (__m128 x) noexcept
{
    return lanes::toVector (lanes::fastTanh (lanes::fromVector (x)));
}

using lanes::select;

// [a, b, 0, 0]. Built from two single-lane loads, which every tool that reads the machine code knows.
inline __m128 pair (float a, float b) noexcept
{
    return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b));
}

inline float lane (__m128 x, int index) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, x);
    return lanes[index];
}
} // namespace filterLanes
#endif

#if VANTOR_SIMD_SSE2
// FILTER L and FILTER R side by side: lane 0 holds the left filter, lane 1 the right. Their states
// and coefficients stay in lanes while the engine ticks; the Filter objects hold them in between.
struct FilterPairLanes
{
    __m128 s1, s2, gk, g16, hpScale, bpGain;
    __m128 key; // cutoffL, resonanceL, cutoffR, resonanceR the coefficients follow
    float rate;

    void load (const Filter& left, const Filter& right) noexcept
    {
        s1 = filterLanes::pair (left.s1, right.s1);
        s2 = filterLanes::pair (left.s2, right.s2);
        gk = filterLanes::pair (left.gk, right.gk);
        g16 = filterLanes::pair (left.g16, right.g16);
        hpScale = filterLanes::pair (left.hpScale, right.hpScale);
        bpGain = filterLanes::pair (left.bpGain, right.bpGain);
        key = _mm_setr_ps (left.lastCutoff, left.lastResonance, right.lastCutoff, right.lastResonance);
        // Both must match the tick's rate for the coefficients to stand.
        rate = left.lastRate == right.lastRate ? left.lastRate : std::numeric_limits<float>::quiet_NaN();
    }

    void store (Filter& left, Filter& right) const noexcept
    {
        left.s1 = filterLanes::lane (s1, 0);
        right.s1 = filterLanes::lane (s1, 1);
        left.s2 = filterLanes::lane (s2, 0);
        right.s2 = filterLanes::lane (s2, 1);
    }
};

// FilterPairSettings as the lanes read them; a caller whose settings hold still keeps these too.
struct FilterPairLaneSettings
{
    __m128 key;      // cutoffL, resonanceL, cutoffR, resonanceR
    __m128 bandpass; // all ones in each band-pass lane

    explicit FilterPairLaneSettings (const FilterPairSettings& s) noexcept
        : key (_mm_setr_ps (s.cutoffL, s.resonanceL, s.cutoffR, s.resonanceR))
        , bandpass (_mm_cmpneq_ps (filterLanes::pair (s.bandpassL ? 1.0f : 0.0f, s.bandpassR ? 1.0f : 0.0f),
                                   _mm_setzero_ps()))
    {
    }
};

// FILTER L and FILTER R in one go, then the shared drive. The two filters are independent chains of
// slow operations, so they run side by side in vector lanes, each lane doing exactly the arithmetic
// of Filter::tick and drive(). in holds the left and right inputs in lanes 0 and 1; lanes 2 and 3
// are never read back. laneSettings is FilterPairLaneSettings (s).
VANTOR_ALWAYS_INLINE void tickFilterLanes (FilterPairLanes& lanes, Filter& left, Filter& right, __m128 in,
                                           const FilterPairSettings& s,
                                           const FilterPairLaneSettings& laneSettings, float rate,
                                           float driveAmount, float driveGain, float& outL,
                                           float& outR) noexcept
{
    using namespace filterLanes;

    const __m128 settings = laneSettings.key;

    // A NaN never compares equal, so a NaN setting works the coefficients out on every tick, as
    // Filter::tick does.
    if (!(_mm_movemask_ps (_mm_cmpeq_ps (settings, lanes.key)) == 15 && rate == lanes.rate))
    {
        // Filter::updateCoefficients for both at once.
        const __m128 cutoff = _mm_movelh_ps (pair (s.cutoffL, s.cutoffR), _mm_set1_ps (1000.0f));
        const __m128 resonance = pair (s.resonanceL, s.resonanceR);
        const __m128 rates = _mm_set1_ps (rate);
        // cutoff > 15 ? cutoff : 15, so a NaN cutoff reads as 15 Hz.
        const __m128 f =
            _mm_min_ps (_mm_mul_ps (_mm_set1_ps (0.42f), rates), _mm_max_ps (cutoff, _mm_set1_ps (15.0f)));
        const __m128 w = _mm_div_ps (_mm_mul_ps (f, _mm_set1_ps (3.14159265f)), rates);
        const __m128 w2 = _mm_mul_ps (w, w);
        const __m128 num = _mm_mul_ps (
            w, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (378.0f), w2), w2),
                                                   _mm_set1_ps (17325.0f)),
                                       w2),
                           _mm_set1_ps (135135.0f)));
        const __m128 den = _mm_add_ps (
            _mm_mul_ps (
                _mm_sub_ps (
                    _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (3150.0f), _mm_mul_ps (_mm_set1_ps (28.0f), w2)), w2),
                    _mm_set1_ps (62370.0f)),
                w2),
            _mm_set1_ps (135135.0f));
        const __m128 g = _mm_div_ps (num, den);
        const __m128 k = _mm_sub_ps (
            _mm_set1_ps (2.0f),
            _mm_mul_ps (_mm_set1_ps (1.97f),
                        _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_setzero_ps(), resonance))));
        lanes.gk = _mm_add_ps (g, k);
        lanes.hpScale =
            _mm_div_ps (_mm_set1_ps (1.0f), _mm_add_ps (_mm_mul_ps (lanes.gk, g), _mm_set1_ps (1.0f)));
        lanes.g16 = _mm_mul_ps (_mm_set1_ps (1.6f), g);
        lanes.bpGain = _mm_mul_ps (_mm_add_ps (k, _mm_set1_ps (1.0f)), _mm_set1_ps (0.6f));
        lanes.key = settings;
        lanes.rate = rate;

        Filter* filters[2] = { &left, &right };
        const float cutoffs[2] = { s.cutoffL, s.cutoffR };
        const float resonances[2] = { s.resonanceL, s.resonanceR };
        for (int i = 0; i < 2; ++i)
        {
            Filter& fi = *filters[i];
            fi.lastCutoff = cutoffs[i];
            fi.lastResonance = resonances[i];
            fi.lastRate = rate;
            fi.g = lane (g, i);
            fi.g16 = lane (lanes.g16, i);
            fi.k = lane (k, i);
            fi.gk = lane (lanes.gk, i);
            fi.hpScale = lane (lanes.hpScale, i);
            fi.bpGain = lane (lanes.bpGain, i);
        }
    }

    const __m128 s1 = lanes.s1;
    const __m128 s2 = lanes.s2;
    const __m128 quarter = _mm_set1_ps (0.625f);

    const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (in, _mm_mul_ps (lanes.gk, s1)), s2), lanes.hpScale);
    const __m128 v = _mm_mul_ps (lanes.g16, tanh4 (_mm_mul_ps (quarter, hp)));
    const __m128 bp = _mm_add_ps (v, s1);
    __m128 s1Next = _mm_add_ps (bp, v);
    const __m128 u = _mm_mul_ps (lanes.g16, tanh4 (_mm_mul_ps (quarter, bp)));
    const __m128 lp = _mm_add_ps (u, s2);
    __m128 s2Next = _mm_add_ps (lp, u);

    // x - x is NaN exactly when x is infinite or NaN; such a filter restarts from 0.
    const __m128 broken = _mm_or_ps (_mm_cmpunord_ps (_mm_sub_ps (s1Next, s1Next), s1Next),
                                     _mm_cmpunord_ps (_mm_sub_ps (s2Next, s2Next), s2Next));
    lanes.s1 = _mm_andnot_ps (broken, s1Next);
    lanes.s2 = _mm_andnot_ps (broken, s2Next);

    __m128 out = select (laneSettings.bandpass, _mm_mul_ps (lanes.bpGain, bp), lp);

    if (driveAmount != 0.0f)
    {
        // drive(): the positive half through fastTanh (y), the negative through 0.8 fastTanh (1.25 y).
        const __m128 y = _mm_mul_ps (_mm_set1_ps (1.0f + 24.0f * driveGain), out);
        const __m128 both = tanh4 (_mm_movelh_ps (y, _mm_mul_ps (_mm_set1_ps (1.25f), y)));
        const __m128 negative = _mm_mul_ps (_mm_set1_ps (0.8f), _mm_movehl_ps (both, both));
        const __m128 t =
            _mm_mul_ps (_mm_set1_ps (0.9f), select (_mm_cmpgt_ps (y, _mm_setzero_ps()), both, negative));
        out = _mm_add_ps (out, _mm_mul_ps (_mm_sub_ps (t, out), _mm_set1_ps (driveAmount)));
    }
    _mm_store_ss (&outL, out);
    _mm_store_ss (&outR, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
}

VANTOR_ALWAYS_INLINE void tickFilterLanes (FilterPairLanes& lanes, Filter& left, Filter& right, float inL,
                                           float inR, const FilterPairSettings& s, float rate,
                                           float driveAmount, float driveGain, float& outL,
                                           float& outR) noexcept
{
    tickFilterLanes (lanes, left, right, filterLanes::pair (inL, inR), s, FilterPairLaneSettings (s), rate,
                     driveAmount, driveGain, outL, outR);
}
#endif

// FILTER L and FILTER R in one go, then the shared drive: Filter::tick and drive() on each side.
VANTOR_ALWAYS_INLINE void tickFilterPair (Filter& left, Filter& right, float inL, float inR,
                                          const FilterPairSettings& s, float rate, float driveAmount,
                                          float driveGain, float& outL, float& outR) noexcept
{
#if VANTOR_SIMD_SSE2
    FilterPairLanes lanes;
    lanes.load (left, right);
    tickFilterLanes (lanes, left, right, inL, inR, s, rate, driveAmount, driveGain, outL, outR);
    lanes.store (left, right);
#else
    outL = drive (left.tick (inL, s.cutoffL, s.resonanceL, s.bandpassL, rate), driveAmount, driveGain);
    outR = drive (right.tick (inR, s.cutoffR, s.resonanceR, s.bandpassR, rate), driveAmount, driveGain);
#endif
}
