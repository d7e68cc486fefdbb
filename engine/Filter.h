#pragma once

#include "ControlMemo.h"
#include "DspPrimitives.h"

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
    float k = 2.0f;
    float gk = 2.0f;      // g + k
    float hpScale = 1.0f; // 1 / ((g + k) g + 1)

    // One sample; cutoff in Hz, resonance 0..1, rate the tick rate. A state that turns non-finite
    // restarts from 0 (this sample is still returned as computed).
    float tick (float in, float cutoff, float resonance, bool bandpass, float rate) noexcept
    {
        if (!(cutoff == lastCutoff && resonance == lastResonance && rate == lastRate))
            updateCoefficients (cutoff, resonance, rate);

        const float hp = (in - gk * s1 - s2) * hpScale;
        // 1.6 x 0.625 = 1: small signals see the plain linear integrator.
        const float v = 1.6f * g * fastTanh (0.625f * hp);
        const float bp = v + s1;
        s1 = bp + v;
        const float u = 1.6f * g * fastTanh (0.625f * bp);
        const float lp = u + s2;
        s2 = lp + u;

        if (!std::isfinite (s1) || !std::isfinite (s2))
            reset();

        return bandpass ? (k + 1.0f) * 0.6f * bp : lp;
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
        // Damping: 0.03 at full resonance.
        k = 2.0f - 1.97f * clampValue (resonance, 0.0f, 1.0f);
        gk = g + k;
        hpScale = 1.0f / (gk * g + 1.0f);
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

// The shared saturation after both filters: amount blends clean and driven, gain drives 1..25 times.
inline float drive (float x, float amount, float gain) noexcept
{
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

    FilterPairSettings operator() (const FilterPanel& panel, float mismatch, float cvLVolts,
                                   float cvRVolts) noexcept
    {
        const auto exp2 = [] (float x) { return fastExp2 (x); };
        const float freqR = panel.link ? panel.freqL : panel.freqR;
        const float resR = panel.link ? panel.resL : panel.resR;

        FilterPairSettings s;
        s.cutoffL =
            20.0f * knobL (kFilterKnobOctaves * panel.freqL, exp2) * cvL (panel.modL * cvLVolts, exp2);
        s.resonanceL = panel.resL;
        s.bandpassL = panel.bandpassL;
        s.cutoffR = 20.0f * (1.0f + 0.03f * mismatch) * knobR (kFilterKnobOctaves * freqR, exp2) *
                    cvR (panel.modR * cvRVolts, exp2);
        s.resonanceR = resR * (1.0f - 0.04f * mismatch);
        s.bandpassR = panel.link ? panel.bandpassL : panel.bandpassR;
        return s;
    }
};
