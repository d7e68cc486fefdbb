#pragma once

#include "ControlMemo.h"
#include "DspPrimitives.h"
#include "Lane.h"

#include <limits>

// The filter's laws, for one filter (Filter) and for both side by side in lanes (tickFilterLanes).
namespace filterLaw
{
using lanes::Lane;
using lanes::Mask;

template <int W>
struct Coefficients
{
    Lane<W> g, g16, k, gk, hpScale, bpGain; // g16 = 1.6 g, gk = g + k, hpScale = 1 / (gk g + 1)
};

// The coefficients for a cutoff in Hz, a resonance 0..1 and the tick rate.
template <int W>
VANTOR_ALWAYS_INLINE Coefficients<W> coefficients (Lane<W> cutoff, Lane<W> resonance, Lane<W> rate) noexcept
{
    // A NaN cutoff reads as 15 Hz; the ceiling is 0.42 x the rate.
    const Lane<W> f = min (0.42f * rate, max (cutoff, 15.0f));
    const Lane<W> w = f * 3.14159265f / rate;
    const Lane<W> w2 = w * w;
    Coefficients<W> c;
    // Rational tan(w); close enough up to the 0.42 x rate ceiling.
    c.g = w * (((378.0f - w2) * w2 - 17325.0f) * w2 + 135135.0f) /
          (((3150.0f - 28.0f * w2) * w2 - 62370.0f) * w2 + 135135.0f);
    c.g16 = 1.6f * c.g;
    // Damping: 0.03 at full resonance.
    c.k = 2.0f - 1.97f * min (Lane<W> (1.0f), max (Lane<W> (0.0f), resonance));
    c.gk = c.g + c.k;
    c.hpScale = 1.0f / (c.gk * c.g + 1.0f);
    c.bpGain = (c.k + 1.0f) * 0.6f;
    return c;
}

// One sample: the band-pass or low-pass output. A state that turns non-finite restarts both states from
// 0 (this sample is still returned as computed).
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> step (Lane<W> in, Lane<W>& s1, Lane<W>& s2, Lane<W> gk, Lane<W> g16,
                                   Lane<W> hpScale, Lane<W> bpGain, Mask<W> bandpass) noexcept
{
    const Lane<W> hp = (in - gk * s1 - s2) * hpScale;
    // 1.6 x 0.625 = 1: small signals see the plain linear integrator.
    const Lane<W> v = g16 * lanes::fastTanh (0.625f * hp);
    const Lane<W> bp = v + s1;
    const Lane<W> s1Next = bp + v;
    const Lane<W> u = g16 * lanes::fastTanh (0.625f * bp);
    const Lane<W> lp = u + s2;
    const Lane<W> s2Next = lp + u;

    // x - x is NaN exactly when x is infinite or NaN.
    const Lane<W> d1 = s1Next - s1Next, d2 = s2Next - s2Next;
    const Mask<W> broken = (d1 != d1) | (d2 != d2);
    s1 = select (broken, Lane<W> (0.0f), s1Next);
    s2 = select (broken, Lane<W> (0.0f), s2Next);
    return select (bandpass, bpGain * bp, lp);
}

// The shared saturation after both filters: amount blends clean and driven, gain drives 1..25 times.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> drive (Lane<W> x, Lane<W> amount, Lane<W> gain) noexcept
{
    const Lane<W> y = (1.0f + 24.0f * gain) * x;
    // The negative half saturates earlier, at 0.8.
    const Mask<W> positive = y > 0.0f;
    const Lane<W> t = lanes::fastTanh (select (positive, y, 1.25f * y));
    return x + (0.9f * select (positive, t, 0.8f * t) - x) * amount;
}
} // namespace filterLaw

// FILTER L and FILTER R: a saturating trapezoidal state-variable filter, low-pass or band-pass.
struct Filter
{
    float s1 = 0.0f;
    float s2 = 0.0f;

    struct Coefficients
    {
        float g = 0.0f;
        float g16 = 0.0f; // 1.6 g
        float k = 2.0f;
        float gk = 2.0f;      // g + k
        float hpScale = 1.0f; // 1 / ((g + k) g + 1)
        float bpGain = 1.8f;  // (k + 1) 0.6, the band-pass output level
    };
    // The coefficients for the last cutoff, resonance and rate: without cutoff CV they stay put for good.
    Memo<Coefficients, 3> coefficients;

