/*
 * Filters and saturates one channel sample by sample, and derives the settings of a left and right
 * pair from the panel. The states s1 and s2 carry over between ticks, so each channel needs its
 * own Filter.
 */
#include "Filter.h"

#include "DspPrimitives.h"

#include <cmath>

namespace
{
constexpr float pi = 3.14159265f;
constexpr float log2Of1000 = 9.965784f;
} // namespace

float Filter::tick (float in, float cutoff, float resonance, bool bandpass, float rate) noexcept
{
    // A NaN cutoff fails the comparison and becomes 15 Hz; at 48 kHz the ceiling is 20160 Hz.
    const float f = std::fmin (0.42f * rate, cutoff > 15.0f ? cutoff : 15.0f);
    const float w = f * pi / rate;
    const float w2 = w * w;
    // Rational tan(w); accurate up to the 0.42 x rate ceiling.
    const float g = w * (((378.0f - w2) * w2 - 17325.0f) * w2 + 135135.0f)
                    / (((3150.0f - 28.0f * w2) * w2 - 62370.0f) * w2 + 135135.0f);
    const float k = 2.0f - 1.97f * clampValue (resonance, 0.0f, 1.0f);

    // Solves the feedback loop as if it were linear; the tanh comes in afterwards, so no iteration
    // is needed.
    const float hp = (in - (g + k) * s1 - s2) / ((g + k) * g + 1.0f);
    // 1.6 x 0.625 = 1: small signals see the plain linear integrator.
    const float v = 1.6f * g * fastTanh (0.625f * hp);
    const float bp = v + s1;
    s1 = bp + v;
    const float u = 1.6f * g * fastTanh (0.625f * bp);
    const float lp = u + s2;
    s2 = lp + u;

    // A NaN would otherwise circulate in the states for good.
    if (! std::isfinite (s1) || ! std::isfinite (s2))
        reset();

    return bandpass ? (k + 1.0f) * 0.6f * bp : lp;
}

float drive (float x, float amount, float gain) noexcept
{
    const float y = (1.0f + 24.0f * gain) * x;
    // The negative half saturates earlier, at 0.8.
    const float t = 0.9f * (y > 0.0f ? fastTanh (y) : 0.8f * fastTanh (1.25f * y));
    return x + (t - x) * amount;
}

float filterCutoff (float freqKnob, float mod, float cvVolts, float scale) noexcept
{
    // At scale 1, knob 0.5 gives about 632 Hz, and mod 0.5 at 2 V doubles that.
    return 20.0f * scale * fastExp2 (log2Of1000 * freqKnob) * fastExp2 (mod * cvVolts);
}

FilterPairSettings filterPairSettings (const FilterPanel& panel, float mismatch, float cvL, float cvR) noexcept
{
    // Linking leaves modR in force, so CV can still part the two cutoffs.
    const float freqR = panel.link ? panel.freqL : panel.freqR;
    const float resR = panel.link ? panel.resL : panel.resR;

    FilterPairSettings s;
    s.cutoffL = filterCutoff (panel.freqL, panel.modL, cvL);
    s.resonanceL = panel.resL;
    s.bandpassL = panel.bandpassL;
    s.cutoffR = filterCutoff (freqR, panel.modR, cvR, 1.0f + 0.03f * mismatch);
    s.resonanceR = resR * (1.0f - 0.04f * mismatch);
    s.bandpassR = panel.link ? panel.bandpassL : panel.bandpassR;
    return s;
}