    static Coefficients coefficientsFor (float cutoff, float resonance, float rate) noexcept
    {
        const auto c = filterLaw::coefficients<1> (cutoff, resonance, rate);
        return { c.g.v, c.g16.v, c.k.v, c.gk.v, c.hpScale.v, c.bpGain.v };
    }

    // One sample; cutoff in Hz, resonance 0..1, rate the tick rate. A state that turns non-finite
    // restarts from 0 (this sample is still returned as computed).
    float tick (float in, float cutoff, float resonance, bool bandpass, float rate) noexcept
    {
        const auto& c = coefficients (coefficientsFor, cutoff, resonance, rate);
        lanes::Lane<1> state1 (s1), state2 (s2);
        const float out =
            filterLaw::step<1> (in, state1, state2, c.gk, c.g16, c.hpScale, c.bpGain, { bandpass }).v;
        s1 = state1.v;
        s2 = state2.v;
        return out;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

// The shared saturation after both filters: amount blends clean and driven, gain drives 1..25 times.
inline float drive (float x, float amount, float gain) noexcept
{
    if (amount == 0.0f)
        return x;
    return filterLaw::drive<1> (x, amount, gain).v;
}

// log2(1000): the frequency knob spans 20 Hz..20 kHz.
inline constexpr float kFilterKnobOctaves = 9.965784f;

// The knob's part of the cutoff law: 20 Hz..20 kHz, exponential in the knob, times scale (the right
// filter's mismatch offset).
inline float filterKnobHz (float freqKnob, float scale) noexcept
{
    return 20.0f * scale * fastExp2 (kFilterKnobOctaves * freqKnob);
}

// Cutoff law: the knob's part, which the CV moves by mod octaves per volt.
inline float filterCutoff (float freqKnob, float mod, float cvVolts, float scale = 1.0f) noexcept
{
    return filterKnobHz (freqKnob, scale) * fastExp2 (mod * cvVolts);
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
    Memo<float> knobL;
    Memo<float, 2> knobR; // the knob and the mismatch offset
    ControlMemo cvL, cvR;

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
        s.cutoffL = knobL ([] (float f) noexcept { return filterKnobHz (f, 1.0f); }, panel.freqL) * moveL;
        s.resonanceL = panel.resL;
        s.bandpassL = panel.bandpassL;
        s.cutoffR = knobR (filterKnobHz, freqR, 1.0f + 0.03f * mismatch) * moveR;
        s.resonanceR = resR * (1.0f - 0.04f * mismatch);
        s.bandpassR = panel.link ? panel.bandpassL : panel.bandpassR;
        return s;
    }
};

// FILTER L and FILTER R side by side: lane 0 holds the left filter, lane 1 the right. Their states
// and coefficients stay in lanes while the engine ticks; the Filter objects hold them in between.
struct FilterPairLanes
{
    lanes::Lane<4> s1, s2;
    // The coefficients of both for cutoffL, resonanceL, cutoffR, resonanceR and the rate in every lane:
    // the two Filters' Memos side by side.
    LaneMemo<filterLaw::Coefficients<4>, 4, 2> coefficients;

    void load (const Filter& left, const Filter& right) noexcept
    {
        s1 = lanes::pair (left.s1, right.s1);
        s2 = lanes::pair (left.s2, right.s2);
        const auto& l = left.coefficients.output;
        const auto& r = right.coefficients.output;
        filterLaw::Coefficients<4> c;
        c.g = lanes::pair (l.g, r.g);
        c.g16 = lanes::pair (l.g16, r.g16);
        c.k = lanes::pair (l.k, r.k);
        c.gk = lanes::pair (l.gk, r.gk);
        c.hpScale = lanes::pair (l.hpScale, r.hpScale);
        c.bpGain = lanes::pair (l.bpGain, r.bpGain);
        const float (&keyL)[3] = left.coefficients.inputs;
        const float (&keyR)[3] = right.coefficients.inputs;
        alignas (16) const float key[4] = { keyL[0], keyL[1], keyR[0], keyR[1] };
        // Both must match the tick's rate for the coefficients to stand.
        const float rate = keyL[2] == keyR[2] ? keyL[2] : std::numeric_limits<float>::quiet_NaN();
        coefficients.remember (c, lanes::Lane<4>::load (key), lanes::Lane<4> (rate));
    }

    void store (Filter& left, Filter& right) const noexcept
    {
        left.s1 = s1.lane (0);
        right.s1 = s1.lane (1);
        left.s2 = s2.lane (0);
        right.s2 = s2.lane (1);
    }
};

// FilterPairSettings as the lanes read them; a caller whose settings hold still keeps these too.
struct FilterPairLaneSettings
{
    lanes::Lane<4> key;      // cutoffL, resonanceL, cutoffR, resonanceR
    lanes::Mask<4> bandpass; // set in each band-pass lane

    explicit FilterPairLaneSettings (const FilterPairSettings& s) noexcept
        : key (keyOf (s))
        , bandpass (lanes::pair (s.bandpassL ? 1.0f : 0.0f, s.bandpassR ? 1.0f : 0.0f) !=
                    lanes::Lane<4> (0.0f))
    {
    }

private:
    static lanes::Lane<4> keyOf (const FilterPairSettings& s) noexcept
    {
        alignas (16) const float key[4] = { s.cutoffL, s.resonanceL, s.cutoffR, s.resonanceR };
        return lanes::Lane<4>::load (key);
    }
};

// FILTER L and FILTER R in one go, then the shared drive. The two filters are independent chains of
// slow operations, so they run side by side in vector lanes, each lane doing exactly the arithmetic
// of Filter::tick and drive(). in holds the left and right inputs in lanes 0 and 1; lanes 2 and 3
// are never read back. laneSettings is FilterPairLaneSettings (s).
VANTOR_ALWAYS_INLINE void tickFilterLanes (FilterPairLanes& lanes, Filter& left, Filter& right,
                                           lanes::Lane<4> in, const FilterPairSettings& s,
                                           const FilterPairLaneSettings& laneSettings, float rate,
                                           float driveAmount, float driveGain, float& outL,
                                           float& outR) noexcept
{
    // A NaN never compares equal, so a NaN setting works the coefficients out on every tick, as
    // Filter::tick does.
    const auto law = [&] (lanes::Lane<4>, lanes::Lane<4>) noexcept
    {
        // Filter::coefficientsFor for both at once; lanes 2 and 3 take a harmless 1 kHz.
        alignas (16) const float cutoffs[4] = { s.cutoffL, s.cutoffR, 1000.0f, 1000.0f };
        const auto c = filterLaw::coefficients<4> (
            lanes::Lane<4>::load (cutoffs), lanes::pair (s.resonanceL, s.resonanceR), lanes::Lane<4> (rate));

        Filter* filters[2] = { &left, &right };
        const float cutoff[2] = { s.cutoffL, s.cutoffR };
        const float resonance[2] = { s.resonanceL, s.resonanceR };
        for (int i = 0; i < 2; ++i)
            filters[i]->coefficients.remember ({ c.g.lane (i), c.g16.lane (i), c.k.lane (i), c.gk.lane (i),
                                                 c.hpScale.lane (i), c.bpGain.lane (i) },
                                               cutoff[i], resonance[i], rate);
        return c;
    };
    const auto& c = lanes.coefficients (law, laneSettings.key, lanes::Lane<4> (rate));

    auto filtered =
        filterLaw::step<4> (in, lanes.s1, lanes.s2, c.gk, c.g16, c.hpScale, c.bpGain, laneSettings.bandpass);

    if (driveAmount != 0.0f)
        filtered = filterLaw::drive<4> (filtered, lanes::Lane<4> (driveAmount), lanes::Lane<4> (driveGain));

    outL = filtered.lane (0);
    outR = filtered.lane (1);
}

VANTOR_ALWAYS_INLINE void tickFilterLanes (FilterPairLanes& lanes, Filter& left, Filter& right, float inL,
                                           float inR, const FilterPairSettings& s, float rate,
                                           float driveAmount, float driveGain, float& outL,
                                           float& outR) noexcept
{
    tickFilterLanes (lanes, left, right, lanes::pair (inL, inR), s, FilterPairLaneSettings (s), rate,
                     driveAmount, driveGain, outL, outR);
}

// FILTER L and FILTER R in one go, then the shared drive: Filter::tick and drive() on each side.
VANTOR_ALWAYS_INLINE void tickFilterPair (Filter& left, Filter& right, float inL, float inR,
                                          const FilterPairSettings& s, float rate, float driveAmount,
                                          float driveGain, float& outL, float& outR) noexcept
{
    FilterPairLanes lanes;
    lanes.load (left, right);
    tickFilterLanes (lanes, left, right, inL, inR, s, rate, driveAmount, driveGain, outL, outR);
    lanes.store (left, right);
}
